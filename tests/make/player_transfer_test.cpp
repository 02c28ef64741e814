/*
 * Runs TransferBarToPlayer on a scratch machine with a player installed in memory, then reads back
 * what reached the helper's cells and the bar's record in the player's buffer. A record holds four
 * bytes of tempo text, two bytes left alone, and then a pair of step bytes, track 0 and track 1,
 * for each step. The fixture floods the buffer with one marker value, so the tests can check bytes
 * that must stay unwritten as well as those that must change.
 */
#include "make/player_transfer.h"

#include <gtest/gtest.h>

#include <string>

#include "make/make_session.h"
#include "score/mdc_format.h"

namespace zrk {
namespace {

using test::add_note;
using test::MakeSession;

constexpr std::uint16_t kBufferSegment = 0x3000;
constexpr std::uint16_t kBufferOffset = 0x0100;  // bar 1's record
// Differs from the rest byte 'R', the end mark 0, the line end 13 and 10, and the characters of
// the expected tempo texts.
constexpr std::uint8_t kUntouched = 0x5A;

class PlayerTransferTest : public ::testing::Test {
protected:
    PlayerTransferTest() {
        t.m.player().install({kBufferSegment, kBufferOffset, 0x2F00});
        // BASE has to name the segment the player was installed with, or the two would work on
        // different memory.
        s.BASE = kBufferSegment;
        s.LAST = 12;
        // Every byte of the buffer starts marked, so that a byte this system
        // or the player wrote shows.
        for (int bar = 1; bar <= kMaxBars + 1; ++bar) {
            for (int i = 0; i < kPlayerRecordBytes; ++i) poke_record(bar, i, kUntouched);
        }
    }

    // Bars count from 1, so bar 3 begins two records past the buffer's offset.
    SegOff record_byte(int bar, int i) const {
        return SegOff{kBufferSegment, static_cast<std::uint16_t>(
                                          kBufferOffset + (bar - 1) * kPlayerRecordBytes + i)};
    }
    std::uint8_t record(int bar, int i) const { return t.m.Peek(record_byte(bar, i)); }
    void poke_record(int bar, int i, std::uint8_t value) { t.m.Poke(record_byte(bar, i), value); }
    std::string tempo_text(int bar) const {
        std::string out;
        for (int i = 0; i < 4; ++i) out += static_cast<char>(record(bar, i));
        return out;
    }
    std::uint8_t cell(std::uint16_t offset) { return t.m.helper().peek(offset); }

