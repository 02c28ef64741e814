// The file tools' way of writing an output: whole under a temporary name,
// then into place without replacing what appeared meanwhile, keeping the
// replaced file's mode, and sweeping only its own abandoned leftovers.
#include "host/tool_output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "host/host_files.h"
#include "support/test_support.h"

namespace zrk::host {
namespace {

using test::TempDir;

// Gives bare names without the folder, directories included, as a set, so the order in which the
// file system lists them doesn't matter. Comparing the whole set also catches a temporary file
// left behind, which would show up as an extra name.
std::set<std::string> names_in(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.insert(entry.path().filename().string());
    return names;
}

// Makes a fill that writes the whole text and passes on the result and error of write_all. The
// text is copied into the closure, so the fill stays valid after the argument, often a temporary,
// is gone.
OutputFill fill_with(const std::string& text) {
    return [text](int fd, std::string& error) {
        return write_all(fd, text.data(), text.size(), error);
    };
}

// Keeps the permission bits with set-user-ID, set-group-ID and sticky, and drops the file type:
// 0100640 becomes 0640. A file that can't be examined gives 0, which matches none of the modes
// expected here.
mode_t mode_of(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

// Each pass has a fresh folder, so the name is free when write is called and taken by the time the
// fill returns. The refusal without force can therefore only come from a step after the fill.
TEST(ToolOutput, AFileThatAppearsWhileTheOutputIsWrittenIsReplacedOnlyWithForce) {
    for (const bool force : {false, true}) {
        SCOPED_TRACE(force ? "--force" : "no --force");
        TempDir dir;
        const std::string out = dir.file("OUT.MDC");
        ToolOutputs outputs({.force = force});
        std::string error;
        std::vector<std::string> notices;
        // Another run writes the same output while this one fills its own.
        const bool written = outputs.write(
            out,
            [&](int fd, std::string& fill_error) {
                test::write_text(out, "the other run's output");
                return write_all(fd, "ours", 4, fill_error);
            },
            error, notices);
        EXPECT_EQ(written, force);
        EXPECT_EQ(test::read_text(out), force ? "ours" : "the other run's output");
        if (!force) {
            EXPECT_EQ(error, out + " exists; --force replaces it");
        }
        // One name in both passes: the temporary file is gone whether it was put in place or
        // refused.
        EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"OUT.MDC"});
    }
}

// Goes through three failures: a target that exists without force, a fill that fails, and a folder
// that isn't there. Each must give an error that starts with the output's path.
TEST(ToolOutput, AFailedOrRefusedWriteLeavesTheOldFileAndNamesTheOutputWithTheReason) {
    TempDir dir;
    const std::string out = dir.file("OUT.mid");
    test::write_text(out, "old");
    std::string error;
    std::vector<std::string> notices;
    ToolOutputs plain({.force = false});
    EXPECT_FALSE(plain.write(out, fill_with("new"), error, notices));
    EXPECT_EQ(error, out + " exists; --force replaces it");

    ToolOutputs forced({.force = true});
    // Writes four bytes before failing, so that there is a partial file to throw away. The reason
    // is set after write_all, so it is the text the caller gets, behind the output's path.
    const auto failing = [](int fd, std::string& fill_error) {
        write_all(fd, "part", 4, fill_error);
        fill_error = "the disk is full";
        return false;
    };
    EXPECT_FALSE(forced.write(out, failing, error, notices));
    EXPECT_EQ(error, out + ": the disk is full");
    EXPECT_EQ(test::read_text(out), "old");
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"OUT.mid"});

    // Uses the forced writer, so the rule about existing files plays no part; the reason is the
    // system's text for ENOENT.
    EXPECT_FALSE(forced.write(dir.file("nodir/x.mdc"), fill_with("new"), error, notices));
    EXPECT_EQ(error, dir.file("nodir/x.mdc") + ": No such file or directory");
    EXPECT_TRUE(notices.empty());
}

