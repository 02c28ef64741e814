// A real companion killed (SIGKILL) at random moments while SAVE and MAKE
// replace an existing file with the largest score: after the next start the
// user's file, old or new, stands whole under its own name, and the editor's
// state is never lost. The file tools are killed the same way while convert
// writes many files (new ones, and with --force over old ones) and render
// replaces a sound file: every output is absent, old or new under its own
// name, and the next run leaves no temporary file. ZRK_CRASH_KILLS sets how
// many kills each command gets (tools/crash_test.sh runs 200).
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <set>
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

// Starts a program in `dir` and kills it after `delay` unless it ends first.
// Returns true when killed. What a killed program had in the temporary
// folder (the music tools' scratch of a score's conversion) cannot be
// cleared by it: the program gets a temporary folder beside `dir`, which
// goes with the run.
bool run_and_kill(const std::string& dir, const std::vector<std::string>& argv,
                  std::chrono::microseconds delay) {
    const std::string scratch = dir + ".tmp";
    fs::create_directories(scratch);
    std::vector<std::string> with_scratch = {"/usr/bin/env", "TMPDIR=" + scratch};
    with_scratch.insert(with_scratch.end(), argv.begin(), argv.end());
    const pid_t pid = test::start_program(with_scratch, dir);
    const auto deadline = std::chrono::steady_clock::now() + delay;
    int status = 0;
    bool killed = false;
    for (;;) {
        if (::waitpid(pid, &status, WNOHANG) == pid) break;
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            killed = WIFSIGNALED(status);
            break;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    fs::remove_all(scratch);
    return killed;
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
            if (run_and_kill(
                    work,
                    {ZRK_EDITOR_BIN, command, "--score", "LARGEST.ZRK", "--", "--script", "s.txt"},
                    delay)) {
                ++killed;
            }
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

// The files in a folder and below it other than those named, by their paths
// from the folder.
std::vector<std::string> other_files_in(const std::string& dir,
                                        const std::set<std::string>& named) {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        if (entry.is_directory()) continue;
        const std::string path = fs::relative(entry.path(), dir).string();
        if (named.count(path) == 0) found.push_back(path);
    }
    return found;
}

TEST(CrashSafety, KilledFileToolsLeaveEveryOutputAbsentOldOrNewAndNoTemporaryFile) {
    constexpr int kInputs = 24;
    const std::string old_bytes = "the old output";
    struct Case {
        std::string name;
        std::vector<std::string> argv;
        std::vector<std::string> outputs;
        bool outputs_there_before;  // with the old bytes
    };
    std::vector<std::string> convert_argv = {ZRKFILE_BIN, "convert"};
    std::vector<std::string> mdc_outputs;
    for (int i = 0; i < kInputs; ++i) {
        convert_argv.push_back("in/S" + std::to_string(10 + i) + ".ZRK");
        mdc_outputs.push_back("out/S" + std::to_string(10 + i) + ".MDC");
    }
    convert_argv.insert(convert_argv.end(), {"-o", "out/"});
    std::vector<std::string> forced_argv = convert_argv;
    forced_argv.emplace_back("--force");
    const std::vector<Case> cases = {
        {"convert", convert_argv, mdc_outputs, false},
        {"convert --force", forced_argv, mdc_outputs, true},
        {"render --force",
         {ZRKFILE_BIN, "render", "in/TWINKLE.ZRK", "-o", "out/TWINKLE.wav", "--force"},
         {"out/TWINKLE.wav"},
         true},
    };
    std::mt19937 random(20261231);
    const std::string score = FormatScoreFile(bench::largest_score());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir root;
        const std::string template_dir = root.file("template");
        fs::create_directories(template_dir + "/in");
        fs::create_directories(template_dir + "/out");
        std::set<std::string> files;
        for (int i = 0; i < kInputs; ++i) {
            files.insert("in/S" + std::to_string(10 + i) + ".ZRK");
            test::write_text(template_dir + "/in/S" + std::to_string(10 + i) + ".ZRK", score);
        }
        files.insert("in/TWINKLE.ZRK");
        fs::copy_file(test::fixture("TWINKLE.ZRK"), template_dir + "/in/TWINKLE.ZRK");
        files.insert(c.outputs.begin(), c.outputs.end());
        if (c.outputs_there_before) {
            for (const std::string& output : c.outputs)
                test::write_text(template_dir + "/" + output, old_bytes);
        }
        // The new bytes of every output, and how long a whole run takes.
        const std::string work = root.file("work");
        // The kills fall within the shortest of a few whole runs: a run's
        // flushes wait on whatever else the disk is busy with, so one run
        // alone may take far longer than the next.
        auto duration = std::chrono::microseconds::max();
        for (int run = 0; run < 3; ++run) {
            reset(template_dir, work);
            const auto start = std::chrono::steady_clock::now();
            const auto complete = test::run_program(c.argv, work);
            duration = std::min(duration, std::chrono::duration_cast<std::chrono::microseconds>(
                                              std::chrono::steady_clock::now() - start));
            ASSERT_EQ(complete.status, 0) << complete.err;
        }
        std::map<std::string, std::vector<std::uint8_t>> new_bytes;
        for (const std::string& output : c.outputs)
            new_bytes[output] = read_bytes(work + "/" + output);

        int killed = 0;
        int survived = 0;
        for (int i = 0; killed < kills_per_command() && i < 10 * kills_per_command(); ++i) {
            reset(template_dir, work);
            std::uniform_int_distribution<long> pick(0, duration.count());
            const auto delay = std::chrono::microseconds(pick(random));
            if (!run_and_kill(work, c.argv, delay)) continue;
            ++killed;
            bool whole = true;
            for (const std::string& output : c.outputs) {
                const std::string path = work + "/" + output;
                if (!fs::exists(path)) continue;
                const std::vector<std::uint8_t> bytes = read_bytes(path);
                const bool old =
                    c.outputs_there_before &&
                    bytes == std::vector<std::uint8_t>(old_bytes.begin(), old_bytes.end());
                if (!old && bytes != new_bytes[output]) {
                    whole = false;
                    ADD_FAILURE() << output << " torn (" << bytes.size() << " bytes) after kill "
                                  << i << " at " << delay.count() << " us";
                }
            }
            // The next run of the same command finishes the work and sweeps
            // what the killed one left.
            test::run_program(c.argv, work);
            const std::vector<std::string> left = other_files_in(work, files);
            EXPECT_TRUE(left.empty())
                << left.front() << " left after kill " << i << " at " << delay.count() << " us";
            for (const std::string& output : c.outputs) {
                EXPECT_EQ(read_bytes(work + "/" + output), new_bytes[output])
                    << output << " after the run that followed kill " << i;
            }
            if (whole && left.empty()) ++survived;
        }
        std::cout << c.name << ": " << survived << " of " << killed << " kills survived\n";
        EXPECT_EQ(killed, kills_per_command());
        EXPECT_EQ(survived, killed);
    }
}

}  // namespace
}  // namespace zrk
