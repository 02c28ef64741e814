// The batch converter as a user runs it: `zrkfile convert`.
#include "make/batch_convert.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>

#include "support/test_support.h"

namespace zrk {
namespace {

using test::read_bytes;
using test::run_program;
using test::TempDir;

const std::string kScore = test::fixture("TWINKLE.ZRK");

// The .MDC that MAKE writes for the demo score through the dialog.
std::vector<std::uint8_t> make_through_the_dialog(int sp, int tp) {
    TempDir dir;
    test::setup_work_dir(dir.path());
    // The name is typed without an extension, and the result is read back as OUT.MDC.
    test::write_text(dir.file("s.txt"), "wait FILE NAME\nkey RIGHT RIGHT\ntype OUT\nclick 362 247\n");
    const auto r = run_program({ZRK_EDITOR_BIN, "make", "--score", kScore, "--sp", std::to_string(sp), "--tp",
                                std::to_string(tp), "--", "--script", "s.txt"},
                               dir.path());
    // An ASSERT cannot stand here, because it returns without a value and this function returns
    // the bytes. The caller checks for an empty result instead.
    EXPECT_EQ(r.status, 0) << r.err;
    return read_bytes(dir.file("OUT.MDC"));
}

TEST(BatchConvert, OutputEqualsWhatMakeWrites) {
    for (const auto& [sp, tp] : {std::pair{0, 0}, std::pair{1, 1}, std::pair{2, 0}}) {
        TempDir dir;
        const auto r = run_program({ZRKFILE_BIN, "convert", kScore, "-o", dir.file("A.MDC"), "--sp",
                                    std::to_string(sp), "--tp", std::to_string(tp)},
                                   dir.path());
        ASSERT_EQ(r.status, 0) << r.err;
        const auto made = make_through_the_dialog(sp, tp);
        // Two empty results would compare equal, so the dialog's file must hold something before
        // the comparison counts.
        ASSERT_FALSE(made.empty());
        EXPECT_EQ(read_bytes(dir.file("A.MDC")), made) << sp << "/" << tp;
    }
}

TEST(BatchConvert, ABadFileIsReportedAndTheOthersAreConverted) {
    TempDir dir;
    std::filesystem::copy_file(kScore, dir.file("ONE.ZRK"));
    std::filesystem::copy_file(kScore, dir.file("TWO.ZRK"));
    // BAD has no 1A byte after its first line. CUT has one but ends two short lines later.
    test::write_text(dir.file("BAD.ZRK"), "ZRK.EXE version A\r\nno marker\r\n");
    test::write_text(dir.file("CUT.ZRK"), "ZRK.EXE version A\r\n\x1A\r\n 2 \r\n1\r\n");
    // The bad files stand between the good ones, so TWO.MDC shows that the run goes on after a
    // failure. The directory "out" does not exist yet and the converter has to create it.
    const auto r = run_program({ZRKFILE_BIN, "convert", "ONE.ZRK", "BAD.ZRK", "CUT.ZRK", "TWO.ZRK", "-o", "out"},
                               dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("BAD.ZRK"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("CUT.ZRK"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("ONE.ZRK"), std::string::npos) << r.err;
    EXPECT_TRUE(test::file_exists(dir.file("out/ONE.MDC")));
    EXPECT_TRUE(test::file_exists(dir.file("out/TWO.MDC")));
    EXPECT_FALSE(test::file_exists(dir.file("out/BAD.MDC")));
    EXPECT_FALSE(test::file_exists(dir.file("out/CUT.MDC")));
}

TEST(BatchConvert, AnExistingOutputIsReplacedOnlyWithForceAndSafely) {
    TempDir dir;
    std::filesystem::copy_file(kScore, dir.file("SONG.ZRK"));
    test::write_text(dir.file("SONG.MDC"), "old output");

    // Without -o the output goes beside the input, here onto the SONG.MDC that already exists.
    auto r = run_program({ZRKFILE_BIN, "convert", "SONG.ZRK"}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(test::read_text(dir.file("SONG.MDC")), "old output");

    // A file in the way of the backup: refused, both files kept.
    test::write_text(dir.file("SONG.$$$"), "someone's file");
    r = run_program({ZRKFILE_BIN, "convert", "SONG.ZRK", "--force"}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(test::read_text(dir.file("SONG.MDC")), "old output");
    EXPECT_EQ(test::read_text(dir.file("SONG.$$$")), "someone's file");

    // With the backup name free again the same command succeeds, and no backup is left behind.
    std::filesystem::remove(dir.file("SONG.$$$"));
    r = run_program({ZRKFILE_BIN, "convert", "SONG.ZRK", "--force"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(test::read_text(dir.file("SONG.MDC")), "old output");
    EXPECT_FALSE(test::file_exists(dir.file("SONG.$$$")));
}

TEST(BatchConvert, CommandLineErrors) {
    TempDir dir;
    // With two inputs -o has to name a directory, and FILE is a plain file. Both command lines end
    // with 64, apart from the 1 of a conversion that failed.
    test::write_text(dir.file("FILE"), "");
    EXPECT_EQ(run_program({ZRKFILE_BIN, "convert"}, dir.path()).status, 64);
    EXPECT_EQ(run_program({ZRKFILE_BIN, "convert", kScore, kScore, "-o", "FILE"}, dir.path()).status, 64);
}

// An extension is replaced and a missing one is added, while the directory part stays as it is.
TEST(BatchConvert, Names) {
    EXPECT_EQ(mdc_path_for("a/b/SONG.ZRK"), "a/b/SONG.MDC");
    EXPECT_EQ(mdc_path_for("SONG"), "SONG.MDC");
    EXPECT_EQ(backup_path_for("a/SONG.MDC"), "a/SONG.$$$");
    EXPECT_EQ(backup_path_for("a/SONG"), "a/SONG.$$$");
}

// A run of the converter over a directory set up with files that meet in
// every way they can: two inputs of one name from different directories
// into one output directory, an input given twice, an output already there,
// a file in the way of a backup, another input's output read as an input
// (by its name and through a link), bad and cut files.
struct BatchRun {
    int status = 0;
    // The scratch directory is written as ROOT here, so that runs in different directories can be
    // compared.
    std::string messages;
    std::map<std::string, std::string> files;  // every file left, by relative name
};

// Calls RunBatchConvert in this process rather than starting the program, so that the number of
// threads can be set directly. Each call builds the same files in a new directory, and the results
// differ only through the arguments or the order of the work.
BatchRun run_meeting_files(unsigned threads, bool force, bool progress) {
    namespace fs = std::filesystem;
    TempDir dir;
    const std::string root = dir.path();
    fs::create_directories(root + "/a");
    fs::create_directories(root + "/b");
    fs::create_directories(root + "/out");
    std::vector<std::string> inputs;
    for (int i = 1; i <= 12; ++i) {
        // The names run from G11 (10 + 1) to G22 (10 + 12), and the files below meet some of them
        // by name.
        const std::string name = root + "/a/G" + std::to_string(10 + i) + ".ZRK";
        fs::copy_file(kScore, name);
        inputs.push_back(name);
    }
    test::write_text(root + "/a/BAD.ZRK", "ZRK.EXE version A\r\nno marker\r\n");
    test::write_text(root + "/a/CUT.ZRK", "ZRK.EXE version A\r\n\x1A\r\n 2 \r\n1\r\n");
    // Both this file and a/G11.ZRK would be written to out/G11.MDC.
    fs::copy_file(kScore, root + "/b/G11.ZRK");
    fs::copy_file(kScore, root + "/b/X.ZRK");
    test::write_text(root + "/out/G15.MDC", "old output");
    // G15 has only an old output in its way, while G16 also has its backup name taken. With force
    // the first is replaced and the second is still refused.
    test::write_text(root + "/out/G16.MDC", "old output");
    test::write_text(root + "/out/G16.$$$", "someone's file");
    // The link points to the output of a/G17.ZRK, which does not exist yet. What a read through it
    // finds depends on whether G17 has been converted, so threads that ignored the order of the
    // inputs could change the result.
    fs::create_symlink(root + "/out/G17.MDC", root + "/b/LINK.ZRK");
    for (const char* name : {"/a/BAD.ZRK", "/b/G11.ZRK", "/a/G13.ZRK", "/a/CUT.ZRK", "/out/G12.MDC",
                             "/b/LINK.ZRK", "/b/X.ZRK", "/a/MISSING.ZRK"}) {
        inputs.push_back(root + name);
    }

    BatchConvertOptions options;
    options.inputs = inputs;
    options.output = root + "/out";
    options.force = force;
    options.progress = progress;
    options.threads = threads;
    std::ostringstream err;
    BatchRun run;
    run.status = RunBatchConvert(options, err);
    run.messages = err.str();
    // Replaces every mention of the scratch directory, whose name differs from run to run. The
    // loop ends because each pass removes one mention and ROOT does not bring it back.
    for (std::string::size_type at; (at = run.messages.find(root)) != std::string::npos;) {
        run.messages.replace(at, root.size(), "ROOT");
    }
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        // is_regular_file follows links, so without the first test LINK.ZRK would be listed with
        // the contents of its target.
        if (!entry.is_symlink() && entry.is_regular_file()) {
            run.files[fs::relative(entry.path(), root).string()] = test::read_text(entry.path().string());
        }
    }
    return run;
}

// The run on one thread is the measure. Runs on 2 and 8 threads must give the same status, the
// same messages in the same order and the same files with the same contents.
TEST(BatchConvert, SideBySideGivesWhatOneAfterTheOtherGives) {
    for (const bool force : {false, true}) {
        for (const bool progress : {false, true}) {
            SCOPED_TRACE(std::string(force ? "force" : "no force") + (progress ? ", progress" : ""));
            const BatchRun one = run_meeting_files(1, force, progress);
            for (const unsigned threads : {2u, 8u}) {
                SCOPED_TRACE(threads);
                const BatchRun many = run_meeting_files(threads, force, progress);
                EXPECT_EQ(many.status, one.status);
                EXPECT_EQ(many.messages, one.messages);
                EXPECT_EQ(many.files, one.files);
            }
            EXPECT_EQ(one.status, 1);
            // What the run must have met, so that the comparison means something.
            EXPECT_NE(one.messages.find("BAD.ZRK"), std::string::npos) << one.messages;
            EXPECT_NE(one.messages.find("LINK.ZRK"), std::string::npos) << one.messages;
            // The backup name matters only once an old output may be replaced. Without force G16
            // is refused before that, and its message does not name the backup.
            EXPECT_EQ(one.messages.find("G16.$$$") != std::string::npos, force) << one.messages;
            // X.ZRK comes after the bad files in the list and must still be converted.
            EXPECT_EQ(one.files.count("out/X.MDC"), 1u);
            EXPECT_EQ(one.files.at("out/G15.MDC") == "old output", !force);
        }
    }
}

}  // namespace
}  // namespace zrk
