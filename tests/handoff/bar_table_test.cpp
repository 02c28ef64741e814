/*
 * Tests the conversion between a bar's note list and a table of steps by pitches. BuildBarTable
 * marks the cells that the list's entries cover, and CommitBarTable turns runs of marked cells
 * back into entries. Both find their list and bar length through the session's BAR, TRK and NUME,
 * so a test sets those before it calls them. Column 0 of the table counts the notes on a step, and
 * the columns from 1 up hold one mark per pitch. A commit takes the cells it turns into entries
 * out of the table, so a second commit needs a new build or cells set by hand.
 */
#include "handoff/bar_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "make/make_session.h"
#include "make/reference_make.h"

namespace zrk {
namespace {

using test::add_note;
using test::MakeSession;

struct Entry {
    int start;
    int length;
    int pitch;
    bool operator==(const Entry&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Entry.
// A failed comparison then prints (30,3,50) instead of raw bytes.
void PrintTo(const Entry& e, std::ostream* os) {
    *os << "(" << e.start << "," << e.length << "," << e.pitch << ")";
}

// The entries of a note list up to its first empty one.
std::vector<Entry> entries_of(const Session& s, int track, int bar) {
    const NoteArray& notes = track == 0 ? s.A : s.B;
    std::vector<Entry> out;
    // Entries count from 1, and a start of 0 ends the list whatever the other fields hold.
    for (int k = 1; k <= kNoteEntries && notes(bar, k, 0) != 0; ++k) {
        out.push_back({notes(bar, k, 0), notes(bar, k, 1), notes(bar, k, 2)});
    }
    return out;
}

// Every marked cell of the table, (step, pitch), and the count of every step.
std::vector<std::pair<int, int>> marked_cells(const Session& s) {
    std::vector<std::pair<int, int>> out;
    for (int step = 0; step < kBarTableSteps; ++step) {
        // Column 0 is skipped because it holds the count. With steps outside and pitches inside,
        // the cells come out sorted by step and then pitch, the order the expected lists are
        // written in.
        for (int p = 1; p < kBarTablePitches; ++p) {
            if (s.MAT.get(step, p) != 0) out.emplace_back(step, p);
        }
    }
    return out;
}
std::vector<int> counts(const Session& s) {
    std::vector<int> out;
    for (int step = 0; step < kBarTableSteps; ++step) out.push_back(s.MAT.get(step, 0));
    return out;
}
bool table_is_empty(const Session& s) {
    // Starts at column 0, so a count left without any mark also makes the table non-empty.
    for (int p = 0; p < kBarTablePitches; ++p) {
        for (int step = 0; step < kBarTableSteps; ++step) {
            if (s.MAT.get(step, p) != 0) return false;
        }
    }
    return true;
}

class BarTableTest : public ::testing::Test {
protected:
    BarTableTest() {
        s.BAR = 5;
        s.TRK = 0;
    }
    // Builds the table of the current bar and track and commits it back.
    std::vector<Entry> round_trip() {
        BuildBarTable(s);
        CommitBarTable(s);
        return entries_of(s, s.TRK, s.BAR);
    }

    // Must be declared before s, which refers into it: members are initialized in declaration
    // order.
    MakeSession t;
    Session& s = t.s;
};

TEST_F(BarTableTest, EmptyListGivesEmptyTableAndEmptyTableEmptiesTheList) {
    // A table left over from another bar must not survive the build.
    s.MAT.set(3, 10, 1);
    s.MAT.set(3, 0, 1);
    BuildBarTable(s);
    EXPECT_TRUE(table_is_empty(s));

    // Leftovers behind the list's end are cleared by the commit as well.
    s.A(5, 1, 0) = 0;
    s.A(5, 1, 1) = 7;
    s.A(5, 2, 0) = 9;
    s.A(5, 32, 2) = 44;
    CommitBarTable(s);
    // Checks the slots directly, since entries_of would stop at entry 1 and hide anything left
    // behind it.
    for (int k = 1; k <= kNoteEntries; ++k) {
        for (int f = 0; f < kNoteFields; ++f) EXPECT_EQ(s.A(5, k, f), 0) << k << "," << f;
    }
}

TEST_F(BarTableTest, MarksEachStepOfAnEntryAndCountsThem) {
    add_note(s, 0, 5, 3, 4, 20);
    add_note(s, 0, 5, 4, 1, 27);
    BuildBarTable(s);
    // Start 3 with length 4 covers steps 3 to 6. The second note shares step 4, which therefore
    // counts 2.
    const std::vector<std::pair<int, int>> want{{3, 20}, {4, 20}, {4, 27}, {5, 20}, {6, 20}};
    EXPECT_EQ(marked_cells(s), want);
    std::vector<int> want_counts(kBarTableSteps, 0);
    want_counts[3] = 1;
    want_counts[4] = 2;
    want_counts[5] = 1;
    want_counts[6] = 1;
    EXPECT_EQ(counts(s), want_counts);
}

// The three notes lie on the same steps and differ only in pitch, so finding pitch 11 alone proves
// that both TRK and BAR chose the list.
TEST_F(BarTableTest, ReadsTheListOfTheCurrentBarAndTrack) {
    add_note(s, 0, 5, 1, 2, 10);
    add_note(s, 1, 5, 1, 2, 11);
    add_note(s, 1, 6, 1, 2, 12);
    s.TRK = 1;
    BuildBarTable(s);
    EXPECT_EQ(marked_cells(s), (std::vector<std::pair<int, int>>{{1, 11}, {2, 11}}));
}

TEST_F(BarTableTest, EntryOfLengthZeroOrLessStillMarksItsStartStep) {
    add_note(s, 0, 5, 7, 0, 30);
    add_note(s, 0, 5, 12, -3, 31);
    BuildBarTable(s);
    EXPECT_EQ(marked_cells(s), (std::vector<std::pair<int, int>>{{7, 30}, {12, 31}}));
    // The build inside round_trip clears the table first, so the build above does not double the
    // counts. Lengths 0 and -3 both come back as 1.
    EXPECT_EQ(round_trip(), (std::vector<Entry>{{7, 1, 30}, {12, 1, 31}}));
}

TEST_F(BarTableTest, NoteRunningPastTheBarIsCutAtItsEnd) {
    add_note(s, 0, 5, 30, 10, 50);
    BuildBarTable(s);
    EXPECT_EQ(marked_cells(s), (std::vector<std::pair<int, int>>{{30, 50}, {31, 50}, {32, 50}}));
    // Uncut, the note would cover steps 30 to 39. The bar ends at 32, which leaves 3 steps.
    EXPECT_EQ(round_trip(), (std::vector<Entry>{{30, 3, 50}}));
}

TEST_F(BarTableTest, EntriesAfterTheFirstEmptyOneAreIgnored) {
    add_note(s, 0, 5, 1, 4, 10);
    s.A(5, 3, 0) = 9;  // entry 2 is empty, entry 3 holds a note
    s.A(5, 3, 1) = 4;
    s.A(5, 3, 2) = 11;
    BuildBarTable(s);
    EXPECT_EQ(marked_cells(s).size(), 4u);
    EXPECT_EQ(round_trip(), (std::vector<Entry>{{1, 4, 10}}));
}

// The table keeps no border between notes: steps 1 to 8 and 9 to 16 form a single run of 16.
TEST_F(BarTableTest, TouchingNotesOfOnePitchComeBackAsOne) {
    add_note(s, 0, 5, 1, 8, 40);
    add_note(s, 0, 5, 9, 8, 40);
    EXPECT_EQ(round_trip(), (std::vector<Entry>{{1, 16, 40}}));
    EXPECT_TRUE(table_is_empty(s));
}

TEST_F(BarTableTest, CommitOrdersByStartStepThenRisingPitch) {
    // Entered highest first and a later note first, to show the order comes
    // from the table and not from the list.
    add_note(s, 0, 5, 9, 3, 5);
    add_note(s, 0, 5, 1, 8, 32);
    add_note(s, 0, 5, 1, 2, 20);
    add_note(s, 0, 5, 1, 4, 27);
    EXPECT_EQ(round_trip(), (std::vector<Entry>{{1, 2, 20}, {1, 4, 27}, {1, 8, 32}, {9, 3, 5}}));
    EXPECT_TRUE(table_is_empty(s));
}

TEST_F(BarTableTest, LowestAndHighestPitchAndLastStep) {
    add_note(s, 0, 5, 32, 1, 72);
    add_note(s, 0, 5, 1, 32, 1);
    s.NUME(5) = 4;
    EXPECT_EQ(round_trip(), (std::vector<Entry>{{1, 32, 1}, {32, 1, 72}}));
    // Five beats stretch the bar to 40 steps, so a note from 33 with length 8 ends exactly on the
    // last one.
    s.NUME(5) = 5;
    // Drops the entries the first round trip committed, so the new note is the only one in the
    // list.
    s.A.clear();
    add_note(s, 0, 5, 33, 8, 72);
    EXPECT_EQ(round_trip(), (std::vector<Entry>{{33, 8, 72}}));
}

TEST_F(BarTableTest, OverlappingNotesOfOnePitchCountTwiceAndCommitFinishes) {
    add_note(s, 0, 5, 1, 8, 40);
    add_note(s, 0, 5, 5, 8, 40);
    BuildBarTable(s);
    // Steps 5 to 8 are covered by both notes. The mark stays 1 while the count rises to 2, and the
    // commit takes away one count per cleared mark.
    EXPECT_EQ(s.MAT.get(6, 40), 1);
    EXPECT_EQ(s.MAT.get(6, 0), 2);
    CommitBarTable(s);
    EXPECT_EQ(entries_of(s, 0, 5), (std::vector<Entry>{{1, 12, 40}}));
    // The steps counted twice keep one count with no pitch behind it.
    EXPECT_EQ(s.MAT.get(5, 0), 1);
    EXPECT_EQ(s.MAT.get(8, 0), 1);
    EXPECT_EQ(s.MAT.get(9, 0), 0);
}

TEST_F(BarTableTest, CellsBeyondTheBarAreNotCommitted) {
    s.NUME(5) = 2;  // 16 steps
    s.MAT.set(3, 9, 1);
    s.MAT.set(3, 0, 1);
    s.MAT.set(16, 9, 1);
    s.MAT.set(16, 0, 1);
    s.MAT.set(17, 9, 1);
    s.MAT.set(17, 0, 1);
    CommitBarTable(s);
    EXPECT_EQ(entries_of(s, 0, 5), (std::vector<Entry>{{3, 1, 9}, {16, 1, 9}}));
    EXPECT_EQ(s.MAT.get(17, 9), 1);
}

// Step n carries pitch n, so no two neighbouring steps join into a run and 40 entries of length 1
// are waiting. The bar is long enough for all of them, which leaves the list's size as the only
// limit.
TEST_F(BarTableTest, CommitStopsAfterThirtyTwoEntries) {
    s.NUME(5) = 5;
    for (int step = 1; step <= 40; ++step) {
        s.MAT.set(step, step, 1);
        s.MAT.set(step, 0, 1);
    }
    CommitBarTable(s);
    const auto entries = entries_of(s, 0, 5);
    ASSERT_EQ(entries.size(), 32u);
    EXPECT_EQ(entries.front(), (Entry{1, 1, 1}));
    EXPECT_EQ(entries.back(), (Entry{32, 1, 32}));
    // The runs that found no entry stay in the table.
    EXPECT_EQ(s.MAT.get(33, 33), 1);
    EXPECT_EQ(s.MAT.get(40, 40), 1);
}

// Entries and bar lengths outside the table's bounds: the build keeps to the
// cells inside it and never fails, and the commit of what it built finishes.
struct OutOfBoundsCase {
    const char* what;
    int beats;
    Entry entry;
    // Cells expected from the entry alone; the test adds the cell of its own extra note.
    std::vector<std::pair<int, int>> marked;
};

class BarTableBoundsTest : public BarTableTest,
                           public ::testing::WithParamInterface<OutOfBoundsCase> {};

TEST_P(BarTableBoundsTest, StaysInsideTheTable) {
    const OutOfBoundsCase& c = GetParam();
    s.NUME(5) = static_cast<std::int16_t>(c.beats);
    add_note(s, 0, 5, c.entry.start, c.entry.length, c.entry.pitch);
    add_note(s, 0, 5, 2, 1, 60);  // a note within bounds after it is still laid down
    ASSERT_NO_THROW(BuildBarTable(s));
    auto want = c.marked;
    want.emplace_back(2, 60);
    // The extra cell (2, 60) belongs before a cell such as (38, 10), and marked_cells returns them
    // in that order.
    std::sort(want.begin(), want.end());
    EXPECT_EQ(marked_cells(s), want);
    for (int step = 0; step < kBarTableSteps; ++step) {
        int marked = 0;
        // Marks and counts can be compared this way because the two notes never share a cell.
        for (int p = 1; p < kBarTablePitches; ++p) marked += s.MAT.get(step, p);
        EXPECT_EQ(s.MAT.get(step, 0), marked) << "count of step " << step;
    }
    EXPECT_NO_THROW(CommitBarTable(s));
}

// Start -2 with length 5 covers -2 to 2, of which only 1 and 2 are marked. Six beats would reach
// past step 40, where the table's marks end. A bar of no or negative length still gets the start
// step. The 32767 cases give sums that no longer fit in 16 bits.
INSTANTIATE_TEST_SUITE_P(
    Entries, BarTableBoundsTest,
    ::testing::Values(
        OutOfBoundsCase{"start beyond the table", 5, {41, 4, 10}, {}},
        OutOfBoundsCase{"start at the top of the range", 5, {32767, 32767, 10}, {}},
        OutOfBoundsCase{"negative start runs into the bar", 4, {-2, 5, 10}, {{1, 10}, {2, 10}}},
        OutOfBoundsCase{"most negative start", 4, {-32768, 32767, 10}, {}},
        OutOfBoundsCase{"pitch 0", 4, {1, 3, 0}, {}},
        OutOfBoundsCase{"pitch 73", 4, {1, 3, 73}, {}},
        OutOfBoundsCase{"negative pitch", 4, {1, 3, -1}, {}},
        OutOfBoundsCase{"bar of 6 beats", 6, {38, 10, 10}, {{38, 10}, {39, 10}, {40, 10}}},
        OutOfBoundsCase{"bar of the largest length", 32767, {39, 32767, 10}, {{39, 10}, {40, 10}}},
        OutOfBoundsCase{"bar of no beats", 0, {1, 8, 10}, {{1, 10}}},
        OutOfBoundsCase{"bar of negative length", -3, {4, 8, 10}, {{4, 10}}}),
    [](const auto& info) {
        // GoogleTest accepts only letters, digits and underscores in these names, and they must
        // differ, so two descriptions may not become equal once their other characters are
        // replaced.
        std::string name = info.param.what;
        for (char& c : name) {
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        }
        return name;
    });

TEST_F(BarTableTest, BarWithoutNoteListLeavesTheTableEmpty) {
    for (const int bar : {-1, kMaxBars + 1}) {
        s.BAR = static_cast<std::int16_t>(bar);
        // Left in place to show that the build clears the table even when the bar has no list to
        // read.
        s.MAT.set(1, 1, 1);
        ASSERT_NO_THROW(BuildBarTable(s));
        EXPECT_TRUE(table_is_empty(s));
        s.MAT.set(1, 1, 1);
        s.MAT.set(1, 0, 1);
        ASSERT_NO_THROW(CommitBarTable(s));
    }
}

// The table in memory, byte by byte.
std::vector<std::uint8_t> table_bytes(Session& s) {
    // Reads raw memory, two bytes per cell, so a stray value in either byte of a cell shows up in
    // a comparison.
    const std::uint8_t* cells = s.machine.memory().data() + BarTable::cell_address(0, 0);
    return {cells, cells + 2 * kBarTableSteps * kBarTablePitches};
}

// The build lays down, cell for cell, what marking one step at a time lays
// down, over tables left full of other bytes and lists of every kind; and
// the marks it hands back say what the table holds.
TEST(BarTableEquivalence, BuildMatchesTheStepByStepBuild) {
    // The fixed seed makes a failing round repeat, and the trace names its number.
    std::mt19937 random(20240611);
    MakeSession fast;
    MakeSession plain;
    for (int round = 0; round < 4000; ++round) {
        SCOPED_TRACE(round);
        // Every 50th round takes a bar just outside the valid range: -1 in rounds 0 and 100,
        // kMaxBars + 1 in rounds 50 and 150.
        const int bar = round % 50 == 0 ? (round % 100 == 0 ? -1 : kMaxBars + 1)
                                        : std::uniform_int_distribution<int>(0, kMaxBars)(random);
        const int track = round % 2;
        const std::int16_t beats = test::random_beats(random);
        const bool chords = round % 3 == 0;
        for (Session* s : {&fast.s, &plain.s}) {
            s->BAR = static_cast<std::int16_t>(bar);
            s->TRK = static_cast<std::int16_t>(track);
        }
        if (bar >= 0 && bar <= kMaxBars) {
            // The copy has to be taken before the first list is drawn, so that both sessions get
            // the same notes while the main generator moves on only once.
            std::mt19937 same = random;
            test::random_note_list(random, fast.s, track, bar, chords);
            test::random_note_list(same, plain.s, track, bar, chords);
            fast.s.NUME(bar) = beats;
            plain.s.NUME(bar) = beats;
        }
        // Whatever the table held before.
        std::uint8_t* cells = fast.m.memory().data() + BarTable::cell_address(0, 0);
        // Only the fast session's table is scrambled. The plain one still holds the previous
        // round's result, so equality requires both builds to overwrite old contents.
        for (std::size_t i = 0; i < 2u * kBarTableSteps * kBarTablePitches; ++i) {
            cells[i] = static_cast<std::uint8_t>(random());
        }
        BarTableMarks marks;
        BuildBarTable(fast.s, marks);
        test::reference_build_bar_table(plain.s);
        ASSERT_EQ(table_bytes(fast.s), table_bytes(plain.s));
        for (int step = 1; step <= kStepsPerBar; ++step) {
            const auto at = static_cast<std::size_t>(step);
            // 0 stands for a step with no pitch, as pitches start at 1. Going upwards, the first
            // hit is the lowest and the last one the highest.
            int highest = 0;
            int lowest = 0;
            for (int p = 1; p <= kPitches; ++p) {
                if (plain.s.MAT.get(step, p) == 0) continue;
                if (lowest == 0) lowest = p;
                highest = p;
            }
            ASSERT_EQ(marks.count[at], plain.s.MAT.get(step, 0)) << "step " << step;
            ASSERT_EQ(marks.highest[at], highest) << "step " << step;
            ASSERT_EQ(marks.lowest[at], lowest) << "step " << step;
        }
        // The overload without marks must give the same bytes, here over a table that already
        // holds this very list, so counts may not add up across builds.
        BuildBarTable(fast.s);
        ASSERT_EQ(table_bytes(fast.s), table_bytes(plain.s));
    }
}

}  // namespace
}  // namespace zrk
