// export and import of MusicXML as a user runs them: the kind of output from
// the name or --format, the kind of input from what the file holds.
#include <gtest/gtest.h>

#include <filesystem>

#include "music/musicxml_container.h"
#include "score/content_kind.h"
#include "score/score_file.h"
#include "support/test_support.h"

namespace zrk {
namespace {

using test::run_program;
using test::TempDir;

TEST(MusicXmlCommands, TheOutputsKindComesFromItsNameOrFormatAndInputsFromTheirContent) {
    TempDir dir;
    const std::string score = test::fixture("TWINKLE.ZRK");
    ASSERT_EQ(run_program({ZRKFILE_BIN, "export", score, "-o", dir.file("a.musicxml")}, dir.path())
                  .status,
              0);
    ASSERT_EQ(
        run_program({ZRKFILE_BIN, "export", score, "-o", dir.file("b.XML"), "--exact"}, dir.path())
            .status,
        0);
    ASSERT_EQ(
        run_program({ZRKFILE_BIN, "export", score, "-o", dir.file("c.mxl")}, dir.path()).status, 0);
    std::filesystem::create_directory(dir.file("out"));
    ASSERT_EQ(run_program({ZRKFILE_BIN, "export", score, "--format", "mxl", "-o", dir.file("out/")},
                          dir.path())
                  .status,
              0);
    const std::string document = test::read_text(dir.file("a.musicxml"));
    EXPECT_NE(document.find("<score-partwise version=\"4.0\">"), std::string::npos);
    EXPECT_NE(document.find("<work-title>TWINKLE</work-title>"), std::string::npos);
    EXPECT_TRUE(looks_like_zip(test::read_bytes(dir.file("c.mxl"))));
    EXPECT_EQ(test::read_bytes(dir.file("out/TWINKLE.mxl")), test::read_bytes(dir.file("c.mxl")))
        << "the same score on the same day";

    // --exact is for MusicXML; -o and --format must agree.
    EXPECT_EQ(
        run_program({ZRKFILE_BIN, "export", score, "--exact", "-o", dir.file("x.mid")}, dir.path())
            .status,
        64);
    EXPECT_EQ(
        run_program({ZRKFILE_BIN, "export", score, "--format", "midi", "-o", dir.file("x.mxl")},
                    dir.path())
            .status,
        64);

    // An exact export comes back as the score; a MusicXML file under a MIDI
    // name is read as what it holds.
    std::filesystem::copy_file(dir.file("b.XML"), dir.file("named.mid"));
    for (const char* input : {"b.XML", "c.mxl", "named.mid"}) {
        const auto r = run_program(
            {ZRKFILE_BIN, "import", dir.file(input), "-o", dir.file(std::string(input) + ".ZRK")},
            dir.path());
        ASSERT_EQ(r.status, 0) << input << ": " << r.err;
        EXPECT_NE(r.err.find("part #1 \"Track 1\""), std::string::npos) << r.err;
    }
    Score original;
    Score back;
    ASSERT_EQ(ReadScoreFile(test::read_bytes(score), original).status, ScoreReadStatus::kOk);
    ASSERT_EQ(ReadScoreFile(test::read_bytes(dir.file("named.mid.ZRK")), back).status,
              ScoreReadStatus::kOk);
    EXPECT_EQ(FormatScoreFile(back), FormatScoreFile(original));

    // info lists the parts and the ones the import takes.
    const auto info = run_program({ZRKFILE_BIN, "info", dir.file("a.musicxml")}, dir.path());
    ASSERT_EQ(info.status, 0) << info.err;
    EXPECT_NE(info.out.find("(MusicXML file, 2 parts with notes)"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("part #2 \"Track 2\" (37 notes): taken as track 1"), std::string::npos)
        << info.out;

    // --parts is for MusicXML files, --tracks for MIDI files.
    auto r = run_program(
        {ZRKFILE_BIN, "import", dir.file("b.XML"), "--tracks", "1,2", "-o", dir.file("t.ZRK")},
        dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("--parts chooses its parts"), std::string::npos) << r.err;
    r = run_program(
        {ZRKFILE_BIN, "import", dir.file("b.XML"), "--parts", "2,3", "-o", dir.file("t.ZRK")},
        dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("b.XML: has 2 parts; there is no part #3"), std::string::npos) << r.err;
    // A damaged file is named with the place.
    test::write_text(dir.file("cut.musicxml"), document.substr(0, 3000));
    r = run_program({ZRKFILE_BIN, "import", dir.file("cut.musicxml"), "-o", dir.file("t.ZRK")},
                    dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cut.musicxml: line "), std::string::npos) << r.err;
    EXPECT_FALSE(test::file_exists(dir.file("t.ZRK")));
}

}  // namespace
}  // namespace zrk
