// The batch converter as a user runs it: `zrkfile convert`.
#include "make/batch_convert.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/test_support.h"

namespace zrk {
namespace {

using test::read_bytes;
using test::run_program;
using test::TempDir;

const std::string kScore = ZRK_SHARED_DATA_DIR "/TWINKLE.ZRK";

// The .MDC that MAKE writes for the demo score through the dialog.
std::vector<std::uint8_t> make_through_the_dialog(int sp, int tp) {
    TempDir dir;
    test::setup_work_dir(dir.path());
    test::write_text(dir.file("s.txt"), "wait FILE NAME\nkey RIGHT RIGHT\ntype OUT\nclick 362 247\n");
    const auto r = run_program({ZRK_EDITOR_BIN, "make", "--score", kScore, "--sp", std::to_string(sp), "--tp",
                                std::to_string(tp), "--", "--script", "s.txt"},
                               dir.path());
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
        ASSERT_FALSE(made.empty());
        EXPECT_EQ(read_bytes(dir.file("A.MDC")), made) << sp << "/" << tp;
    }
}

TEST(BatchConvert, ABadFileIsReportedAndTheOthersAreConverted) {
    TempDir dir;
    std::filesystem::copy_file(kScore, dir.file("ONE.ZRK"));
    std::filesystem::copy_file(kScore, dir.file("TWO.ZRK"));
    test::write_text(dir.file("BAD.ZRK"), "ZRK.EXE version A\r\nno marker\r\n");
    test::write_text(dir.file("CUT.ZRK"), "ZRK.EXE version A\r\n\x1A\r\n 2 \r\n1\r\n");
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

    auto r = run_program({ZRKFILE_BIN, "convert", "SONG.ZRK"}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(test::read_text(dir.file("SONG.MDC")), "old output");

    // A file in the way of the backup: refused, both files kept.
    test::write_text(dir.file("SONG.$$$"), "someone's file");
    r = run_program({ZRKFILE_BIN, "convert", "SONG.ZRK", "--force"}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(test::read_text(dir.file("SONG.MDC")), "old output");
    EXPECT_EQ(test::read_text(dir.file("SONG.$$$")), "someone's file");

    std::filesystem::remove(dir.file("SONG.$$$"));
    r = run_program({ZRKFILE_BIN, "convert", "SONG.ZRK", "--force"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(test::read_text(dir.file("SONG.MDC")), "old output");
    EXPECT_FALSE(test::file_exists(dir.file("SONG.$$$")));
}

TEST(BatchConvert, CommandLineErrors) {
    TempDir dir;
    test::write_text(dir.file("FILE"), "");
    EXPECT_EQ(run_program({ZRKFILE_BIN, "convert"}, dir.path()).status, 64);
    EXPECT_EQ(run_program({ZRKFILE_BIN, "convert", kScore, kScore, "-o", "FILE"}, dir.path()).status, 64);
}

TEST(BatchConvert, Names) {
    EXPECT_EQ(mdc_path_for("a/b/SONG.ZRK"), "a/b/SONG.MDC");
    EXPECT_EQ(mdc_path_for("SONG"), "SONG.MDC");
    EXPECT_EQ(backup_path_for("a/SONG.MDC"), "a/SONG.$$$");
    EXPECT_EQ(backup_path_for("a/SONG"), "a/SONG.$$$");
}

}  // namespace
}  // namespace zrk