TEST(ToolOutput, AReplacedFileKeepsItsModeAndANewOneTakesTheUmask) {
    TempDir dir;
    for (const mode_t mode : {0600, 0640, 0664, 0755}) {
        SCOPED_TRACE(mode);
        // The mode goes into the name in decimal, so 0600 gives OUT384; each pass thus has a file
        // of its own.
        const std::string out = dir.file("OUT" + std::to_string(mode));
        test::write_text(out, "old");
        ASSERT_EQ(::chmod(out.c_str(), mode), 0);
        ToolOutputs outputs({.force = true});
        std::string error;
        std::vector<std::string> notices;
        mode_t while_written = 0;
        // The fill looks at its own descriptor, the one moment when the mode of the unfinished
        // file can be seen from here.
        ASSERT_TRUE(outputs.write(
            out,
            [&](int fd, std::string& fill_error) {
                struct stat st {};
                ::fstat(fd, &st);
                while_written = st.st_mode & 0777;
                return write_all(fd, "new", 3, fill_error);
            },
            error, notices))
            << error;
        // The check after this one masks out what the old file allowed and wants nothing left: for
        // 0640, a file written as 0600 leaves 0, while 0644 would leave 04.
        EXPECT_EQ(mode_of(out), mode);
        // A private file is never readable by others while it is replaced.
        EXPECT_EQ(while_written & ~mode, 0u);
        EXPECT_EQ(test::read_text(out), "new");
    }
    // The umask belongs to the whole process, so it is put back before the ASSERT, which returns
    // from the test on failure. A new file then gets 0666 less 027, which is 0640.
    const mode_t old_umask = ::umask(027);
    ToolOutputs outputs({.force = false});
    std::string error;
    std::vector<std::string> notices;
    const bool written = outputs.write(dir.file("NEW"), fill_with("new"), error, notices);
    ::umask(old_umask);
    ASSERT_TRUE(written) << error;
    EXPECT_EQ(mode_of(dir.file("NEW")), 0640u);
}

// The sweep is part of an ordinary write of OUT.wav. It must take the leftover without a lock,
// pass over the locked one, and leave the names that aren't this output's or aren't regular files.
TEST(ToolOutput, TheSweepRemovesOnlyThisOutputsLeftoversThatNoProcessHolds) {
    TempDir dir;
    const std::string abandoned = ".zrk-tmp.abc123.OUT.wav";
    const std::string held = ".zrk-tmp.def456.OUT.wav";
    // Not ours to remove: another output's leftover, names a user could
    // pick, a folder of the form.
    const std::vector<std::string> kept = {".zrk-tmp.ghi789.OTHER.wav", "OUT.wav.tmp123456",
                                           ".zrk-tmp.abc123.OUT.wav.bak", "zrk-tmp.abc123.OUT.wav",
                                           ".zrk-tmp.folder.OUT.wav"};
    for (const std::string& name : {abandoned, held}) test::write_text(dir.file(name), "part");
    for (const std::string& name : kept) test::write_text(dir.file(name), "keep");
    // The loop above made a plain file under this name too; it has to go before a directory can
    // take the name.
    std::filesystem::remove(dir.file(".zrk-tmp.folder.OUT.wav"));
    std::filesystem::create_directory(dir.file(".zrk-tmp.folder.OUT.wav"));
    // A run still writing holds its file's lock.
    const int holder = ::open(dir.file(held).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    // A flock lock belongs to the open file, not to the process, so this descriptor conflicts with
    // one the sweep opens itself and can stand in for another run. It must stay open until the
    // write is done.
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);

    ToolOutputs outputs({.force = false});
    std::string error;
    std::vector<std::string> notices;
    ASSERT_TRUE(outputs.write(dir.file("OUT.wav"), fill_with("new"), error, notices)) << error;
    ::close(holder);
    // Exactly one notice is expected: the file in use is passed over without a word.
    EXPECT_EQ(notices, std::vector<std::string>{"removed " + dir.file(abandoned) +
                                                ", left by a run that was cut short"});
    std::set<std::string> want(kept.begin(), kept.end());
    want.insert({"OUT.wav", held});
    EXPECT_EQ(names_in(dir.path()), want);
}

