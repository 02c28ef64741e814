/*
 * Supplies the tests with temporary paths, file access, child processes and hand-off files.
 * run_program() waits for its child and collects status and output, while start_program() returns
 * at once with the process id; in both, the child sets its descriptors and directory before
 * become_program() replaces it. setup_work_dir() uses run_program() to prepare a directory, which
 * must be done before hand_over_without_starting() marks the memory image in it.
 */
#include "support/test_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "handoff/handoff_files.h"

extern char** environ;

namespace zrk::test {

std::string temp_root() {
    const char* dir = std::getenv("TMPDIR");
    // A relative TMPDIR is passed over for /tmp, because these paths are also handed to children
    // that run in another directory.
    return dir != nullptr && *dir == '/' ? std::string(dir) : std::string("/tmp");
}

std::string temp_pattern(const std::string& name) {
    return temp_root() + "/" + name + "-XXXXXX";
}

bool have_program(const std::string& name) {
    // The shell only looks the name up, without running the program; status 0 means it was found.
    return std::system(("command -v '" + name + "' >/dev/null 2>&1").c_str()) == 0;
}

bool tools_must_be_there() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::string(ci) == "true";
}

TempDir::TempDir() {
    std::string pattern = temp_pattern("zrk-test");
    // mkdtemp replaces the X's inside the string itself, so the pattern holds the real path
    // afterwards.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed in " + temp_root());
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    // Gives the owner access back in case a test took it away, since the entries could not be
    // removed otherwise. The error_code forms keep the destructor from throwing.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
}

// A file that cannot be opened reads as empty, so a caller that must tell the two apart checks
// first.
std::vector<std::uint8_t> read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string fixture(const std::string& name) {
    const std::string path = std::string(ZRK_TEST_DATA_DIR) + "/" + name;
    // A missing fixture fails the test that needs it by name; it never reads as an empty file.
    if (::access(path.c_str(), R_OK) != 0)
        throw std::runtime_error("test fixture missing: " + path);
    return path;
}

std::string read_text(const std::string& path) {
    const auto bytes = read_bytes(path);
    return {bytes.begin(), bytes.end()};
}

void write_bytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

void write_text(const std::string& path, const std::string& text) {
    write_bytes(path, std::vector<std::uint8_t>(text.begin(), text.end()));
}

bool file_exists(const std::string& path) {
    return ::access(path.c_str(), F_OK) == 0;
}

std::time_t utc_noon(int year, int month, int day) {
    std::tm tm{};
    // tm counts years from 1900 and months from 0: 5 March 2024 becomes 124, 2, 5. timegm reads
    // the fields as UTC, whatever the local zone is.
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = 12;
    return ::timegm(&tm);
}

void set_mtime(const std::string& path, std::time_t when) {
    const timespec times[2] = {{when, 0}, {when, 0}};
    if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0)
        throw std::runtime_error("utimensat failed: " + path);
}

void write_host(const std::string& path, std::size_t size_bytes, std::time_t when) {
    // The unnamed stream is closed at the end of this statement, so no later write can change the
    // time set next.
    std::ofstream(path, std::ios::binary) << std::string(size_bytes, 'x');
    set_mtime(path, when);
}

namespace {

std::string drain(int fd) {
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
    return out;
}

}  // namespace

// execve does no PATH search, so argv[0] must be a path. It returns only on failure, and _exit
// then leaves without running the exit handlers copied from the test process.
void become_program(const std::vector<std::string>& argv, char** envp) {
    std::vector<std::string> args = argv;
    std::vector<char*> argp;
    for (auto& a : args) argp.push_back(a.data());
    argp.push_back(nullptr);
    ::execve(argp[0], argp.data(), envp != nullptr ? envp : environ);
    ::_exit(127);
}

pid_t start_program(const std::vector<std::string>& argv, const std::string& cwd,
                    const std::string& err_path) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null_fd = ::open("/dev/null", O_RDWR);
        // Opened before the chdir, so a relative err_path counts from the caller's directory and
        // not from cwd.
        const int err_fd = err_path.empty()
                               ? null_fd
                               : ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(null_fd, 0);
        ::dup2(null_fd, 1);
        ::dup2(err_fd, 2);
        // Status 126 means the directory could not be entered, which keeps it apart from the 127
        // of a program that could not be started.
        if (::chdir(cwd.c_str()) != 0) ::_exit(126);
        become_program(argv);
    }
    return pid;
}

