#include "make/convert.h"

#include <gtest/gtest.h>

#include <cctype>
#include <random>
#include <string>
#include <vector>

#include "handoff/bar_table.h"
#include "make/make_session.h"
#include "make/reference_make.h"
#include "score/mdc_format.h"
#include "score/score_file.h"

namespace zrk {
namespace {

using test::add_note;
using test::bytes_of;
using test::convert_to_file;
using test::MakeSession;
using test::repeat;

const std::string kCrLf = "\r\n";
const std::string kRests = "RR";

// The part of a file from its initial tempo line to the last separator:
// the file must start with the header and end with the closing block and
// the end-of-file byte.
std::string body_of(const std::string& file) {
    const std::string head = mdc::header();
    const std::string tail = mdc::closing_block() + "\x1A";
    EXPECT_EQ(file.substr(0, head.size()), head);
    EXPECT_GE(file.size(), head.size() + tail.size());
    if (file.size() < head.size() + tail.size()) return {};
    EXPECT_EQ(file.substr(file.size() - tail.size()), tail);
    return file.substr(head.size(), file.size() - head.size() - tail.size());
}

std::string separator(int bar) {
    return " - " + std::to_string(bar) + " -" + kCrLf;
}

class ConvertTest : public ::testing::Test {
protected:
    std::string body() { return body_of(convert_to_file(t).bytes); }

