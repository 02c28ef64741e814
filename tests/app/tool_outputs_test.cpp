// How the file tools meet the host when they write: stopped by a signal
// they leave nothing behind, killed outright their leftover goes at the next
// run, two runs to one output never both succeed, a replaced file keeps its
// mode, messages give the system's reason, and render announces, shows and
// refuses what would fill a disk.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <thread>

#include "score/score_file.h"
#include "support/test_support.h"

namespace zrk {
namespace {

using test::run_program;
using test::TempDir;
namespace fs = std::filesystem;

std::set<std::string> names_in(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.insert(entry.path().filename().string());
    return names;
}

// 130 bars of 5 beats at a tempo of 2 beats a minute, a note held in each:
// a score of a few kilobytes whose .wav file takes 3.4 GB.
void write_slow_score(const std::string& path) {
    Score score;
    score.LAST = 130;
    score.TEMPO.clear();
    score.TEMPO(1) = 2;
    for (int bar = 1; bar <= 130; ++bar) {
        score.NUME(bar) = 5;
        score.A(bar, 1, 0) = 1;
        score.A(bar, 1, 1) = 40;
        score.A(bar, 1, 2) = 25;
    }
    test::write_text(path, FormatScoreFile(score));
}

// Waits until `dir` holds a name that `before` does not.
bool wait_for_new_entry(const std::string& dir, const std::set<std::string>& before) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        if (names_in(dir) != before) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

TEST(ToolOutputs, ARenderStoppedBySignalLeavesNoTemporaryFileAndEndsByThatSignal) {
    TempDir logs;
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal_number);
        TempDir dir;
        write_slow_score(dir.file("SLOW.ZRK"));
        const std::string err = logs.file("err" + std::to_string(signal_number));
        const pid_t pid = test::start_program({ZRKFILE_BIN, "render", "SLOW.ZRK", "-o", "OUT.wav"},
                                              dir.path(), err);
        ASSERT_TRUE(wait_for_new_entry(dir.path(), {"SLOW.ZRK"}));
        ::kill(pid, signal_number);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << status;
        EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"SLOW.ZRK"});
        // Said before a byte was written.
        EXPECT_NE(test::read_text(err).find(
                      "zrkfile: SLOW.ZRK: OUT.wav will play 5 h 25 min and take 3.4 GB\n"),
                  std::string::npos)
            << test::read_text(err);
    }
}

TEST(ToolOutputs, ASignalTheRunWasStartedToIgnoreStaysIgnored) {
    TempDir dir;
    TempDir logs;
    write_slow_score(dir.file("SLOW.ZRK"));
    // As nohup or a background job of a shell starts it: Ctrl-C is ignored.
    const pid_t pid = test::start_program(
        {"/bin/sh", "-c", "trap '' INT; exec \"$0\" render SLOW.ZRK -o OUT.wav", ZRKFILE_BIN},
        dir.path(), logs.file("err"));
    ASSERT_TRUE(wait_for_new_entry(dir.path(), {"SLOW.ZRK"}));
    ::kill(pid, SIGINT);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), 0) << "the render ended at an ignored SIGINT";
    ::kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"SLOW.ZRK"});
}

