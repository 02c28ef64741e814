// Every file the programs read is a regular file of a size they check first:
// the real programs against links to devices, FIFOs and huge sparse files
// where their files should be. Each run is bounded by `timeout`, so a read
// that blocks or never ends fails the test instead of hanging it.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "handoff/handoff_files.h"
#include "support/test_support.h"

namespace zrk {
namespace {

using test::RunResult;
using test::TempDir;

// The off_t factor stands first so that the product, 4294967296, is not worked out in int, where
// it would overflow.
constexpr off_t kFourGiB = off_t{4} * 1024 * 1024 * 1024;

RunResult run_bounded(std::vector<std::string> argv, const std::string& cwd,
                      const std::map<std::string, std::string>& env = {}) {
    // When the 30 seconds run out, timeout ends the program and itself returns 124. No test here
    // expects that status, so a hang shows as a plain status mismatch.
    argv.insert(argv.begin(), {"/usr/bin/timeout", "30"});
    return test::run_program(argv, cwd, env);
}

// A sparse file of that size: it takes no room on the disk.
void make_sparse(const std::string& path, off_t size_bytes) {
    // Removing the name first means that a link there is dropped, rather than its target emptied
    // and stretched.
    std::filesystem::remove(path);
    test::write_text(path, "");
    // A failed ASSERT returns from this helper only; the calling test goes on and is still marked
    // as failed.
    ASSERT_EQ(::truncate(path.c_str(), size_bytes), 0) << path;
}

// A FIFO without a writer blocks whoever opens it for reading in the usual way, so a program has
// to look at the kind of file before it opens it. The old entry goes first because mkfifo fails on
// a name that exists.
void make_fifo(const std::string& path) {
    std::filesystem::remove(path);
    ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0) << path;
}

void make_link(const std::string& target, const std::string& path) {
    // create_symlink does not replace an existing entry. The removal takes away a link itself,
    // never what it leads to.
    std::filesystem::remove(path);
    std::filesystem::create_symlink(target, path);
}

const std::string kExitSave = "wait FILE NAME\nclick 410 247\n";

// A device or a FIFO reports no useful size, so a size check alone would let it through; these
// cases ask for the kind of file as the reason. The sparse file is a regular one and must fail on
// size: 1048576 is 1024 x 1024. The last case leaves MACHINE.RAM as it is and names the device
// through the environment, so that path must be checked too.
TEST(BoundedReads, AMemoryFileThatIsNoRegularFileOfOneMebibyteStopsBothPrograms) {
    struct Case {
        const char* name;
        std::function<void(const std::string& dir)> prepare;
        std::map<std::string, std::string> env;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"a link to /dev/zero",
         [](const std::string& d) { make_link("/dev/zero", d + "/MACHINE.RAM"); },
         {},
         "not a regular file"},
        {"a FIFO",
         [](const std::string& d) { make_fifo(d + "/MACHINE.RAM"); },
         {},
         "not a regular file"},
        {"a sparse file of 4 GiB",
         [](const std::string& d) { make_sparse(d + "/MACHINE.RAM", kFourGiB); },
         {},
         "larger than 1048576 bytes"},
        {"ZRK_MACHINE naming /dev/zero",
         [](const std::string&) {},
         {{"ZRK_MACHINE", "/dev/zero"}},
         "not a regular file"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        test::setup_work_dir(dir.path());
        test::write_text(dir.file("exit.txt"), kExitSave);
        // This comes after setup_work_dir, which puts an ordinary MACHINE.RAM in place for the
        // case to replace.
        c.prepare(dir.path());
        // Both programs run in the same directory, so the second meets whatever the first left
        // behind and must still refuse it.
        for (const std::vector<std::string>& command :
             {std::vector<std::string>{ZRKFILE_BIN, "--script", "exit.txt"},
              std::vector<std::string>{ZRK_EDITOR_BIN, "save", "--", "--script", "exit.txt"}}) {
            const RunResult r = run_bounded(command, dir.path(), c.env);
            EXPECT_EQ(r.status, 2) << c.name << ", " << command[0] << ": " << r.err;
            EXPECT_NE(r.err.find(c.reason), std::string::npos) << c.name << ": " << r.err;
        }
    }
}

// Each case spoils one file of an otherwise complete hand-over. The picture alone may be too long
// and still let the program run to its normal end with 0; the others must stop it with 2 and name
// their limit.
TEST(BoundedReads, StartUpFilesAreReadOnlyUpToTheMostTheyHold) {
    struct Case {
        const char* name;
        const char* file;
        int status;
        const char* in_message;
    };
    const std::vector<Case> cases = {
        // The picture is read as far as the planes reach, the rest never.
        {"a picture of 4 GiB", "ZRK.DRW", 0, "back from the file companion"},
        {"a helper image of 4 GiB", "ZRK.BIN", 2, "ZRK.BIN: it holds more than 1041 bytes"},
        {"a note list image of 4 GiB", kTrack1ImageName, 2, "holds more than 25939 bytes"},
        {"a hand-off state of 4 GiB", kStateFileName, 2, "holds more than 16777216 bytes"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        test::setup_work_dir(dir.path());
        test::write_text(dir.file("exit.txt"), kExitSave);
        test::hand_over_without_starting(dir.path());
        // The oversized file goes in last, over what the set-up and the hand-over have put there.
        make_sparse(dir.file(c.file), kFourGiB);
        const RunResult r = run_bounded({ZRKFILE_BIN, "--script", "exit.txt"}, dir.path());
        EXPECT_EQ(r.status, c.status) << c.name << ": " << r.err;
        // Both streams are searched as one, since the table mixes a normal ending with refusals.
        EXPECT_NE((r.out + r.err).find(c.in_message), std::string::npos)
            << c.name << ": " << r.out << r.err;
    }
}

TEST(BoundedReads, LoadOfAScoreFileLargerThanAnyIsAFormatErrorAndKeepsTheScore) {
    TempDir dir;
    test::setup_work_dir(dir.path());
    make_sparse(dir.file("SONG.ZRK"), kFourGiB);
    // The script waits for the error, dismisses it with RETURN and waits for the name prompt again
    // before it leaves. The refusal must therefore bring the user back to the dialog and not end
    // the program.
    test::write_text(dir.file("load.txt"),
                     "wait FILE NAME\nkey DEL DEL DEL DEL DEL DEL DEL\ntype SONG\nclick 362 247\n"
                     "wait ZRK file format error.\nkey RETURN\nwait [ B:*.ZRK\nclick 410 247\n");
    const RunResult r = run_bounded({ZRK_EDITOR_BIN, "load", "--score",
                                     test::fixture("TWINKLE.ZRK"), "--", "--script", "load.txt"},
                                    dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    // A completed load prints "LDF: 1". Here LDF stays 0, and LAST is still the 13 bars of the
    // score handed over with --score.
    EXPECT_NE(r.out.find("LAST: 13  LDF: 0"), std::string::npos) << r.out;
}

TEST(BoundedReads, APictureLargerThanThePlanesLeavesTheDriveTableAlone) {
    // 400,000 bytes from the first plane on would wrap at the top of memory
    // and run over the drive table in low memory.
    TempDir dir;
    test::setup_work_dir(dir.path());
    // The filler is 55 and not zero, so bytes that ran past the planes would differ from memory
    // that was zero.
    test::write_text(dir.file("ZRK.DRW"), std::string(400000, '\x55'));
    test::write_text(dir.file("save.txt"),
                     "wait FILE NAME\nkey RIGHT RIGHT\ntype SONG\nclick 362 247\n");
    const RunResult r = run_bounded({ZRK_EDITOR_BIN, "save", "--score",
                                     test::fixture("TWINKLE.ZRK"), "--", "--script", "save.txt"},
                                    dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    // SAVE serves as the probe: it has to find its drive to write SONG.ZRK, so this line also
    // speaks for the drive table.
    EXPECT_NE(r.out.find("file written: SONG.ZRK"), std::string::npos) << r.out;
}

// The converter refuses a named file by its kind or its size and ends with 1, while an unusable
// script ends with 64. No work directory is set up, as these runs stop at their input.
TEST(BoundedReads, TheBatchConverterAndTheScriptReaderRefuseWhatNeverEnds) {
    TempDir dir;
    make_fifo(dir.file("FIFO.ZRK"));
    make_link("/dev/zero", dir.file("ZERO.ZRK"));
    make_sparse(dir.file("HUGE.ZRK"), kFourGiB);
    for (const auto& [input, reason] :
         {std::pair{"FIFO.ZRK", "not a regular file"}, std::pair{"ZERO.ZRK", "not a regular file"},
          std::pair{"HUGE.ZRK", "is larger than the 16 MiB a score file may hold"}}) {
        const RunResult r = run_bounded({ZRKFILE_BIN, "convert", input}, dir.path());
        EXPECT_EQ(r.status, 1) << input << ": " << r.err;
        EXPECT_NE(r.err.find(reason), std::string::npos) << input << ": " << r.err;
    }
    // The reason expected is the length, although the script is a device: the reader has to notice
    // the limit while it reads, as /dev/zero has no size to ask for beforehand.
    const RunResult script = run_bounded({ZRKFILE_BIN, "--script", "/dev/zero"}, dir.path());
    EXPECT_EQ(script.status, 64) << script.err;
    EXPECT_NE(script.err.find("larger than 16 MiB"), std::string::npos) << script.err;
    // A score on standard input that never ends is refused once it has given
    // more than any score file holds.
    const RunResult piped = run_bounded(
        {"/bin/sh", "-c", std::string("exec '") + ZRKFILE_BIN + "' convert - < /dev/zero"},
        dir.path());
    // The shell is there only for the redirection. Because of exec the converter takes its place,
    // so this is the converter's own status, passed on by timeout.
    EXPECT_EQ(piped.status, 1) << piped.err;
    EXPECT_NE(piped.err.find("standard input: is larger than the 16 MiB a score file may hold"),
              std::string::npos)
        << piped.err;
}

}  // namespace
}  // namespace zrk
