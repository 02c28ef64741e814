// Every tool reads a score one way: its tempo marks and bar lengths give the
// same playing time in render, play and info, and the .MDC text of it is read
// as the player plays it.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <tuple>
#include <vector>

#include "score/score_file.h"
#include "support/test_support.h"

namespace zrk {
namespace {

using test::run_program;
using test::TempDir;

double playing_seconds(const TempDir& dir, const std::string& input) {
    const auto r = run_program({ZRKFILE_BIN, "info", "--json", input}, dir.path());
    if (r.status != 0) throw std::runtime_error(input + ": " + r.err);
    return nlohmann::json::parse(r.out)["playing_seconds"].get<double>();
}

// Frames of the .wav file render writes, at 44,100 a second.
double rendered_seconds(const TempDir& dir, const std::string& input) {
    const std::string wav = dir.file("out.wav");
    const auto r = run_program({ZRKFILE_BIN, "render", "--force", input, "-o", wav}, dir.path());
    if (r.status != 0) throw std::runtime_error(input + ": " + r.err);
    const std::vector<std::uint8_t> bytes = test::read_bytes(wav);
    return static_cast<double>(bytes.size() - 44) / (4.0 * 44100.0);
}

Score one_bar_score(int first_mark, int later_mark) {
    Score score;
    score.LAST = 2;
    score.TEMPO.clear();
    score.NUME(1) = 4;
    score.NUME(2) = 4;
    score.TEMPO(1) = static_cast<std::int16_t>(first_mark);
    score.TEMPO(Session::tempo_index(2, 1)) = static_cast<std::int16_t>(later_mark);
    score.A(1, 1, 0) = 1;
    score.A(1, 1, 1) = 32;
    score.A(1, 1, 2) = 30;
    return score;
}

TEST(OneReading, AMarkOfNoneOrLessAtTheFirstStepIsNoMarkForEveryToolThatReadsTheScore) {
    TempDir dir;
    struct Case {
        int first_mark;
        int later_mark;  // at bar 2, step 1
        double score_seconds;
        double mdc_seconds;  // as the player plays the .MDC text: its first line's tempo
    };
    const std::vector<Case> cases = {
        // 120 before the first mark above 0; the text keeps "T1" and plays
        // the first bar at 1 beat a minute.
        {-1, 0, 4.0, 480.0},
        {-1, 60, 2.0 + 4.0, 240.0 + 4.0},
        {0, 0, 4.0, 4.0},
        {60, 0, 8.0, 8.0},
    };
    for (const Case& c : cases) {
        const std::string name = "S" + std::to_string(c.first_mark + 1) + ".ZRK";
        test::write_text(dir.file(name),
                         FormatScoreFile(one_bar_score(c.first_mark, c.later_mark)));
        const std::string mdc = dir.file(name + ".MDC");
        ASSERT_EQ(
            run_program({ZRKFILE_BIN, "convert", "--force", name, "-o", mdc}, dir.path()).status,
            0);
        const std::string where = "first mark " + std::to_string(c.first_mark);
        EXPECT_NEAR(playing_seconds(dir, name), c.score_seconds, 0.001) << where;
        EXPECT_NEAR(rendered_seconds(dir, name), c.score_seconds, 0.001) << where;
        EXPECT_NEAR(playing_seconds(dir, mdc), c.mdc_seconds, 0.001) << where;
    }
    // The text of a mark of -1 is the one the conversion always wrote.
    const std::string text = test::read_text(dir.file("S0.ZRK.MDC"));
    EXPECT_NE(text.find("\r\nT1*L64\r\n"), std::string::npos);
    EXPECT_EQ(text.find("\r\nT1*\r\n"), std::string::npos);
}

// The demo's .MDC text as a person may have edited it: line breaks inside
// the step data, CR LF and LF alike, some inside a pair, and no closing
// block nor final end-of-file byte.
std::string hand_edited(const std::string& text) {
    const std::size_t closing = text.find(";---");
    std::string out;
    bool in_pairs = false;
    int breaks = 0;
    for (std::size_t i = 0; i < closing; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const bool step_byte = byte >= 0x90 || byte == 'R';
        if (step_byte && in_pairs && (i % 7) == 0) out += ++breaks % 2 == 0 ? "\r\n" : "\n";
        in_pairs = step_byte;
        out += text[i];
    }
    return out;
}

TEST(MdcToScore, ImportRebuildsAHandEditedMdcFileAndExportGoesThroughTheSameScore) {
    TempDir dir;
    std::filesystem::create_directory(dir.file("from_mdc"));
    std::filesystem::create_directory(dir.file("from_score"));
    for (const auto& [sp, tp, name] : {std::tuple{"0", "0", "TWINKLE-SP0-TP0.MDC"},
                                       std::tuple{"1", "1", "TWINKLE-SP1-TP1.MDC"}}) {
        const std::string edited = hand_edited(test::read_text(test::fixture(name)));
        ASSERT_NE(edited.find("\xb0\n"), std::string::npos);
        test::write_text(dir.file("from_mdc/T.MDC"), edited);
        const auto imported = run_program({ZRKFILE_BIN, "import", "--sp", sp, "--tp", tp, "--force",
                                           "from_mdc/T.MDC", "-o", "from_score/T.ZRK"},
                                          dir.path());
        ASSERT_EQ(imported.status, 0) << name << ": " << imported.err;
        // What cannot be known is said.
        EXPECT_NE(imported.err.find("chords rebuilt"), std::string::npos) << imported.err;
        EXPECT_NE(imported.err.find("cannot tell them apart"), std::string::npos) << imported.err;

        // The rebuilt score converts as the demo score does.
        const auto again = run_program(
            {ZRKFILE_BIN, "convert", "--sp", sp, "--tp", tp, "from_score/T.ZRK", "-o", "-"},
            dir.path());
        const auto demo = run_program({ZRKFILE_BIN, "convert", "--sp", sp, "--tp", tp,
                                       test::fixture("TWINKLE.ZRK"), "-o", "-"},
                                      dir.path());
        ASSERT_EQ(again.status, 0) << again.err;
        EXPECT_EQ(again.out, demo.out) << name;

        // export of the .MDC file is the export of that score, as midicsv
        // reads both.
        for (const char* from : {"from_mdc/T.MDC", "from_score/T.ZRK"}) {
            const auto r = run_program({ZRKFILE_BIN, "export", "-q", "--sp", sp, "--tp", tp,
                                        "--force", from, "-o", std::string(from) + ".mid"},
                                       dir.path());
            ASSERT_EQ(r.status, 0) << from << ": " << r.err;
            EXPECT_EQ(r.err, "") << from;
        }
        const auto csv_of = [&](const std::string& file) {
            return run_program({"/usr/bin/midicsv", file}, dir.path());
        };
        const auto from_mdc = csv_of("from_mdc/T.MDC.mid");
        ASSERT_EQ(from_mdc.status, 0) << from_mdc.err;
        EXPECT_EQ(from_mdc.out, csv_of("from_score/T.ZRK.mid").out) << name;
        EXPECT_NE(from_mdc.out.find("Note_on_c"), std::string::npos);
    }
}

TEST(OneReading, EveryToolPlaysABarOfMoreThanFiveBeatsAsFiveAndOneOfNoneAsNoTime) {
    TempDir dir;
    Score score;
    score.LAST = 4;
    score.TEMPO.clear();
    score.TEMPO(1) = 120;
    const int lengths[] = {4, 6, 0, 4};
    for (int bar = 1; bar <= 4; ++bar) {
        score.NUME(bar) = static_cast<std::int16_t>(lengths[bar - 1]);
        score.A(bar, 1, 0) = 1;
        score.A(bar, 1, 1) = 40;
        score.A(bar, 1, 2) = static_cast<std::int16_t>(20 + bar);
    }
    test::write_text(dir.file("S.ZRK"), FormatScoreFile(score));
    // 4 + 5 + 0 + 4 beats at 120.
    const double seconds = 13 * 0.5;
    EXPECT_NEAR(playing_seconds(dir, "S.ZRK"), seconds, 0.001);
    EXPECT_NEAR(rendered_seconds(dir, "S.ZRK"), seconds, 0.001);
    const auto info = run_program({ZRKFILE_BIN, "info", "--json", "S.ZRK"}, dir.path());
    EXPECT_EQ(nlohmann::json::parse(info.out)["beats"].get<int>(), 13);

    // export writes the bars as they play and says so; midicsv reads the
    // time signatures at the bars' starts and the end after 13 beats.
    const auto exported = run_program({ZRKFILE_BIN, "export", "S.ZRK", "-o", "S.mid"}, dir.path());
    ASSERT_EQ(exported.status, 0) << exported.err;
    EXPECT_NE(exported.err.find("bar 2 has 6 beats; it plays its first 5"), std::string::npos)
        << exported.err;
    EXPECT_NE(exported.err.find("bar 3 has 0 beats; it plays no time and is left out"),
              std::string::npos)
        << exported.err;
    const auto csv = run_program({"/usr/bin/midicsv", "S.mid"}, dir.path());
    ASSERT_EQ(csv.status, 0) << csv.err;
    for (const char* line : {"1, 0, Time_signature, 4, 2, 24, 8", "1, 384, Time_signature, 5, 2",
                             "1, 864, Time_signature, 4, 2", "2, 1248, End_track"}) {
        EXPECT_NE(csv.out.find(line), std::string::npos) << line << "\n" << csv.out;
    }
}

}  // namespace
}  // namespace zrk