TEST(ToolOutputs, AKilledRunsLeftoverIsRemovedByTheNextRunToThatOutputWhichSaysSo) {
    TempDir dir;
    TempDir logs;
    write_slow_score(dir.file("SLOW.ZRK"));
    fs::copy_file(test::fixture("TWINKLE.ZRK"), dir.file("TWINKLE.ZRK"));
    const pid_t pid = test::start_program({ZRKFILE_BIN, "render", "SLOW.ZRK", "-o", "OUT.wav"},
                                          dir.path(), logs.file("err"));
    ASSERT_TRUE(wait_for_new_entry(dir.path(), {"SLOW.ZRK", "TWINKLE.ZRK"}));
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    std::set<std::string> left = names_in(dir.path());
    left.erase("SLOW.ZRK");
    left.erase("TWINKLE.ZRK");
    ASSERT_EQ(left.size(), 1u);
    const std::string leftover = *left.begin();
    // A leftover never stands under the output's own name.
    EXPECT_NE(leftover, "OUT.wav");

    // Another output's run leaves it alone; the next run to OUT.wav removes it.
    auto r = run_program({ZRKFILE_BIN, "render", "TWINKLE.ZRK", "-o", "OTHER.wav"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(test::file_exists(dir.file(leftover)));
    r = run_program({ZRKFILE_BIN, "render", "TWINKLE.ZRK", "-o", "OUT.wav"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "zrkfile: removed ./" + leftover + ", left by a run that was cut short\n");
    EXPECT_EQ(names_in(dir.path()),
              (std::set<std::string>{"SLOW.ZRK", "TWINKLE.ZRK", "OUT.wav", "OTHER.wav"}));
}

struct ToolCase {
    std::string tool;
    std::string input;  // a fixture
    std::string output;
};

const std::vector<ToolCase> kToolCases = {
    {"convert", "TWINKLE.ZRK", "OUT.MDC"},
    {"render", "TWINKLE.ZRK", "OUT.wav"},
    {"export", "TWINKLE.ZRK", "OUT.mid"},
    {"import", "midi/two_tracks.mid", "OUT.ZRK"},
};

TEST(ToolOutputs, OfTwoRunsToOneOutputWithoutForceOneFailsAndSaysWhy) {
    for (const ToolCase& c : kToolCases) {
        SCOPED_TRACE(c.tool);
        TempDir dir;
        TempDir logs;
        const std::string input = test::fixture(c.input);
        constexpr int kRounds = 6;
        for (int round = 0; round < kRounds; ++round) {
            fs::remove(dir.file(c.output));
            std::vector<pid_t> pids;
            for (int run = 0; run < 2; ++run) {
                pids.push_back(test::start_program({ZRKFILE_BIN, c.tool, input, "-o", c.output},
                                                   dir.path(),
                                                   logs.file("err" + std::to_string(run))));
            }
            int succeeded = 0;
            for (int run = 0; run < 2; ++run) {
                int status = 0;
                ::waitpid(pids[static_cast<std::size_t>(run)], &status, 0);
                ASSERT_TRUE(WIFEXITED(status));
                const std::string err = test::read_text(logs.file("err" + std::to_string(run)));
                if (WEXITSTATUS(status) == 0) {
                    ++succeeded;
                } else {
                    EXPECT_EQ(WEXITSTATUS(status), 1);
                    EXPECT_NE(err.find(c.output + " exists; --force replaces it"),
                              std::string::npos)
                        << err;
                }
            }
            EXPECT_EQ(succeeded, 1) << "round " << round;
            EXPECT_EQ(names_in(dir.path()), std::set<std::string>{c.output});
        }
    }
}

TEST(ToolOutputs, AReplacedOutputKeepsItsModeAndAFailedWriteGivesTheSystemsReason) {
    for (const ToolCase& c : kToolCases) {
        SCOPED_TRACE(c.tool);
        TempDir dir;
        const std::string input = test::fixture(c.input);
        test::write_text(dir.file(c.output), "private");
        ASSERT_EQ(::chmod(dir.file(c.output).c_str(), 0600), 0);
        auto r = run_program({ZRKFILE_BIN, c.tool, input, "-o", c.output, "--force"}, dir.path());
        EXPECT_EQ(r.status, 0) << r.err;
        struct stat st {};
        ASSERT_EQ(::stat(dir.file(c.output).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        EXPECT_NE(test::read_text(dir.file(c.output)), "private");

        const std::string missing = "nodir/x." + c.output.substr(c.output.find('.') + 1);
        r = run_program({ZRKFILE_BIN, c.tool, input, "-o", missing}, dir.path());
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(": " + missing + ": No such file or directory\n"), std::string::npos)
            << r.err;
    }
}

TEST(ToolOutputs, AFullStandardOutputIsNamedWithTheSystemsReason) {
    TempDir dir;
    const std::string zrkfile = std::string("'") + ZRKFILE_BIN + "'";
    const std::string score = test::fixture("TWINKLE.ZRK");
    for (const std::string& command :
         {"convert " + score + " -o -", "export " + score + " -o -", "render " + score + " -o -",
          "render " + score + " -o - --format png", "info " + score,
          "import " + test::fixture("midi/two_tracks.mid") + " -o -"}) {
        SCOPED_TRACE(command);
        const auto r =
            run_program({"/bin/sh", "-c", zrkfile + " " + command + " > /dev/full"}, dir.path());
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("standard output: No space left on device\n"), std::string::npos)
            << r.err;
    }
}

// What a run on a terminal printed, its standard error and output together.
std::string run_on_terminal(const std::vector<std::string>& argv, const std::string& cwd,
                            const char* progress_after) {
    int master = -1;
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        if (progress_after != nullptr) {
            ::setenv("ZRKFILE_PROGRESS_AFTER", progress_after, 1);
        } else {
            ::unsetenv("ZRKFILE_PROGRESS_AFTER");
        }
        if (::chdir(cwd.c_str()) != 0) ::_exit(126);
        test::become_program(argv);
    }
    std::string seen;
    char buf[4096];
    for (ssize_t n; (n = ::read(master, buf, sizeof buf)) > 0;)
        seen.append(buf, static_cast<std::size_t>(n));
    ::waitpid(pid, nullptr, 0);
    ::close(master);
    return seen;
}

TEST(ToolOutputs, RenderShowsItsProgressOnATerminalOnlyOnceItHasTakenLong) {
    TempDir dir;
    fs::copy_file(test::fixture("TWINKLE.ZRK"), dir.file("TWINKLE.ZRK"));
    const std::vector<std::string> argv = {ZRKFILE_BIN, "render",  "TWINKLE.ZRK",
                                           "-o",        "OUT.wav", "--force"};
    // With the time lowered to nothing every block shows; the line is
    // rewritten in place and ends whole.
    const std::string shown = run_on_terminal(argv, dir.path(), "0");
    EXPECT_NE(shown.find("\rzrkfile: OUT.wav  "), std::string::npos) << shown;
    EXPECT_NE(shown.find("\rzrkfile: OUT.wav  100%  0:26.6 / 0:26.6\x1b[K\r\n"), std::string::npos)
        << shown;
    // The demo renders far faster than the second it must take by default.
    EXPECT_EQ(run_on_terminal(argv, dir.path(), nullptr), "");
    // Not on a terminal: no line, however long it takes.
    const auto r = run_program(argv, dir.path(), {{"ZRKFILE_PROGRESS_AFTER", "0"}});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
}

TEST(ToolOutputs, RenderRefusesAnOutputLargerThanTheFreeSpaceOfItsFolder) {
    TempDir dir;
    write_slow_score(dir.file("SLOW.ZRK"));
    fs::copy_file(test::fixture("TWINKLE.ZRK"), dir.file("TWINKLE.ZRK"));
    fs::create_directory(dir.file("small"));
    // A folder of 1 MB: a file system of its own, mounted in a namespace of
    // the run's own so that no privilege is needed.
    const std::string script =
        "mount -t tmpfs -o size=1m tmpfs small || exit 99; "
        "for s in SLOW TWINKLE; do \"$0\" render $s.ZRK -o small/$s.wav; echo \"$s $?\"; done; "
        "ls -A small";
    const auto r =
        run_program({"/usr/bin/unshare", "-rm", "/bin/sh", "-c", script, ZRKFILE_BIN}, dir.path());
    if (r.status != 0 || r.out.find("SLOW") == std::string::npos) {
        GTEST_SKIP() << "no mount namespace here: " << r.err;
    }
    EXPECT_EQ(r.out, "SLOW 1\nTWINKLE 1\n");
    EXPECT_NE(r.err.find("zrkfile: SLOW.ZRK: small/SLOW.wav will play 5 h 25 min and take 3.4 GB\n"
                         "zrkfile: SLOW.ZRK: small/SLOW.wav would take 3.4 GB, more than the "
                         "1.0 MB free in its folder\n"),
              std::string::npos)
        << r.err;
    // Below the size that is announced, only the refusal.
    EXPECT_NE(r.err.find("zrkfile: TWINKLE.ZRK: small/TWINKLE.wav would take 4.7 MB, more than the "
                         "1.0 MB free in its folder\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("TWINKLE.wav will play"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace zrk