    MakeSession t;
    Session& s = t.s;
};

TEST_F(ConvertTest, ScoreWithoutBarsWritesOnlyTheFrame) {
    s.LAST = 0;
    s.TEMPO(1) = 120;
    const auto run = convert_to_file(t);
    EXPECT_TRUE(run.completed);
    EXPECT_EQ(run.bytes, mdc::header() + "T120*L64\r\n;#4\r\n" + mdc::closing_block() + "\x1A");
}

TEST_F(ConvertTest, EmptyBarWritesRestPairs) {
    s.LAST = 1;
    EXPECT_EQ(body(), "T0*L64\r\n;#4\r\n" + repeat(kRests, 32) + kCrLf + separator(1));
}

TEST_F(ConvertTest, OneBeatBarOfOneHeldNote) {
    s.LAST = 1;
    s.NUME(1) = 1;
    add_note(s, 0, 1, 1, 8, 13);
    EXPECT_EQ(body(),
              "T0*L64\r\n;#1\r\n" + repeat(bytes_of({0xA0, 0x52}), 8) + kCrLf + separator(1));
}

TEST(ConvertPairOrderTest, PairOrderFollowsTp) {
    for (const int tp : {0, 1}) {
        SCOPED_TRACE(tp);
        MakeSession t;
        Session& s = t.s;
        s.LAST = 1;
        s.NUME(1) = 1;
        add_note(s, 0, 1, 1, 8, 13);
        add_note(s, 1, 1, 1, 4, 1);
        s.TEMPO(1) = 120;
        s.TEMPO(5) = 100;
        s.TP = static_cast<std::int16_t>(tp);
        // Only the pairs turn round; the tempo lines stay where they were.
        const std::string both = tp == 0 ? bytes_of({0xA0, 0x90}) : bytes_of({0x90, 0xA0});
        const std::string one = tp == 0 ? bytes_of({0xA0, 'R'}) : bytes_of({'R', 0xA0});
        EXPECT_EQ(body_of(convert_to_file(t).bytes), "T120*L64\r\n;#1\r\n\r\nT120*\r\n" +
                                                         repeat(both, 4) + "\r\nT100*\r\n" +
                                                         repeat(one, 4) + kCrLf + separator(1));
    }
}

// Tempo marks over two 1-beat bars, and the body they give.
struct TempoCase {
    const char* what;
    std::vector<std::pair<int, int>> marks;  // TEMPO index, value
    std::string body;
};

class ConvertTempoTest : public ConvertTest, public ::testing::WithParamInterface<TempoCase> {};

TEST_P(ConvertTempoTest, WritesTempoLinesWhereTheTempoChanges) {
    s.LAST = 2;
    s.NUME(1) = 1;
    s.NUME(2) = 1;
    for (const auto& [index, value] : GetParam().marks)
        s.TEMPO(index) = static_cast<std::int16_t>(value);
    EXPECT_EQ(body(), GetParam().body);
}

const std::string kBar = repeat(kRests, 8) + kCrLf;

INSTANTIATE_TEST_SUITE_P(
    Marks, ConvertTempoTest,
    ::testing::Values(
        TempoCase{"none", {}, "T0*L64\r\n;#1\r\n" + kBar + separator(1) + kBar + separator(2)},
        // The running tempo starts at none, so the first mark is written again.
        TempoCase{"first step written twice",
                  {{1, 120}},
                  "T120*L64\r\n;#1\r\n\r\nT120*\r\n" + kBar + separator(1) + kBar + separator(2)},
        TempoCase{"mark equal to the running tempo",
                  {{1, 120}, {41, 120}, {45, 120}},
                  "T120*L64\r\n;#1\r\n\r\nT120*\r\n" + kBar + separator(1) + kBar + separator(2)},
        TempoCase{"change at the first step of a later bar",
                  {{1, 120}, {41, 100}},
                  "T120*L64\r\n;#1\r\n\r\nT120*\r\n" + kBar + separator(1) + "\r\nT100*\r\n" +
                      kBar + separator(2)},
        TempoCase{"change inside a bar",
                  {{5, 100}},
                  "T0*L64\r\n;#1\r\n" + repeat(kRests, 4) + "\r\nT100*\r\n" + repeat(kRests, 4) +
                      kCrLf + separator(1) + kBar + separator(2)},
        // The tempo line's own CR LF ends the pairs; the separator follows
        // the last pair on its line.
        TempoCase{"change at the last step",
                  {{8, 90}},
                  "T0*L64\r\n;#1\r\n" + repeat(kRests, 7) + "\r\nT90*\r\n" + kRests + separator(1) +
                      kBar + separator(2)},
        TempoCase{"unchanged mark at the last step",
                  {{1, 90}, {8, 90}},
                  "T90*L64\r\n;#1\r\n\r\nT90*\r\n" + kBar + separator(1) + kBar + separator(2)},
        // Marks of steps a 1-beat bar does not have, and negative marks, are
        // never written.
        TempoCase{"marks outside the bar and negative marks",
                  {{9, 100}, {40, 100}, {42, -100}},
                  "T0*L64\r\n;#1\r\n" + kBar + separator(1) + kBar + separator(2)}),
    [](const auto& info) {
        std::string name = info.param.what;
        for (char& c : name) {
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        }
        return name;
    });

TEST_F(ConvertTest, BarLengthMarksAtEveryChange) {
    s.LAST = 5;
    const int beats[] = {2, 2, 1, 2, 5};
    for (int b = 1; b <= 5; ++b) s.NUME(b) = static_cast<std::int16_t>(beats[b - 1]);
    EXPECT_EQ(body(), "T0*L64\r\n;#2\r\n" + repeat(kRests, 16) + kCrLf + separator(1) +  //
                          repeat(kRests, 16) + kCrLf + separator(2) +                    //
                          "\r\n;#1\r\n" + repeat(kRests, 8) + kCrLf + separator(3) +     //
                          "\r\n;#2\r\n" + repeat(kRests, 16) + kCrLf + separator(4) +    //
                          "\r\n;#5\r\n" + repeat(kRests, 40) + kCrLf + separator(5));
}

// A bar of more than 5 beats is written with the 40 steps the table holds,
// under the length the score gives it; a bar of no beats has no pairs.
TEST_F(ConvertTest, BarLengthsOutsideTheTable) {
    s.LAST = 3;
    s.NUME(1) = 6;
    s.NUME(2) = 0;
    s.NUME(3) = -2;
    add_note(s, 0, 1, 39, 10, 13);
    add_note(s, 0, 2, 1, 8, 13);
    s.TEMPO(41) = 100;  // step 1 of bar 2, which has no steps
    std::string bar1 = repeat(kRests, 38) + repeat(bytes_of({0xA0, 'R'}), 2);
    EXPECT_EQ(body(), "T0*L64\r\n;#6\r\n" + bar1 + kCrLf + separator(1) +  //
                          "\r\n;#0\r\n" + kCrLf + separator(2) +           //
                          "\r\n;#2\r\n" + kCrLf + separator(3));
}

TEST_F(ConvertTest, LastAboveTheScoreSizeStopsAtItsLastBar) {
    s.LAST = kMaxBars + 5;
    const std::string b = body();
    EXPECT_NE(b.find(separator(kMaxBars)), std::string::npos);
    EXPECT_EQ(b.find(separator(kMaxBars + 1)), std::string::npos);
}

// Chord alternation within one voice string of a 1-beat bar.
struct ChordCase {
    const char* what;
    int sp;
    std::vector<test::Note> notes;
    std::vector<int> pitches;  // step by step; 0 a rest
};

class ChordAlternationTest : public ConvertTest, public ::testing::WithParamInterface<ChordCase> {};

TEST_P(ChordAlternationTest, PicksTheSideOfEveryChordStep) {
    const ChordCase& c = GetParam();
    s.BAR = 1;
    s.TRK = 0;
    s.NMR = 1;
    for (const auto& n : c.notes) add_note(s, 0, 1, n.start, n.length, n.pitch);
    BuildBarTable(s);
    s.SP_BAK = static_cast<std::int16_t>(c.sp);
    s.SP = s.SP_BAK;
    s.FG_W = 0;
    s.Q1.assign(40, ' ');
    BuildVoiceString(s);
    std::string want;
    for (const int p : c.pitches) want += p == 0 ? 'R' : mdc::step_byte(p);
    want.resize(8, 'R');
    // Characters beyond the bar keep their blanks.
    EXPECT_EQ(s.Q1, want + std::string(32, ' '));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChordAlternationTest,
    ::testing::Values(
        ChordCase{"highest first", 0, {{1, 3, 20}, {1, 3, 32}}, {32, 20, 32}},
        ChordCase{"lowest first", 1, {{1, 3, 20}, {1, 3, 32}}, {20, 32, 20}},
        // A single-note step between two chord steps neither uses nor
        // breaks the alternation.
        ChordCase{"single note between chords high first",
                  0,
                  {{1, 1, 20}, {1, 1, 32}, {2, 1, 25}, {3, 1, 20}, {3, 1, 32}},
                  {32, 25, 20}},
        ChordCase{"single note between chords low first",
                  1,
                  {{1, 1, 20}, {1, 1, 32}, {2, 1, 25}, {3, 1, 20}, {3, 1, 32}},
                  {20, 25, 32}},
        ChordCase{
            "any other preference takes the lowest", 2, {{1, 3, 20}, {1, 3, 32}}, {20, 20, 20}},
        ChordCase{
            "negative preference takes the lowest", -1, {{1, 3, 20}, {1, 3, 32}}, {20, 20, 20}},
        ChordCase{"middle note of three never taken",
                  0,
                  {{1, 4, 25}, {1, 4, 29}, {1, 4, 32}},
                  {32, 25, 32, 25}},
        // Two overlapping notes of one pitch count as a chord step: it takes
        // a turn of the alternation and still yields its one pitch.
        ChordCase{"overlap of one pitch takes a turn",
                  0,
                  {{1, 1, 20}, {1, 1, 32}, {2, 1, 40}, {2, 1, 40}, {3, 1, 20}, {3, 1, 32}},
                  {32, 40, 32}},
        ChordCase{"rests and single notes", 0, {{2, 2, 72}, {6, 1, 1}}, {0, 72, 72, 0, 0, 1}}),
    [](const auto& info) {
        std::string name = info.param.what;
        for (char& ch : name) {
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        }
        return name;
    });

// Every bar and every track starts the alternation with the SP side: a
// single chord step leaves the alternation pointing at the other side, and
// neither track 1 of the bar nor track 0 of the next may follow it.
TEST(ConvertAfreshTest, EachTrackAndBarStartsTheAlternationAfresh) {
    for (const int sp : {0, 1}) {
        SCOPED_TRACE(sp);
        MakeSession t;
        Session& s = t.s;
        s.LAST = 2;
        s.NUME(1) = 1;
        s.NUME(2) = 1;
        s.SP = static_cast<std::int16_t>(sp);
        for (const int track : {0, 1}) {
            add_note(s, track, 1, 1, 1, 20);
            add_note(s, track, 1, 1, 1, 32);
        }
        add_note(s, 0, 2, 1, 1, 20);
        add_note(s, 0, 2, 1, 1, 32);
        const char side = mdc::step_byte(sp == 0 ? 32 : 20);
        const std::string rest_of_bar = repeat(kRests, 7) + kCrLf;
        EXPECT_EQ(body_of(convert_to_file(t).bytes),
                  "T0*L64\r\n;#1\r\n" + std::string(2, side) + rest_of_bar + separator(1) +
                      (std::string(1, side) + 'R') + rest_of_bar + separator(2));
        EXPECT_EQ(s.SP, sp);
    }
}

TEST_F(ConvertTest, RestoresBarTrackPreferenceAndTableAndShowsProgress) {
    s.LAST = 3;
    s.BAR = 2;
    s.TRK = 1;
    s.SP = 1;
    add_note(s, 1, 2, 5, 2, 44);
    add_note(s, 1, 2, 5, 2, 50);
    add_note(s, 0, 3, 1, 4, 10);
    const auto run = convert_to_file(t);
    EXPECT_TRUE(run.completed);
    EXPECT_EQ(s.BAR, 2);
    EXPECT_EQ(s.TRK, 1);
    EXPECT_EQ(s.SP, 1);
    EXPECT_EQ(s.BAR_BAK, 2);
    EXPECT_EQ(s.TRK_BAK, 1);
    EXPECT_EQ(s.SP_BAK, 1);
    // The table shows bar 2 of track 1 again, not the last bar converted.
    EXPECT_EQ(s.MAT.get(5, 44), 1);
    EXPECT_EQ(s.MAT.get(6, 50), 1);
    EXPECT_EQ(s.MAT.get(5, 0), 2);
    EXPECT_EQ(s.MAT.get(1, 10), 0);
    // The list of the starting bar is only read.
    EXPECT_EQ(s.B(2, 1, 0), 5);
    EXPECT_EQ(s.B(2, 2, 2), 50);
    std::string shown;
    for (int col = 48; col < 52; ++col) shown += static_cast<char>(t.m.ReadCellChar(col, 15));
    EXPECT_EQ(shown, "100%");
}

// A drive of two clusters: the file fills the first one, and once it has
// grown into the second the drive has no cluster free.
TEST(ConvertFreeSpaceTest, StopsBeforeTheBarThatFindsNoFreeSpace) {
    MakeSession t([](const std::string& dir) {
        DriveMap drives;
        drives.set(1, DriveConfig{dir, false, 2 * kClusterBytes});
        return drives;
    });
    Session& s = t.s;
    s.DRIVE = "B:";
    s.LAST = 20;
    s.BAR = 7;
    s.TRK = 0;
    s.SP = 1;
    add_note(s, 0, 7, 3, 1, 30);
    const auto run = convert_to_file(t, "B:OUT.MDC");
    ASSERT_FALSE(run.completed);
    EXPECT_EQ(s.ER, 68);
    // The header, the initial lines and bars 1 to 13 of 74 or 75 bytes take
    // 1,051 bytes: bar 14 finds the drive full.
    EXPECT_EQ(s.BAR, 14);
    EXPECT_EQ(s.TRK, 1);
    EXPECT_EQ(s.SP, 1);
    EXPECT_EQ(s.BAR_BAK, 7);
    EXPECT_EQ(s.TRK_BAK, 0);
    EXPECT_EQ(s.SP_BAK, 1);
    EXPECT_EQ(run.bytes.size(), 1051u + 1u);  // and the end-of-file byte of the close
    EXPECT_EQ(run.bytes.substr(run.bytes.size() - 1 - separator(13).size()), separator(13) + "");
    // The progress of the bar that failed is on the screen: 14 of 20.
    std::string shown;
    for (int col = 48; col < 52; ++col) shown += static_cast<char>(t.m.ReadCellChar(col, 15));
    EXPECT_EQ(shown, " 70%");

    RestoreAfterConversion(s);
    EXPECT_EQ(s.BAR, 7);
    EXPECT_EQ(s.TRK, 0);
    EXPECT_EQ(s.MAT.get(3, 30), 1);
    EXPECT_EQ(s.MAT.get(3, 0), 1);
}

// The demo score against the files worked out for it. Every byte must match
// but the texts of the banner and notice lines, which are this program's own.
struct GoldenCase {
    int sp;
    int tp;
    const char* file;
};

class ConvertGoldenTest : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(ConvertGoldenTest, DemoScoreMatchesTheWorkedOutFile) {
    const GoldenCase& c = GetParam();
    const auto zrk = test::read_bytes(test::fixture("TWINKLE.ZRK"));
    const std::string want = test::read_text(test::fixture(c.file));
    ASSERT_FALSE(zrk.empty());
    ASSERT_FALSE(want.empty());
    Score score;
    ASSERT_EQ(ReadScoreFile(zrk, score).status, ScoreReadStatus::kOk);

