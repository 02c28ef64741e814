// A real companion killed (SIGKILL) at random moments while SAVE and MAKE
// replace an existing file with the largest score: after the next start the
// user's file, old or new, stands whole under its own name, and the editor's
// state is never lost. ZRK_CRASH_KILLS sets how many kills each
// command gets (tools/crash_test.sh runs 200).
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include "../../bench/largest_score.h"
#include "handoff/handoff_files.h"
#include "machine/machine.h"
#include "support/test_support.h"

namespace zrk {
namespace {

using test::read_bytes;
using test::TempDir;
namespace fs = std::filesystem;

const std::vector<std::string> kHandOffFiles = {kStateFileName, kTrack0ImageName, kTrack1ImageName};
const char kScript[] =
    "wait FILE NAME\nkey RIGHT RIGHT\ntype SONG\nclick 362 247\nwait Overwrite?\nclick 362 247\n";

int kills_per_command() {
    if (const char* text = std::getenv("ZRK_CRASH_KILLS"); text && *text)
        return std::max(1, std::atoi(text));
    return 12;
}

std::vector<std::vector<std::uint8_t>> hand_off_set(const std::string& dir) {
    std::vector<std::vector<std::uint8_t>> set;
    for (const auto& name : kHandOffFiles) set.push_back(read_bytes(dir + "/" + name));
    return set;
}

// Starts the editor stand-in, which hands over and becomes the companion;
// kills it after `delay` unless it ends first. Returns true when killed.
bool run_and_kill(const std::string& dir, const std::string& command,
                  std::chrono::microseconds delay) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::chdir(dir.c_str());
        const int null_fd = ::open("/dev/null", O_RDWR);
        ::dup2(null_fd, 0);
        ::dup2(null_fd, 1);
        ::dup2(null_fd, 2);
        ::execl(ZRK_EDITOR_BIN, ZRK_EDITOR_BIN, command.c_str(), "--score", "LARGEST.ZRK", "--",
                "--script", "s.txt", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + delay;
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        if (::waitpid(pid, &status, WNOHANG) == pid) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return WIFSIGNALED(status);
}

struct Baseline {
    std::vector<std::vector<std::uint8_t>> old_set;
    std::vector<std::vector<std::uint8_t>> new_set;
    std::vector<std::uint8_t> new_file;
    std::chrono::microseconds duration{0};
};

void reset(const std::string& from, const std::string& to) {
    fs::remove_all(to);
    fs::copy(from, to, fs::copy_options::recursive);
}

TEST(CrashSafety, KillsNeverLoseTheFileOrTearTheHandOff) {
    const std::vector<std::uint8_t> original = {'m', 'y', ' ',  's',  'c', 'o',
                                                'r', 'e', '\r', '\n', 0x1A};
    std::mt19937 random(20261220);
    for (const auto& [command, target] :
         {std::pair{std::string("save"), std::string("SONG.ZRK")},
          std::pair{std::string("make"), std::string("SONG.MDC")}}) {
        SCOPED_TRACE(command);
        TempDir root;
        const std::string template_dir = root.file("template");
        test::setup_work_dir(template_dir);
        const std::string score = FormatScoreFile(bench::largest_score());
        test::write_text(template_dir + "/LARGEST.ZRK", score);
        test::write_bytes(template_dir + "/" + target, original);
        // The editor's hand-off, as it stands before the companion runs:
        // a script that ends at once leaves it untouched.
        test::write_text(template_dir + "/s.txt", "");
        test::run_program(
            {ZRK_EDITOR_BIN, command, "--score", "LARGEST.ZRK", "--", "--script", "s.txt"},
            template_dir);
        test::write_text(template_dir + "/s.txt", kScript);
        std::vector<std::uint8_t> memory = read_bytes(template_dir + "/MACHINE.RAM");
        memory[linear_address(kHandOffByte)] = kStartMark;
        test::write_bytes(template_dir + "/MACHINE.RAM", memory);

        Baseline base;
        base.old_set = hand_off_set(template_dir);
        const std::string work = root.file("work");
        reset(template_dir, work);
        const auto start = std::chrono::steady_clock::now();
        const auto complete = test::run_program(
            {ZRK_EDITOR_BIN, command, "--score", "LARGEST.ZRK", "--", "--script", "s.txt"}, work);
        base.duration = std::chrono::duration_cast<std::chrono::microseconds>(
            std::chrono::steady_clock::now() - start);
        ASSERT_EQ(complete.status, 0) << complete.err;
        base.new_set = hand_off_set(work);
        base.new_file = read_bytes(work + "/" + target);
        ASSERT_NE(base.new_file, original);

        int killed = 0;
        // Runs until that many kills landed; a run that ended before its
        // kill does not count as one.
        for (int i = 0; killed < kills_per_command() && i < 10 * kills_per_command(); ++i) {
            reset(template_dir, work);
            std::uniform_int_distribution<long> pick(0, base.duration.count());
            const auto delay = std::chrono::microseconds(pick(random));
            if (run_and_kill(work, command, delay)) ++killed;
            // The next start completes or drops a hand-back that was cut
            // short, puts a backup back over a file the kill cut short, and
            // removes the temporary files of an unfinished memory file.
            Machine next{test::drives_on(work), work};
            recover_cut_short_writes(next, work + "/MACHINE.RAM");
            const auto set = hand_off_set(work);
            EXPECT_TRUE(set == base.old_set || set == base.new_set)
                << "kill " << i << " after " << delay.count() << " us";
            // Survived: the old bytes or the new ones under the file's own
            // name, and nothing left under a backup or temporary name.
            const bool kept = read_bytes(work + "/" + target) == original;
            const bool replaced = read_bytes(work + "/" + target) == base.new_file;
            EXPECT_TRUE(kept || replaced) << "kill " << i << " after " << delay.count() << " us";
            for (const auto& entry : fs::directory_iterator(work)) {
                const std::string name = entry.path().filename().string();
                EXPECT_TRUE(name != "SONG.$$$" && name.rfind("MACHINE.RAM.tmp", 0) != 0 &&
                            name.rfind(".zrk-", 0) != 0)
                    << name << " left after kill " << i << " after " << delay.count() << " us";
            }
        }
        std::cout << command << ": " << killed << " kills survived\n";
        EXPECT_EQ(killed, kills_per_command());
    }
}

}  // namespace
}  // namespace zrk