    MakeSession t;
    // Declared after t because members are initialized in that order and this one refers into t.
    Session& s = t.s;
};

TEST_F(PlayerTransferTest, WritesTheCellsAndTheRecordOfTheBar) {
    s.BAR = 3;
    s.TRK = 1;
    s.SP = 1;
    s.NUME(3) = 4;
    s.TEMPO(Session::tempo_index(3, 1)) = 120;
    // A segment held as a real is rounded, not cut.
    s.BASE = static_cast<float>(kBufferSegment) - 0.4f;
    // The first two notes form a chord on steps 1 and 2, so the chord side decides between pitches
    // 20 and 32. The third sits on the bar's last step, and the track 1 note covers steps 2 to 4.
    add_note(s, 0, 3, 1, 2, 20);
    add_note(s, 0, 3, 1, 2, 32);
    add_note(s, 0, 3, 32, 1, 72);
    add_note(s, 1, 3, 2, 3, 13);
    TransferBarToPlayer(s);

    EXPECT_EQ(cell(helper::kCellChordSide), 1);
    EXPECT_EQ(cell(helper::kCellStepCount), 32);
    const SegOff table = BarTable::address();
    EXPECT_EQ(word_from_bytes(cell(0xB6), cell(0xB7)), table.segment);
    EXPECT_EQ(word_from_bytes(cell(0xB8), cell(0xB9)), table.offset);
    EXPECT_EQ(cell(helper::kCellTransferBar), 3);
    EXPECT_FLOAT_EQ(s.BFADO, kBufferOffset);
    EXPECT_FLOAT_EQ(s.BFADR, kBufferOffset + 2 * kPlayerRecordBytes);

    EXPECT_EQ(tempo_text(3), "T120");
    EXPECT_EQ(record(3, 4), kUntouched);
    EXPECT_EQ(record(3, 5), kUntouched);
    // The player took both tables over: track 0 into the even step bytes,
    // track 1 into the odd ones, the lowest note of a chord for SP 1.
    const std::string step_area = [&] {
        std::string out;
        for (int i = 6; i < 6 + 64; ++i) out += static_cast<char>(record(3, i));
        return out;
    }();
    std::string want;
    for (int step = 1; step <= 32; ++step) {
        // Step 1 gives pitch 20 and a rest, step 2 gives 20 and 13, steps 3 and 4 a rest and 13,
        // and step 32 gives 72 and a rest.
        want += step <= 2 ? mdc::step_byte(20) : step == 32 ? mdc::step_byte(72) : 'R';
        want += step >= 2 && step <= 4 ? mdc::step_byte(13) : 'R';
    }
    EXPECT_EQ(step_area, want);
    // Four beats take 16 bytes each from byte 6, so the line end falls at 6 + 64 = 70.
    EXPECT_EQ(record(3, 70), 13);
    EXPECT_EQ(record(3, 71), 10);
    EXPECT_EQ(record(3, 72), kUntouched);
    // LAST is 12: record 13 begins with no step.
    EXPECT_EQ(record(13, 6), 0);
    EXPECT_EQ(record(13, 7), kUntouched);

    EXPECT_EQ(s.TRK, 1);
    // The table is left holding track 1 of the bar.
    EXPECT_EQ(s.MAT.get(3, 13), 1);
    // Track 0's mark must be gone, or its notes would sound in track 1.
    EXPECT_EQ(s.MAT.get(1, 20), 0);
}

// Both starting values are needed: a transfer that left TRK at the last track it handled would
// pass with 1 alone.
TEST_F(PlayerTransferTest, TrackKeepsItsValue) {
    for (const int track : {0, 1}) {
        s.BAR = 1;
        s.TRK = static_cast<std::int16_t>(track);
        TransferBarToPlayer(s);
        EXPECT_EQ(s.TRK, track);
    }
}

TEST_F(PlayerTransferTest, TempoTextOfTheFirstStep) {
    const struct {
        // The text is exactly four characters: short values are padded with blanks, long ones lose
        // their last digits, and a missing or negative tempo gives the filler text.
        std::vector<std::pair<int, int>> marks;  // step, value
        const char* text;
    } cases[] = {
        {{}, ";%M0"},
        {{{1, 120}}, "T120"},
        {{{1, 90}}, "T90 "},
        {{{1, 5}}, "T5  "},
        {{{1, 1234}}, "T123"},
        {{{1, 32767}}, "T327"},
        {{{1, -100}}, ";%M0"},
        // Only the first step of the bar counts.
        {{{2, 100}, {40, 100}}, ";%M0"},
    };
    s.BAR = 2;
    // A tempo in force from an earlier bar does not carry into this record.
    s.TEMPO(Session::tempo_index(1, 1)) = 120;
    for (const auto& c : cases) {
        // The cases share one session, so marks of the case before are cleared first.
        for (int step = 1; step <= kStepsPerBar; ++step) s.TEMPO(Session::tempo_index(2, step)) = 0;
        for (const auto& [step, value] : c.marks) {
            s.TEMPO(Session::tempo_index(2, step)) = static_cast<std::int16_t>(value);
        }
        TransferBarToPlayer(s);
        EXPECT_EQ(tempo_text(2), c.text);
    }
}

TEST_F(PlayerTransferTest, LineEndAfterTheStepsOfAShortBar) {
    for (int beats = 0; beats <= 5; ++beats) {
        SCOPED_TRACE(beats);
        // Each length gets a bar of its own, whose record still holds only the marker.
        const int bar = 1 + beats;
        s.BAR = static_cast<std::int16_t>(bar);
        s.NUME(bar) = static_cast<std::int16_t>(beats);
        TransferBarToPlayer(s);
        const int end = 6 + 16 * beats;
        for (int i = 6; i < kPlayerRecordBytes; ++i) {
            const std::uint8_t b = record(bar, i);
            // Three beats put the line end at bytes 54 and 55; five beats fill all 40 steps and
            // get none.
            if (beats < 5 && i == end) {
                EXPECT_EQ(b, 13) << i;
            } else if (beats < 5 && i == end + 1) {
                EXPECT_EQ(b, 10) << i;
            } else if (i < end) {
                EXPECT_EQ(b, 'R') << i;  // the player's step bytes
            } else {
                EXPECT_EQ(b, kUntouched) << i;
            }
        }
    }
}

TEST_F(PlayerTransferTest, NegativeBarLengthWritesNoLineEnd) {
    s.BAR = 2;
    s.NUME(2) = -1;
    TransferBarToPlayer(s);
    // 6 + 16 x (-1) from record 2 would be offsets 78 and 79 of record 1.
    for (int i = 0; i < kPlayerRecordBytes; ++i) EXPECT_EQ(record(1, i), kUntouched) << i;
    // Other bytes of the bar's own record may change, so only the line end values are ruled out
    // here.
    for (int i = 0; i < kPlayerRecordBytes; ++i) {
        EXPECT_NE(record(2, i), 13) << i;
        EXPECT_NE(record(2, i), 10) << i;
    }
}

TEST_F(PlayerTransferTest, EndMarkAfterTheLastBarOnlyWhenThereIsRoom) {
    const struct {
        int last;
        int marked_record;  // 0: none
    } cases[] = {{12, 13}, {0, 1}, {128, 129}, {129, 0}, {130, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.last);
        // The case before may have left its end mark, so the watched bytes are marked afresh.
        for (const int bar : {1, 13, 129, 130, 131}) poke_record(bar, 6, kUntouched);
        s.LAST = static_cast<std::int16_t>(c.last);
        // Bar 5 is not among the watched records, so its own step bytes cannot be mistaken for an
        // end mark.
        s.BAR = 5;
        TransferBarToPlayer(s);
        for (const int bar : {1, 13, 129, 130, 131}) {
            EXPECT_EQ(record(bar, 6), bar == c.marked_record ? 0 : kUntouched) << "record " << bar;
        }
    }
}

TEST_F(PlayerTransferTest, BarWithoutRecordIsNotTransferred) {
    for (const int bar : {0, -1, kMaxBars + 1}) {
        s.BAR = static_cast<std::int16_t>(bar);
        ASSERT_NO_THROW(TransferBarToPlayer(s));
        EXPECT_EQ(record(1, 0), kUntouched);
        // LAST is 12, so even the end mark in record 13 must be left out.
        EXPECT_EQ(record(13, 6), kUntouched);
    }
}

}  // namespace
}  // namespace zrk
