// The conversion of a score value to its .MDC text, with no machine, session
// or file in between: the demo score gives the files worked out for it.
#include "score/mdc_conversion.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "score/score_file.h"
#include "support/test_support.h"

namespace zrk {
namespace {

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (std::size_t end; (end = text.find("\r\n", from)) != std::string::npos; from = end + 2)
        lines.push_back(text.substr(from, end - from));
    lines.push_back(text.substr(from));
    return lines;
}

// Every line equals the worked-out file's but the banner and notice texts of
// the closing block, which are this program's own; the file ends with 1A.
TEST(MdcConversion, TheDemoScoreGivesTheWorkedOutFiles) {
    Score score;
    ASSERT_EQ(ReadScoreFile(test::read_bytes(test::fixture("TWINKLE.ZRK")), score).status,
              ScoreReadStatus::kOk);
    for (const auto& [sp, tp, worked_out] :
         {std::tuple{0, 0, "TWINKLE-SP0-TP0.MDC"}, std::tuple{1, 1, "TWINKLE-SP1-TP1.MDC"}}) {
        const std::vector<std::uint8_t> bytes =
            MdcFileOfScore(score, static_cast<std::int16_t>(sp), static_cast<std::int16_t>(tp));
        const auto got = lines_of(std::string(bytes.begin(), bytes.end()));
        const auto want = lines_of(test::read_text(test::fixture(worked_out)));
        ASSERT_EQ(got.size(), want.size()) << worked_out;
        for (std::size_t i = 0; i < want.size(); ++i) {
            if (i == want.size() - 4 || i == want.size() - 3) continue;
            EXPECT_EQ(got[i], want[i]) << worked_out << ", line " << i + 1;
        }
        EXPECT_EQ(got.back(), "\x1A") << worked_out;
    }
}

// A bar whose last step changes the tempo ends with the tempo line's own
// CR LF before its separator, and the state left for the next bar says so;
// the chord side is back at its start and the tempo in force is carried.
TEST(MdcConversion, ABarLeavesTheStateTheNextBarStartsFrom) {
    Score score;
    score.LAST = 2;
    score.NUME(1) = 1;
    score.NUME(2) = 1;
    score.TEMPO(1) = 90;
    score.TEMPO(ScoreArrays::tempo_index(1, 8)) = 100;
    // A chord at step 1 of track 0: the low side takes its lowest note.
    for (const int pitch : {30, 40}) {
        const int e = pitch == 30 ? 1 : 2;
        score.A(1, e, 0) = 1;
        score.A(1, e, 1) = 1;
        score.A(1, e, 2) = static_cast<std::int16_t>(pitch);
    }
    MdcConversion c;
    EXPECT_EQ(StartMdcConversion(score, 1, 0, c), "T90*L64\r\n;#1\r\n");
    std::string bar1;
    ConvertBarToMdc(score, 1, c, bar1);
    const std::string low(1, mdc::step_byte(30));
    EXPECT_EQ(bar1, "\r\nT90*\r\n" + low + "RRRRRRRRRRRRR\r\nT100*\r\nRR - 1 -\r\n");
    EXPECT_EQ(c.FG_W, 1);
    EXPECT_EQ(c.TMP, 100);
    EXPECT_EQ(c.SP, 1);
    EXPECT_EQ(c.TRK, 1);
    std::string bar2;
    ConvertBarToMdc(score, 2, c, bar2);
    EXPECT_EQ(bar2, "RRRRRRRRRRRRRRRR\r\n - 2 -\r\n");
}

}  // namespace
}  // namespace zrk