    MakeSession t;
    Session& s = t.s;
    PutScoreInSession(score, s);
    s.SP = static_cast<std::int16_t>(c.sp);
    s.TP = static_cast<std::int16_t>(c.tp);
    const std::string got = convert_to_file(t).bytes;

    // The closing block is the last four lines before the end-of-file byte.
    const auto closing_start = [](const std::string& file) {
        std::size_t at = file.size() - 1;  // the 1A
        for (int line = 0; line < 4; ++line) at = file.rfind("\r\n", at - 3) + 2;
        return at;
    };
    ASSERT_EQ(got.size(), want.size());
    const std::size_t at = closing_start(want);
    ASSERT_EQ(closing_start(got), at);
    ASSERT_EQ(got.substr(0, at), want.substr(0, at)) << "the step data differ";
    const auto lines_of = [at](const std::string& file) {
        std::vector<std::string> lines;
        for (std::size_t from = at; from + 1 < file.size();) {
            const auto end = file.find("\r\n", from);
            lines.push_back(file.substr(from, end - from));
            from = end + 2;
        }
        return lines;
    };
    const auto got_lines = lines_of(got);
    const auto want_lines = lines_of(want);
    ASSERT_EQ(got_lines.size(), 4u);
    ASSERT_EQ(want_lines.size(), 4u);
    EXPECT_EQ(got_lines[0], want_lines[0]);
    EXPECT_EQ(got_lines[3], want_lines[3]);
    for (const auto* lines : {&got_lines, &want_lines}) {
        const std::string& banner = (*lines)[1];
        const std::string& notice = (*lines)[2];
        EXPECT_EQ(banner.size(), 40u);
        EXPECT_EQ(banner.substr(0, 10), "; ZRK.EXE ");
        EXPECT_EQ(banner.substr(29), " version A ");
        EXPECT_EQ(notice.size(), 40u);
        EXPECT_EQ(notice.substr(0, 2), ";[");
        EXPECT_EQ(notice.back(), ']');
    }
    EXPECT_EQ(got.back(), '\x1A');
}

INSTANTIATE_TEST_SUITE_P(DemoScore, ConvertGoldenTest,
                         ::testing::Values(GoldenCase{0, 0, "TWINKLE-SP0-TP0.MDC"},
                                           GoldenCase{1, 1, "TWINKLE-SP1-TP1.MDC"}),
                         [](const auto& info) {
                             return "Sp" + std::to_string(info.param.sp) + "Tp" +
                                    std::to_string(info.param.tp);
                         });

// The conversion against the step-by-step one of reference_make.h: the same
// file, the same values left in the session, the same table and progress
// in memory, for random scores of every kind, on a roomy drive and on drives
// that fill up along the way.
class ConvertEquivalenceTest : public ::testing::TestWithParam<bool> {};

// A drive B: of `clusters` clusters, or none (the scratch directory) for 0.
MakeSession make_session_with(int clusters) {
    return clusters == 0 ? MakeSession() : MakeSession([clusters](const std::string& dir) {
        DriveMap drives;
        drives.set(1,
                   DriveConfig{dir, false, static_cast<std::uint64_t>(clusters) * kClusterBytes});
        return drives;
    });
}

void random_score(std::mt19937& random, Session& s) {
    const int lasts[] = {0, 1, 2, 3, 7, 20, kMaxBars, kMaxBars + 3};
    s.LAST = static_cast<std::int16_t>(lasts[std::uniform_int_distribution<int>(0, 7)(random)]);
    const bool chords = std::uniform_int_distribution<int>(0, 1)(random) == 1;
    for (int bar = 0; bar <= kMaxBars; ++bar) {
        s.NUME(bar) = std::uniform_int_distribution<int>(0, 2)(random) == 0
                          ? test::random_beats(random)
                          : std::int16_t{4};
        for (const int track : {0, 1}) test::random_note_list(random, s, track, bar, chords);
    }
    const int marks = std::uniform_int_distribution<int>(0, 400)(random);
    for (int i = 0; i < marks; ++i) {
        const int index = std::uniform_int_distribution<int>(0, kTempoCells - 1)(random);
        s.TEMPO(index) = test::random_value(random, 60, 200);
    }
    const std::int16_t preferences[] = {0, 1, 2, -1};
    s.SP = preferences[std::uniform_int_distribution<int>(0, 3)(random)];
    s.TP = static_cast<std::int16_t>(std::uniform_int_distribution<int>(0, 1)(random));
    s.BAR = static_cast<std::int16_t>(std::uniform_int_distribution<int>(-1, kMaxBars + 1)(random));
    s.TRK = static_cast<std::int16_t>(std::uniform_int_distribution<int>(0, 1)(random));
}

std::vector<std::uint8_t> memory_range(Machine& m, std::uint32_t from, std::uint32_t bytes) {
    const std::uint8_t* at = m.memory().data() + from;
    return {at, at + bytes};
}

TEST_P(ConvertEquivalenceTest, MatchesTheStepByStepConversion) {
    const bool small_drive = GetParam();
    std::mt19937 random(small_drive ? 7 : 11);
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        const int clusters = small_drive ? std::uniform_int_distribution<int>(1, 12)(random) : 0;
        const std::string name = small_drive ? "B:OUT.MDC" : "OUT.MDC";
        MakeSession fast = make_session_with(clusters);
        MakeSession plain = make_session_with(clusters);
        {
            std::mt19937 same = random;
            random_score(random, fast.s);
            random_score(same, plain.s);
        }
        const std::uint8_t garbage = static_cast<std::uint8_t>(random());
        for (MakeSession* t : {&fast, &plain}) {
            if (small_drive) t->s.DRIVE = "B:";
            std::uint8_t* cells = t->m.memory().data() + BarTable::cell_address(0, 0);
            std::fill(cells, cells + 2 * kBarTableSteps * kBarTablePitches, garbage);
        }

        const auto run = [&name](MakeSession& t, bool reference) {
            t.s.OPN = name;
            CheckFreeSpace(t.s);
            if (t.m.OpenOutput(1, name) != DosStatus::kOk)
                throw std::runtime_error("cannot open " + name);
            t.m.WriteBytes(1, mdc::header());
            const bool completed = reference ? test::reference_convert(t.s) : ConvertBarsToMdc(t.s);
            t.m.CloseFile(1);
            return std::pair{completed, test::read_text(t.dir.file("OUT.MDC"))};
        };
        const auto got = run(fast, false);
        const auto want = run(plain, true);
        ASSERT_EQ(got.first, want.first);
        ASSERT_EQ(got.second, want.second);

        const auto compare_states = [&] {
            const Session& a = fast.s;
            const Session& b = plain.s;
            EXPECT_EQ(a.BAR, b.BAR);
            EXPECT_EQ(a.TRK, b.TRK);
            EXPECT_EQ(a.SP, b.SP);
            EXPECT_EQ(a.TP, b.TP);
            EXPECT_EQ(a.NMR, b.NMR);
            EXPECT_EQ(a.TMP, b.TMP);
            EXPECT_EQ(a.TMP_W, b.TMP_W);
            EXPECT_EQ(a.FG_W, b.FG_W);
            EXPECT_EQ(a.BAR_BAK, b.BAR_BAK);
            EXPECT_EQ(a.TRK_BAK, b.TRK_BAK);
            EXPECT_EQ(a.SP_BAK, b.SP_BAK);
            EXPECT_EQ(a.S, b.S);
            EXPECT_EQ(a.ER, b.ER);
            EXPECT_EQ(a.I_W, b.I_W);
            EXPECT_EQ(a.J_W, b.J_W);
            EXPECT_EQ(a.Q1, b.Q1);
            EXPECT_EQ(a.Q2, b.Q2);
            EXPECT_TRUE(a.A == b.A);
            EXPECT_TRUE(a.B == b.B);
            const std::uint32_t table = BarTable::cell_address(0, 0);
            EXPECT_EQ(memory_range(fast.m, table, 2 * kBarTableSteps * kBarTablePitches),
                      memory_range(plain.m, table, 2 * kBarTableSteps * kBarTablePitches));
            const std::uint32_t text = linear_address(SegOff{kTextSegment, 0});
            EXPECT_EQ(memory_range(fast.m, text, 0x4000), memory_range(plain.m, text, 0x4000));
        };
        compare_states();
        if (!got.first) {
            // The make command's failure exit after a conversion that stopped.
            RestoreAfterConversion(fast.s);
            plain.s.BAR = plain.s.BAR_BAK;
            plain.s.TRK = plain.s.TRK_BAK;
            test::reference_build_bar_table(plain.s);
            compare_states();
        }
        if (::testing::Test::HasFailure()) return;
    }
}

INSTANTIATE_TEST_SUITE_P(Drives, ConvertEquivalenceTest, ::testing::Values(false, true),
                         [](const auto& test_info) {
                             return test_info.param ? "FillingDrive" : "RoomyDrive";
                         });

}  // namespace
}  // namespace zrk
