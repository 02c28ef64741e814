// Shared helpers of the tests: temporary working directories, files, and
// running the programs as a user would.
#pragma once

#include <cstdint>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "handoff/session.h"
#include "machine/machine.h"

// In a test or its SetUp: skips the test when the program is not on PATH,
// or fails it under CI=true (tools_must_be_there()), naming the program.
#define ZRK_NEED_PROGRAM(name)                                                      \
    do {                                                                            \
        const std::string zrk_needed_program_ = (name);                             \
        if (!::zrk::test::have_program(zrk_needed_program_)) {                      \
            if (::zrk::test::tools_must_be_there())                                 \
                FAIL() << zrk_needed_program_                                       \
                       << " is not installed (tools/setup-machine.sh installs it)"; \
            GTEST_SKIP() << zrk_needed_program_ << " is not installed";             \
        }                                                                           \
    } while (false)

namespace zrk::test {

// The folder for a test's temporary files: TMPDIR, or /tmp without it, so
// that the test command can give the tests a folder of their own and see
// that they leave nothing in it.
std::string temp_root();
// A mkdtemp or mkstemp pattern there: "ROOT/NAME-XXXXXX".
std::string temp_pattern(const std::string& name);

// Whether a program is on PATH.
bool have_program(const std::string& name);
// The test command runs under CI=true, after it installed every tool the
// tests use: there a test that cannot find one fails, naming it, where
// elsewhere it is skipped.
bool tools_must_be_there();

// A fresh directory under temp_root(), removed with everything in it at the
// end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

std::vector<std::uint8_t> read_bytes(const std::string& path);
// The path of a file in tests/data; throws when it is missing.
std::string fixture(const std::string& name);
std::string read_text(const std::string& path);
void write_bytes(const std::string& path, const std::vector<std::uint8_t>& bytes);
void write_text(const std::string& path, const std::string& text);
bool file_exists(const std::string& path);

// Seconds since 1970 of a UTC date at noon.
std::time_t utc_noon(int year, int month, int day);
// Gives a host file that modification time.
void set_mtime(const std::string& path, std::time_t when);
// A host file of that many bytes and that modification time.
void write_host(const std::string& path, std::size_t size_bytes, std::time_t when);

struct RunResult {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs a program in `cwd` with extra environment variables (the rest of the
// environment, less any ZRK_ variable, is kept) and no standard input.
RunResult run_program(const std::vector<std::string>& argv, const std::string& cwd,
                      const std::map<std::string, std::string>& env = {});

// Starts a program in `cwd` without waiting for it: no standard input, its
// output to /dev/null and its standard error to `err_path` (/dev/null when
// empty). Returns its process id.
pid_t start_program(const std::vector<std::string>& argv, const std::string& cwd,
                    const std::string& err_path = {});

// In a child process: becomes the program `argv` with the environment
// `envp` (this process's when null), or ends with status 127.
[[noreturn]] void become_program(const std::vector<std::string>& argv, char** envp = nullptr);

// What a shell command writes on its standard output, run through popen;
// empty when it cannot be started.
std::string command_output(const std::string& command);

// `zrk-editor setup DIR`.
void setup_work_dir(const std::string& dir);

// A drive map with A: and B: on `dir`.
DriveMap drives_on(const std::string& dir);

// A session whose state a test fills before writing the hand-off files.
void write_handoff_files(Session& s, const std::string& dir);
// A working directory (set up) whose editor has handed a SAVE over without
// starting the companion: a companion started in it runs the command.
void hand_over_without_starting(const std::string& dir);

}  // namespace zrk::test
