// Damaged score files: every prefix of the largest score a file can hold and
// every single-byte change of the demo score are either read whole or
// refused, and a refused file leaves the score of a session as it was.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "handoff/session.h"
#include "load/load_score.h"
#include "machine/machine.h"
#include "machine/program_end.h"
#include "score/score_file.h"
#include "support/test_support.h"

namespace zrk {
namespace {

std::span<const std::uint8_t> bytes_of(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

bool same_score(const Score& a, const Score& b) {
    return a.LAST == b.LAST && a.NUME == b.NUME && a.KY == b.KY && a.TEMPO == b.TEMPO &&
           a.A == b.A && a.B == b.B;
}

// 130 bars of 5 beats, both tracks with 32 notes a bar, a tempo mark at every
// step, and negative keys and pitches so that a cut can leave a lone "-".
Score largest_score() {
    Score s;
    s.LAST = kMaxBars;
    for (int bar = 1; bar <= kMaxBars; ++bar) {
        s.NUME(bar) = 5;
        s.KY(bar) = static_cast<std::int16_t>(bar % 15 - 7);
        for (int e = 1; e <= kNoteEntries; ++e) {
            const auto start = static_cast<std::int16_t>(e);
            s.A(bar, e, 0) = start;
            s.A(bar, e, 1) = static_cast<std::int16_t>(1 + (bar + e) % 8);
            s.A(bar, e, 2) = static_cast<std::int16_t>(1 + (bar * 7 + e) % 72);
            s.B(bar, e, 0) = start;
            s.B(bar, e, 1) = static_cast<std::int16_t>(40 - e);
            s.B(bar, e, 2) = static_cast<std::int16_t>(e % 5 == 0 ? -e : 72 - e);
        }
        for (int step = 1; step <= kStepsPerBar; ++step) {
            s.TEMPO(Session::tempo_index(bar, step)) =
                static_cast<std::int16_t>(30 + (bar * 40 + step) % 270);
        }
    }
    return s;
}

// Where the data of the last bar block ends: the CR after its closing "0".
// The LF after it, the notice line and the byte 1A are never read.
std::size_t end_of_bars(const std::string& file) {
    return file.rfind("\r\n[");
}

// Lines joined with CR LF after each, and the byte 1A.
std::string score_text(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines) out += line + "\r\n";
    return out + "\x1A";
}

// A file of one bar: one note on track 0, none on track 1, 4 beats, key 0,
// and the given tempo marks; `changed` replaces the line of that number.
std::string one_bar(int changed = -1, const std::string& text = "") {
    std::vector<std::string> lines = {kScoreHeaderLine,
                                      "\x1A",
                                      " 1 ",
                                      "1",
                                      "8",
                                      "30",
                                      "0",
                                      "0",
                                      "0",
                                      "0",
                                      "0",
                                      "0",
                                      "4",
                                      "0",
                                      "1",
                                      "120",
                                      "0",
                                      kScoreNoticeLine};
    if (changed >= 0) lines[static_cast<std::size_t>(changed)] = text;
    return score_text(lines);
}

TEST(BadInputSweep, EveryPrefixOfTheLargestScoreIsReadWholeOrRefused) {
    const Score score = largest_score();
    const std::string file = FormatScoreFile(score);
    const std::size_t data_end = end_of_bars(file);
    ASSERT_EQ(file.substr(data_end - 3, 5), "\r\n0\r\n");

    // Every prefix of the first three bars and of the last three bars and
    // what follows them; a sample of those in between.
    const std::size_t bar_bytes = file.size() / kMaxBars;
    const std::size_t head = 3 * bar_bytes;
    const std::size_t tail = file.size() - 3 * bar_bytes;
    std::size_t refused = 0;
    for (std::size_t n = 0; n <= file.size(); n += (n < head || n >= tail) ? 1 : 31) {
        Score read;
        const ScoreReadResult result = ReadScoreFile(bytes_of(file).first(n), read);
        if (n < data_end) {
            ASSERT_NE(result.status, ScoreReadStatus::kOk) << "prefix of " << n << " bytes";
            EXPECT_FALSE(result.detail.empty());
            ++refused;
        } else {
            ASSERT_EQ(result.status, ScoreReadStatus::kOk)
                << "prefix of " << n << " bytes: " << result.detail;
            ASSERT_TRUE(same_score(read, score)) << "prefix of " << n << " bytes";
        }
    }
    EXPECT_GT(refused, 2 * head);
}

// The demo score with each byte replaced by one of a few values that the item
// rules treat specially (the end mark, separators, a sign, a quote) or that no
// number holds. A file that is read is read whole: it writes out and reads
// back to the same score. A change after the last bar block is never read.
TEST(BadInputSweep, EverySingleByteChangeOfTheDemoScoreIsReadWholeOrRefused) {
    const std::vector<std::uint8_t> demo = test::read_bytes(test::fixture("TWINKLE.ZRK"));
    ASSERT_GT(demo.size(), 1000u);
    Score original;
    ASSERT_EQ(ReadScoreFile(demo, original).status, ScoreReadStatus::kOk);
    const std::size_t data_end = end_of_bars(std::string(demo.begin(), demo.end()));
    ASSERT_EQ(demo[data_end - 1], '0');

    const std::uint8_t replacements[] = {0x00, 0x1A, ',', ' ', '-', '9', 'x', '\r', '\n', '"', '0'};
    int read_whole = 0;
    int refused = 0;
    for (std::size_t i = 0; i < demo.size(); ++i) {
        for (const std::uint8_t value : replacements) {
            if (demo[i] == value) continue;
            std::vector<std::uint8_t> changed = demo;
            changed[i] = value;
            Score read;
            const ScoreReadResult result = ReadScoreFile(changed, read);
            if (i > data_end) {
                ASSERT_EQ(result.status, ScoreReadStatus::kOk)
                    << "byte " << i << " = " << int{value};
                ASSERT_TRUE(same_score(read, original)) << "byte " << i << " = " << int{value};
            }
            if (result.status != ScoreReadStatus::kOk) {
                EXPECT_FALSE(result.detail.empty());
                ++refused;
                continue;
            }
            ++read_whole;
            ASSERT_TRUE(read.LAST >= 0 && read.LAST <= kMaxBars);
            Score again;
            ASSERT_EQ(ReadScoreFile(bytes_of(FormatScoreFile(read)), again).status,
                      ScoreReadStatus::kOk);
            // A mark of 0 is not written, and bar 1, step 1 reads back as the
            // default 120 then.
            if (read.TEMPO(1) == 0) read.TEMPO(1) = 120;
            ASSERT_TRUE(same_score(again, read)) << "byte " << i << " = " << int{value};
        }
    }
    EXPECT_GT(read_whole, 0);
    EXPECT_GT(refused, 0);
}

// Refused files through the load itself: the load returns with ER set for
// the load dialog, and the session's score is the one it had before.
TEST(BadInputSweep, ARefusedLoadLeavesTheOldScore) {
    test::TempDir dir;
    const std::string largest = FormatScoreFile(largest_score());
    std::string no_marker = largest;
    no_marker.erase(std::strlen(kScoreHeaderLine), 3);
    Score check;
    ASSERT_EQ(ReadScoreFile(bytes_of(one_bar()), check).status, ScoreReadStatus::kOk);
    const std::vector<std::pair<std::string, std::string>> files = {
        {"CUT.ZRK", largest.substr(0, largest.size() / 2)},
        {"LASTBAR.ZRK", largest.substr(0, end_of_bars(largest) - 1)},
        {"NOMARK.ZRK", no_marker},
        {"BADNUM.ZRK", one_bar(4, "8x")},
        {"BIGNUM.ZRK", one_bar(12, "40000")},
        {"STEP.ZRK", one_bar(14, "41")},
        {"STEPNEG.ZRK", one_bar(14, "-1")},
        {"NEGATIVE.ZRK", one_bar(2, "-1 ")},
        {"EMPTY.ZRK", ""},
    };
    for (const auto& [name, bytes] : files) test::write_text(dir.file(name), bytes);

    Machine machine{test::drives_on(dir.path()), dir.path()};
    machine.fill_device_code_table();
    Session s{machine};
    s.MAX = kMaxBars;
    s.DRIVE = "B:";
    s.LAST = 2;
    s.KY_BAK = 3;
    s.NUME_BAK = 4;
    s.LDF = 0;
    s.Q_W = 2;
    for (int b = 0; b <= kMaxBars; ++b) {
        s.NUME(b) = static_cast<std::int16_t>(b % 5 + 1);
        s.KY(b) = static_cast<std::int16_t>(-b);
        s.A(b, 1, 0) = static_cast<std::int16_t>(b + 1);
        s.B(b, 32, 2) = static_cast<std::int16_t>(-b);
    }
    for (int i = 0; i <= kTempoCells - 1; ++i) s.TEMPO(i) = static_cast<std::int16_t>(i % 300);

    const auto old_A = s.A;
    const auto old_B = s.B;
    const auto old_NUME = s.NUME;
    const auto old_KY = s.KY;
    const auto old_TEMPO = s.TEMPO;
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        s.ARG = "B:" + name;
        s.ER = 0;
        try {
            LoadScoreFile(s);
        } catch (const ProgramEnd& end) {
            FAIL() << "the load handed the state back: " << end.message;
        }
        EXPECT_EQ(s.ER, 255);
        EXPECT_EQ(s.LAST, 2);
        EXPECT_EQ(s.KY_BAK, 3);
        EXPECT_EQ(s.NUME_BAK, 4);
        EXPECT_EQ(s.LDF, 0);
        EXPECT_EQ(s.Q_W, 2);
        EXPECT_TRUE(s.A == old_A);
        EXPECT_TRUE(s.B == old_B);
        EXPECT_TRUE(s.NUME == old_NUME);
        EXPECT_TRUE(s.KY == old_KY);
        EXPECT_TRUE(s.TEMPO == old_TEMPO);
    }
}

}  // namespace
}  // namespace zrk