RunResult run_program(const std::vector<std::string>& argv, const std::string& cwd,
                      const std::map<std::string, std::string>& env) {
    // Output goes to files so that a long output never blocks the child.
    std::string out_pattern = temp_pattern("zrk-out");
    std::string err_pattern = temp_pattern("zrk-err");
    char* out_name = out_pattern.data();
    char* err_name = err_pattern.data();
    const int out_fd = ::mkstemp(out_name);
    const int err_fd = ::mkstemp(err_name);
    std::vector<std::string> env_strings;
    for (char** e = environ; *e; ++e) {
        // The child sees a ZRK_ variable or DISPLAY only when the caller passes it in env, so the
        // developer's own settings don't change a test.
        if (std::strncmp(*e, "ZRK_", 4) == 0 || std::strncmp(*e, "DISPLAY=", 8) == 0) continue;
        // A variable the caller gives replaces the inherited one: a program
        // reads the first of two.
        const std::string entry(*e);
        // The part before the equals sign is the name: "HOME=/x" is looked up as "HOME".
        if (env.count(entry.substr(0, entry.find('='))) != 0) continue;
        env_strings.emplace_back(entry);
    }
    for (const auto& [k, v] : env) env_strings.push_back(k + "=" + v);
    std::vector<char*> envp;
    // Pointers are taken only once env_strings is complete, because a growing vector moves its
    // strings and would leave earlier pointers dangling.
    for (auto& s : env_strings) envp.push_back(s.data());
    envp.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null_fd = ::open("/dev/null", O_RDONLY);
        ::dup2(null_fd, 0);
        ::dup2(out_fd, 1);
        ::dup2(err_fd, 2);
        if (::chdir(cwd.c_str()) != 0) ::_exit(126);
        become_program(argv, envp.data());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    RunResult result;
    // A child ended by a signal is reported as a shell does it: signal 9 gives 137.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    ::lseek(out_fd, 0, SEEK_SET);
    ::lseek(err_fd, 0, SEEK_SET);
    // The child wrote through the same open files and left their shared offset at the end; without
    // the two rewinds these reads would find nothing.
    result.out = drain(out_fd);
    result.err = drain(err_fd);
    ::close(out_fd);
    ::close(err_fd);
    ::unlink(out_name);
    ::unlink(err_name);
    return result;
}

void setup_work_dir(const std::string& dir) {
    // The program runs in "/", so dir has to be an absolute path, as those of TempDir are.
    const RunResult r = run_program({ZRK_EDITOR_BIN, "setup", dir}, "/");
    if (r.status != 0) throw std::runtime_error("zrk-editor setup failed: " + r.err);
}

DriveMap drives_on(const std::string& dir) {
    DriveMap map;
    map.set(0, DriveConfig{dir, false, std::nullopt});
    map.set(1, DriveConfig{dir, false, std::nullopt});
    return map;
}

void write_handoff_files(Session& s, const std::string& dir) {
    const std::string state = FormatHandOffState(s);
    write_text(dir + "/" + kStateFileName, state);
    write_bytes(dir + "/" + kTrack0ImageName, NoteListImage(s.A));
    write_bytes(dir + "/" + kTrack1ImageName, NoteListImage(s.B));
}

void hand_over_without_starting(const std::string& dir) {
    Machine m{DriveMap{}, dir};
    Session s{m};
    s.Q_W = 1;
    s.DRIVE = "B:";
    s.EXT = "ZRK";
    write_handoff_files(s, dir);
    std::string error;
    // The stored image is loaded before the mark is poked, so the save writes it back with the
    // mark added. A failed load ends the helper before MACHINE.RAM is written.
    ASSERT_TRUE(m.memory().load_file(dir + "/MACHINE.RAM", error)) << error;
    m.Poke(kHandOffByte, kStartMark);
    ASSERT_TRUE(m.memory().save_file(dir + "/MACHINE.RAM", error)) << error;
}

std::string command_output(const std::string& command) {
    std::string out;
    // The command's exit status is dropped, so a failing command shows only in what it printed.
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

}  // namespace zrk::test