// Staging fills each output, and commit_all later puts them in place. Without force, B is turned
// away at staging because it exists already, and C only at the commit because it appeared in
// between; A and D must still arrive.
TEST(ToolOutput, ABatchPutsEveryOutputInPlaceOrSaysWhyEachOneWasNot) {
    for (const bool force : {false, true}) {
        SCOPED_TRACE(force ? "--force" : "no --force");
        TempDir dir;
        test::write_text(dir.file("B.MDC"), "old B");
        ::chmod(dir.file("B.MDC").c_str(), 0600);
        ToolOutputs outputs({.force = force, .flush_new = false});
        std::vector<StagedOutput> staged;
        std::vector<std::string> notices;
        std::string error;
        for (const std::string name : {"A.MDC", "B.MDC", "C.MDC", "D.MDC"}) {
            StagedOutput one;
            if (outputs.stage(dir.file(name), fill_with("new " + name), error, notices, one)) {
                staged.push_back(std::move(one));
            } else {
                EXPECT_EQ(name, "B.MDC") << error;
                EXPECT_EQ(error, dir.file("B.MDC") + " exists; --force replaces it");
            }
        }
        EXPECT_EQ(staged.size(), force ? 4u : 3u);
        // Nothing stands under its name before the batch is put in place.
        EXPECT_FALSE(test::file_exists(dir.file("A.MDC")));
        // Another run writes C meanwhile.
        test::write_text(dir.file("C.MDC"), "theirs");
        // Returns one string for each staged output, in staging order and empty on success, and
        // leaves the vector empty.
        const std::vector<std::string> errors = outputs.commit_all(staged);
        EXPECT_TRUE(staged.empty());
        std::vector<std::string> want(force ? 4 : 3);
        // B was never staged, so the batch is A, C, D and C stands at index 1. With force all four
        // strings stay empty.
        if (!force) want[1] = dir.file("C.MDC") + " exists; --force replaces it";
        EXPECT_EQ(errors, want);
        EXPECT_EQ(test::read_text(dir.file("A.MDC")), "new A.MDC");
        EXPECT_EQ(test::read_text(dir.file("B.MDC")), force ? "new B.MDC" : "old B");
        // Holds in both passes: without force the old file is untouched, and with force its
        // replacement takes over the mode.
        EXPECT_EQ(mode_of(dir.file("B.MDC")), 0600u);
        EXPECT_EQ(test::read_text(dir.file("C.MDC")), force ? "new C.MDC" : "theirs");
        EXPECT_EQ(test::read_text(dir.file("D.MDC")), "new D.MDC");
        EXPECT_EQ(names_in(dir.path()),
                  (std::set<std::string>{"A.MDC", "B.MDC", "C.MDC", "D.MDC"}));
    }
}

// Units are decimal. GB and MB show one decimal, while KB are whole and rounded up: 12,001 bytes
// are 12.001 KB and give 13.
TEST(ToolOutput, ByteSizesAndRoom) {
    EXPECT_EQ(byte_size_text(3'400'000'000), "3.4 GB");
    EXPECT_EQ(byte_size_text(120'500'000), "120.5 MB");
    EXPECT_EQ(byte_size_text(12'001), "13 KB");
    TempDir dir;
    std::string error;
    EXPECT_TRUE(output_has_room(dir.file("OUT.wav"), 1000, error)) << error;
    // 2^62 bytes is more than a disk has free, yet still fits a signed 64-bit number. Divided by
    // 10^9 it gives the 4611686018.4 GB in the message.
    EXPECT_FALSE(output_has_room(dir.file("OUT.wav"), 1ULL << 62, error));
    // The free space differs from host to host, so only the text on either side of that figure is
    // compared.
    EXPECT_NE(error.find(dir.file("OUT.wav") + " would take 4611686018.4 GB, more than the "),
              std::string::npos)
        << error;
    EXPECT_NE(error.find(" free in its folder"), std::string::npos) << error;
}

}  // namespace
}  // namespace zrk::host
