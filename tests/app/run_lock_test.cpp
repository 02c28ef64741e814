// One companion at a time: the real programs against a lock held by another
// process, and pairs of real hand-overs started at the same moment.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>

#include "handoff/handoff_files.h"
#include "score/score_file.h"
#include "support/test_support.h"

namespace zrk {
namespace {

using test::run_program;
using test::RunResult;
using test::TempDir;

// Every file of a directory with its bytes.
std::map<std::string, std::vector<std::uint8_t>> contents(const std::string& dir) {
    // Keyed by file name, so two snapshots compare equal whatever order the directory is listed
    // in. A file added, removed or changed in its bytes makes them differ; a changed mode or time
    // does not.
    std::map<std::string, std::vector<std::uint8_t>> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        files[entry.path().filename().string()] = test::read_bytes(entry.path().string());
    }
    return files;
}

// The lock as another companion holds it.
class HeldLock {
public:
    // The lock sits on the directory itself, not on a file in it, so holding it adds nothing to
    // the directory. O_CLOEXEC keeps the descriptor out of the programs started meanwhile: a child
    // that inherited it would share the lock and could keep it held after this object is gone.
    explicit HeldLock(const std::string& dir)
        : fd_(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        // LOCK_NB turns a lock that is already taken into an exception at once, where a plain
        // LOCK_EX would hang the test.
        if (fd_ < 0 || ::flock(fd_, LOCK_EX | LOCK_NB) != 0)
            throw std::runtime_error("cannot lock " + dir);
    }
    // Closing the only descriptor of this open file gives the lock up, so its scope is the time it
    // is held.
    ~HeldLock() { ::close(fd_); }
    // A copy would close the same descriptor a second time.
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;

private:
    int fd_;
};

// Starts the programs at the same moment: each child waits on a pipe that
// the parent closes once all are forked. The results come in order.
std::vector<RunResult> run_together(const std::vector<std::vector<std::string>>& commands,
                                    const std::string& cwd) {
    int gate[2];
    if (::pipe(gate) != 0) throw std::runtime_error("pipe failed");
    // The caller's ZRK_ settings and DISPLAY are left out, so the runs do not depend on the shell
    // the tests start from.
    std::vector<std::string> env_strings;
    for (char** e = environ; *e; ++e) {
        if (std::strncmp(*e, "ZRK_", 4) != 0 && std::strncmp(*e, "DISPLAY=", 8) != 0)
            env_strings.emplace_back(*e);
    }
    // Pointers are taken only once env_strings is complete, since a growing vector moves its
    // strings.
    std::vector<char*> envp;
    for (auto& s : env_strings) envp.push_back(s.data());
    envp.push_back(nullptr);
    struct Child {
        pid_t pid;
        FILE* out;
        FILE* err;
    };
    std::vector<Child> children;
    for (const auto& command : commands) {
        std::vector<std::string> args = command;
        std::vector<char*> argp;
        for (auto& a : args) argp.push_back(a.data());
        argp.push_back(nullptr);
        // Output goes to temporary files rather than pipes: the parent waits for the children in
        // turn, and a later child could otherwise block on a full pipe.
        Child child{0, std::tmpfile(), std::tmpfile()};
        child.pid = ::fork();
        if (child.pid == 0) {
            ::close(gate[1]);
            // No byte is ever sent. The read returns 0 once every write end of the pipe is closed,
            // which is why the child closes its own copy first; a read broken off by a signal
            // gives -1 and is tried again.
            char byte = 0;
            while (::read(gate[0], &byte, 1) < 0) {
            }
            const int null_fd = ::open("/dev/null", O_RDONLY);
            ::dup2(null_fd, 0);
            ::dup2(::fileno(child.out), 1);
            ::dup2(::fileno(child.err), 2);
            // _exit skips the exit handlers and buffered output the child has copied from the test
            // process.
            if (::chdir(cwd.c_str()) != 0) ::_exit(126);
            ::execve(argp[0], argp.data(), envp.data());
            ::_exit(127);
        }
        children.push_back(child);
    }
    ::close(gate[0]);
    ::close(gate[1]);
    std::vector<RunResult> results;
    for (const Child& child : children) {
        int status = 0;
        ::waitpid(child.pid, &status, 0);
        RunResult r;
        // A child ended by a signal gets 128 plus its number, as a shell reports it: signal 9
        // gives 137.
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        for (auto [file, text] : {std::pair{child.out, &r.out}, std::pair{child.err, &r.err}}) {
            // Parent and child share one file offset, which the child's writing left at the end;
            // without the rewind nothing would be read.
            std::rewind(file);
            char buf[4096];
            std::size_t n = 0;
            while ((n = std::fread(buf, 1, sizeof buf, file)) > 0) text->append(buf, n);
            std::fclose(file);
        }
        results.push_back(r);
    }
    return results;
}

TEST(RunLock, WhileTheLockIsHeldNeitherProgramTouchesAnything) {
    TempDir dir;
    test::setup_work_dir(dir.path());
    test::hand_over_without_starting(dir.path());
    test::write_text(dir.file("exit.txt"), "wait FILE NAME\nclick 410 247\n");
    // Taken after the script is written, so that the script counts as part of the unchanged state.
    const auto before = contents(dir.path());
    const std::vector<std::vector<std::string>> commands = {
        {ZRKFILE_BIN, "--script", "exit.txt"},
        {ZRK_EDITOR_BIN, "save", "--score", test::fixture("TWINKLE.ZRK"), "--", "--script",
         "exit.txt"},
        {ZRK_EDITOR_BIN, "report"},
        {ZRK_EDITOR_BIN, "setup", dir.path()},
    };
    {
        HeldLock other(dir.path());
        for (const auto& command : commands) {
            const RunResult r = run_program(command, dir.path());
            EXPECT_EQ(r.status, 2) << command[1] << ": " << r.out;
            EXPECT_NE(r.err.find("the lock on the directory " + dir.path() + " is held"),
                      std::string::npos)
                << command[1] << ": " << r.err;
            EXPECT_NE(r.err.find("nothing was touched"), std::string::npos) << r.err;
            // Compared after each program, so a failure names the one that made the change.
            EXPECT_TRUE(contents(dir.path()) == before) << command[1] << " changed the directory";
        }
    }
    // Once the lock is free, the same start runs the command and hands back
    // to the editor, which goes on under the lock the companion hands on.
    const RunResult r = run_program(commands[0], dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("back from the file companion"), std::string::npos) << r.out;
}

TEST(RunLock, HandOversStartedTogetherRunOneAfterTheOther) {
    TempDir dir;
    test::setup_work_dir(dir.path());
    // Two scores, each replacing SONG.ZRK through the overwrite question.
    Score small;
    small.LAST = 2;
    small.NUME(1) = 3;
    small.NUME(2) = 5;
    small.A(1, 1, 0) = 1;
    small.A(1, 1, 1) = 8;
    small.A(1, 1, 2) = 30;
    test::write_text(dir.file("small.zrk"), FormatScoreFile(small));
    const std::vector<std::string> scores = {test::fixture("TWINKLE.ZRK"), dir.file("small.zrk")};
    test::write_text(dir.file("save.txt"),
                     "wait FILE NAME\nkey RIGHT RIGHT\ntype SONG\nclick 362 247\nwait "
                     "Overwrite?\nclick 362 247\n");
    const auto save = [&](const std::string& score) {
        return std::vector<std::string>{ZRK_EDITOR_BIN, "save",     "--score", score,
                                        "--",           "--script", "save.txt"};
    };
    // The script waits for the overwrite question, so a file must be there before the very first
    // save as well.
    test::write_text(dir.file("SONG.ZRK"), "an older file\r\n");
    // What each one leaves when it runs alone.
    std::vector<std::vector<std::uint8_t>> saved;
    for (const std::string& score : scores) {
        const RunResult r = run_program(save(score), dir.path());
        ASSERT_EQ(r.status, 0) << r.err;
        saved.push_back(test::read_bytes(dir.file("SONG.ZRK")));
    }
    // If both scores saved alike, the check for a mixed file below could not tell one from the
    // other.
    ASSERT_NE(saved[0], saved[1]);

    // Counted over all the rounds, since in a single round the first program may be done before
    // the second tries the lock; then both run and ran is 2.
    int refused = 0;
    for (int round = 0; round < 8; ++round) {
        const auto results = run_together({save(scores[0]), save(scores[1])}, dir.path());
        int ran = 0;
        for (const RunResult& r : results) {
            if (r.status == 0) {
                ++ran;
                EXPECT_NE(r.out.find("back from the file companion"), std::string::npos) << r.out;
            } else {
                ++refused;
                EXPECT_EQ(r.status, 2) << round << ": " << r.err;
                EXPECT_NE(r.err.find("the lock on the directory"), std::string::npos)
                    << round << ": " << r.err;
            }
        }
        EXPECT_GE(ran, 1) << round;
        // One score whole under its own name, and no backup left over.
        const auto now = test::read_bytes(dir.file("SONG.ZRK"));
        // Either score may be the last one saved, so both are accepted, but only byte for byte.
        EXPECT_TRUE(now == saved[0] || now == saved[1]) << "round " << round << ": a mixed file";
        EXPECT_FALSE(test::file_exists(dir.file("SONG.$$$"))) << round;
        // The state file must also have come through whole, so it is parsed into a fresh session.
        Machine m{DriveMap{}, dir.path()};
        Session back{m};
        std::string error;
        EXPECT_TRUE(ParseHandOffState(test::read_bytes(dir.file(kStateFileName)), back, error))
            << error;
    }
    // Started together, the second nearly always finds the first at work.
    EXPECT_GT(refused, 0);
}

}  // namespace
}  // namespace zrk
