// The score file: the bytes the writer produces for a score, and what the
// reader makes of a file, including files split into items differently and
// the files it must refuse.
#include "score/score_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zrk {
namespace {

std::vector<std::uint8_t> bytes_of(const std::string& text) {
    return {text.begin(), text.end()};
}

// Lines joined with CR LF after each.
std::string lines(const std::vector<std::string>& items) {
    std::string out;
    for (const std::string& item : items) out += item + "\r\n";
    return out;
}

// A small real score of two bars. Bar 1: two notes and a closing entry that
// still holds a length and a negative pitch on track 0, one note of negative
// pitch on track 1, a negative key, and tempo marks at steps 1, 17 (negative)
// and 40. Bar 2: a full list of 32 entries on track 0, none on track 1, and
// no tempo marks.
Score small_score() {
    Score s;
    s.LAST = 2;
    s.A(1, 1, 0) = 1;
    s.A(1, 1, 1) = 8;
    s.A(1, 1, 2) = 30;
    s.A(1, 2, 0) = 9;
    s.A(1, 2, 1) = 8;
    s.A(1, 2, 2) = 32;
    s.A(1, 3, 1) = 5;
    s.A(1, 3, 2) = -2;
    s.B(1, 1, 0) = 1;
    s.B(1, 1, 1) = 16;
    s.B(1, 1, 2) = -5;
    s.NUME(1) = 4;
    s.KY(1) = -3;
    s.TEMPO(ScoreArrays::tempo_index(1, 1)) = 120;
    s.TEMPO(ScoreArrays::tempo_index(1, 17)) = -60;
    s.TEMPO(ScoreArrays::tempo_index(1, 40)) = 90;
    for (int e = 1; e <= kNoteEntries; ++e) {
        s.A(2, e, 0) = static_cast<std::int16_t>(e);
        s.A(2, e, 1) = 1;
        s.A(2, e, 2) = static_cast<std::int16_t>(40 + e);
    }
    s.NUME(2) = 5;
    s.KY(2) = 12;
    return s;
}

// The file of small_score(), worked out line by line from the format.
std::string small_score_file() {
    std::vector<std::string> l = {"ZRK.EXE version A", "\x1A", " 2 "};
    // Bar 1, track 0: the closing entry is written with its fields 1 and 2.
    for (const char* v : {"1", "8", "30", "9", "8", "32", "0", "5", "-2"}) l.push_back(v);
    for (const char* v : {"1", "16", "-5", "0", "0", "0"}) l.push_back(v);
    for (const char* v : {"4", "-3", "1", "120", "17", "-60", "40", "90", "0"}) l.push_back(v);
    // Bar 2: 32 entries and no closing entry, an empty list, no tempo marks.
    for (int e = 1; e <= 32; ++e) {
        l.push_back(std::to_string(e));
        l.push_back("1");
        l.push_back(std::to_string(40 + e));
    }
    for (const char* v : {"0", "0", "0", "5", "12", "0"}) l.push_back(v);
    l.push_back(kScoreNoticeLine);
    return lines(l) + "\x1A";
}

void expect_same_score(const Score& got, const Score& want) {
    EXPECT_EQ(got.LAST, want.LAST);
    EXPECT_TRUE(got.A == want.A);
    EXPECT_TRUE(got.B == want.B);
    EXPECT_TRUE(got.NUME == want.NUME);
    EXPECT_TRUE(got.KY == want.KY);
    EXPECT_TRUE(got.TEMPO == want.TEMPO);
}

TEST(ScoreFileTest, NoticeLineIsOneBracketedLineOfAscii) {
    const std::string notice = kScoreNoticeLine;
    ASSERT_GE(notice.size(), 2u);
    EXPECT_EQ(notice.front(), '[');
    EXPECT_EQ(notice.back(), ']');
    for (const char c : notice) EXPECT_TRUE(c >= 0x20 && c < 0x7F) << int{c};
}

TEST(ScoreFileTest, WritesASmallScoreByteForByteAndReadsItBack) {
    const Score score = small_score();
    const std::string file = FormatScoreFile(score);
    EXPECT_EQ(file, small_score_file());

    Score back;
    const auto result = ReadScoreFile(bytes_of(file), back);
    ASSERT_EQ(result.status, ScoreReadStatus::kOk) << result.detail;
    expect_same_score(back, score);
    // The closing entry's fields are stored as read.
    EXPECT_EQ(back.A(1, 3, 1), 5);
    EXPECT_EQ(back.A(1, 3, 2), -2);
    EXPECT_TRUE(back.any_tempo_mark);
    EXPECT_EQ(back.last_tempo_mark, 90);
}

TEST(ScoreFileTest, ScoreWithoutBarsIsFourLines) {
    Score score;
    const std::string file = FormatScoreFile(score);
    EXPECT_EQ(file, lines({"ZRK.EXE version A", "\x1A", " 0 ", kScoreNoticeLine}) + "\x1A");
    Score back;
    ASSERT_EQ(ReadScoreFile(bytes_of(file), back).status, ScoreReadStatus::kOk);
    EXPECT_EQ(back.LAST, 0);
    EXPECT_FALSE(back.any_tempo_mark);
}

TEST(ScoreFileTest, ValuesSplitIntoLinesDifferentlyReadTheSame) {
    // Another header without a comma, the count in plain form, the three
    // fields of an entry on one line with commas, blanks around numbers, a
    // tempo pair on one line, and no notice line before the final 1A.
    std::string text = lines({"Some other program wrote this", "\x1A", "2"});
    text += "1,8,30\r\n  9 , 8 ,32  \r\n0,5,-2\r\n";
    text += "1,16,-5\r\n0 ,0, 0\r\n";
    text += "4\r\n  -3\r\n1,120\r\n17 , -60\r\n40,90,0\r\n";
    for (int e = 1; e <= 32; ++e)
        text += std::to_string(e) + ",1," + std::to_string(40 + e) + "\r\n";
    text += "0,0,0,5,12,0\r\n\x1A";

    Score back;
    const auto result = ReadScoreFile(bytes_of(text), back);
    ASSERT_EQ(result.status, ScoreReadStatus::kOk) << result.detail;
    expect_same_score(back, small_score());
}

TEST(ScoreFileTest, CountAboveTheCapacityReadsOnly130Bars) {
    std::string text = lines({"ZRK.EXE version A", "\x1A", " 200 "});
    for (int bar = 1; bar <= 130; ++bar) {
        text += lines({"0", "0", "0", "0", "0", "0", "3", std::to_string(bar), "5",
                       std::to_string(bar), "0"});
    }
    // What follows bar 130 is never read.
    text += "this is, not a number\r\n\x1A";

    Score back;
    const auto result = ReadScoreFile(bytes_of(text), back);
    ASSERT_EQ(result.status, ScoreReadStatus::kOk) << result.detail;
    EXPECT_EQ(back.LAST, 130);
    EXPECT_EQ(back.NUME(130), 3);
    EXPECT_EQ(back.KY(130), 130);
    EXPECT_EQ(back.TEMPO(ScoreArrays::tempo_index(130, 5)), 130);
    EXPECT_EQ(back.TEMPO(ScoreArrays::tempo_index(129, 5)), 129);
}

TEST(ScoreFileTest, ItemsOfExactly255CharactersAreWhole) {
    // A header line at the item limit, and every number of the bar written
    // with leading zeros to 255 characters.
    const std::string header(255, 'H');
    const auto padded = [](const std::string& number) {
        return std::string(255 - number.size(), '0') + number;
    };
    std::string text = lines({header, "\x1A", padded("1")});
    for (const char* item :
         {"1", "8", "30", "0", "0", "0", "0", "0", "0", "4", "0", "1", "120", "0"}) {
        text += padded(item) + "\r\n";
    }
    text += lines({kScoreNoticeLine}) + "\x1A";
    Score back;
    const auto result = ReadScoreFile(bytes_of(text), back);
    ASSERT_EQ(result.status, ScoreReadStatus::kOk) << result.detail;
    EXPECT_EQ(back.header, header);
    EXPECT_EQ(back.LAST, 1);
    EXPECT_EQ(back.A(1, 1, 1), 8);
    EXPECT_EQ(back.A(1, 1, 2), 30);
    EXPECT_EQ(back.NUME(1), 4);
    EXPECT_EQ(back.TEMPO(ScoreArrays::tempo_index(1, 1)), 120);
}

TEST(ScoreFileTest, RefusesFilesItCannotReadWhole) {
    // One bar of one note and a tempo mark; each case changes one piece.
    const std::string head = "ZRK.EXE version A\r\n\x1A\r\n";
    const std::string bar =
        lines({"1", "8", "30", "0", "0", "0", "0", "0", "0", "4", "0", "1", "120", "0"});
    const std::string tail = lines({kScoreNoticeLine}) + "\x1A";
    struct Case {
        const char* name;
        std::string text;
        ScoreReadStatus want;
    };
    const std::vector<Case> cases = {
        {"the file as written", head + " 1 \r\n" + bar + tail, ScoreReadStatus::kOk},
        {"marker line removed", "ZRK.EXE version A\r\n 1 \r\n" + bar + tail,
         ScoreReadStatus::kFormatError},
        {"marker line of another byte", "ZRK.EXE version A\r\nx\r\n 1 \r\n" + bar + tail,
         ScoreReadStatus::kFormatError},
        {"marker line of two bytes 1A", "ZRK.EXE version A\r\n\x1A\x1A\r\n 1 \r\n" + bar + tail,
         ScoreReadStatus::kFormatError},
        {"header with a comma", "ZRK.EXE, version A\r\n\x1A\r\n 1 \r\n" + bar + tail,
         ScoreReadStatus::kFormatError},
        {"empty file", "", ScoreReadStatus::kFormatError},
        {"a second bar announced, the file ends", head + " 2 \r\n" + bar + "\x1A",
         ScoreReadStatus::kTruncated},
        {"the notice line where bar 2 is due", head + " 2 \r\n" + bar + tail,
         ScoreReadStatus::kBadNumber},
        // The final 1A is the end of the file, never the end of the marks.
        {"ends before the end of the tempo marks",
         head + " 1 \r\n" + bar.substr(0, bar.size() - 3) + "\x1A", ScoreReadStatus::kTruncated},
        {"a length that is no number", head + " 1 \r\n1\r\n8x\r\n30\r\n" + bar.substr(10) + tail,
         ScoreReadStatus::kBadNumber},
        {"a pitch beyond 16 bits", head + " 1 \r\n1\r\n8\r\n40000\r\n" + bar.substr(10) + tail,
         ScoreReadStatus::kBadNumber},
        {"a tempo mark at step 41",
         head + " 1 \r\n" + lines({"0", "0", "0", "0", "0", "0", "4", "0", "41", "120", "0"}) +
             tail,
         ScoreReadStatus::kBadTempoStep},
        {"a tempo mark at step -1",
         head + " 1 \r\n" + lines({"0", "0", "0", "0", "0", "0", "4", "0", "-1", "120", "0"}) +
             tail,
         ScoreReadStatus::kBadTempoStep},
        {"a negative bar count", head + "-1 \r\n" + tail, ScoreReadStatus::kNegativeCount},
    };
    for (const Case& c : cases) {
        Score back;
        const auto result = ReadScoreFile(bytes_of(c.text), back);
        EXPECT_EQ(result.status, c.want) << c.name << ": " << result.detail;
        if (c.want != ScoreReadStatus::kOk) {
            EXPECT_FALSE(result.detail.empty()) << c.name;
        }
    }
}

}  // namespace
}  // namespace zrk
