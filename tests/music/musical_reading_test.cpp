/*
 * Checks how stored values are read as music: pitch indexes as MIDI notes, names and frequencies,
 * step bytes as pitches, tempo marks as times, and typed bar ranges as bars of a piece. The timing
 * tests rest on step_start_seconds, which turns one mark per step into start times; a cut-out part
 * of a stream is compared with the whole through it. A bar range is first parsed by itself and
 * then resolved against the number of bars.
 */
#include "music/musical_reading.h"

#include <gtest/gtest.h>

#include "music/step_stream_builders.h"
#include "score/mdc_format.h"

namespace zrk::music {
namespace {

// A note is 35 + pitch + transposition, so pitches 1 to 72 give 36 to 107, C2 to B7.
TEST(MusicalReading, PitchIndexesSoundAsMidiNotesWithMiddleCAt25) {
    EXPECT_EQ(midi_note_of_pitch(25), 60);
    EXPECT_EQ(note_name(midi_note_of_pitch(25)), "C4");
    EXPECT_EQ(note_name(midi_note_of_pitch(1)), "C2");
    EXPECT_EQ(note_name(midi_note_of_pitch(72)), "B7");
    EXPECT_EQ(note_name(61), "C#4");
    EXPECT_EQ(midi_note_of_pitch(25, -12), 48);
    EXPECT_NEAR(frequency_hz(69), 440.0, 1e-9);
    EXPECT_NEAR(frequency_hz(midi_note_of_pitch(25)), 261.6256, 1e-3);
}

TEST(MusicalReading, StepBytesReadBackToTheirPitchAndNothingElseNamesOne) {
    for (int pitch = 1; pitch <= 72; ++pitch) {
        EXPECT_EQ(pitch_of_step_byte(static_cast<std::uint8_t>(mdc::step_byte(pitch))), pitch);
    }
    // Together with the loop above, a count of exactly 72 shows that each pitch has a byte of its
    // own and that the other bytes give 0.
    int named = 0;
    for (int byte = 0; byte < 256; ++byte)
        named += pitch_of_step_byte(static_cast<std::uint8_t>(byte)) != 0;
    EXPECT_EQ(named, 72);
    EXPECT_EQ(pitch_of_step_byte('R'), 0);
}

TEST(MusicalReading, TempoIs120UntilTheFirstMarkAboveZeroAndHoldsUntilTheNext) {
    // Eight steps: no mark, a mark of 0, 60 from step 2, a negative mark, 240 from step 6.
    const std::vector<int> marks = {0, 0, 60, 0, -5, 0, 240, 0};
    // A mark of 0 or below changes nothing: the -5 at step 4 leaves 60 in force.
    EXPECT_EQ(tempo_in_force(marks), (std::vector<int>{120, 120, 60, 60, 60, 60, 240, 240}));
    const std::vector<double> start = step_start_seconds(marks);
    // The extra element is the time at which the last step ends.
    ASSERT_EQ(start.size(), marks.size() + 1);
    // A step at 120 beats a minute is 1/16 s, at 60 1/8 s, at 240 1/32 s.
    EXPECT_NEAR(start[2], 2.0 / 16, 1e-12);
    // Two steps at 120 and four at 60: 0.125 + 0.5 seconds.
    EXPECT_NEAR(start[6], 2.0 / 16 + 4.0 / 8, 1e-12);
    EXPECT_NEAR(start[8], 2.0 / 16 + 4.0 / 8 + 2.0 / 32, 1e-12);
}

TEST(MusicalReading, SomeBarsOfAStreamSoundAsTheyDoInTheWhole) {
    using test::bar_of;
    using test::voice;
    // Bar 1 at 90, a tempo line after bar 2's last pair (taking effect with
    // bar 3), bar 3 of 3 beats with a change inside it.
    const StepStream whole =
        test::stream_of(90, {bar_of(4, voice({{25, 32}}), voice({{0, 32}})),
                             bar_of(4, voice({{27, 32}}), voice({{0, 32}}), {{32, 150}}),
                             bar_of(3, voice({{29, 24}}), voice({{0, 24}}), {{8, 60}}),
                             bar_of(2, voice({{30, 16}}), voice({{0, 16}}))});
    const std::vector<double> whole_start = step_start_seconds(tempo_marks_of_stream(whole));
    // The bars begin at steps 0, 32, 64 and 88; the lookup of last + 1 below also needs the end,
    // 104, as a fifth element.
    const std::vector<int> first_step = bar_first_steps(whole);
    for (const auto& [first, last] :
         {std::pair{0, 3}, std::pair{1, 1}, std::pair{2, 3}, std::pair{3, 3}}) {
        // A part must open at the tempo in force where it is cut: bars 2 to 3, counted from 0,
        // start at the 150 written in the bar before, and bar 3 alone at the 60 set inside bar 2.
        const StepStream part = bars_of_stream(whole, first, last);
        ASSERT_EQ(part.bars.size(), static_cast<std::size_t>(last - first + 1));
        EXPECT_EQ(part.initial_beats, whole.bars[static_cast<std::size_t>(first)].beats);
        const std::vector<double> start = step_start_seconds(tempo_marks_of_stream(part));
        const auto from = static_cast<std::size_t>(first_step[static_cast<std::size_t>(first)]);
        const auto to = static_cast<std::size_t>(first_step[static_cast<std::size_t>(last) + 1]);
        ASSERT_EQ(start.size(), to - from + 1);
        for (std::size_t s = 0; s < start.size(); ++s) {
            // The part's clock starts at 0, so the time at which its first bar begins in the whole
            // is taken off.
            EXPECT_NEAR(start[s], whole_start[from + s] - whole_start[from], 1e-9)
                << "bars " << first << "-" << last << " step " << s;
        }
    }
}

TEST(MusicalReading, BarRangesAreReadAndCheckedAgainstThePiece) {
    struct Case {
        const char* text;
        bool read;
        // A last bar of 0 stands for the end of the piece. Only an open range such as 5- gives it;
        // a typed 0, as in 1-0, is refused.
        BarRange range;
    };
    for (const Case& c :
         {Case{"5-8", true, {5, 8}}, Case{"5", true, {5, 5}}, Case{"5-", true, {5, 0}},
          Case{"-8", true, {1, 8}}, Case{"8-5", false, {}}, Case{"0", false, {}},
          Case{"-", false, {}}, Case{"1-0", false, {}}, Case{"a-b", false, {}},
          Case{"1234567", false, {}}, Case{" 5", false, {}}}) {
        BarRange range;
        std::string error;
        EXPECT_EQ(parse_bar_range(c.text, range, error), c.read) << c.text;
        if (c.read) {
            EXPECT_EQ(range, c.range) << c.text;
        } else {
            EXPECT_FALSE(error.empty()) << c.text;
        }
    }
    // Starting at -1, which is no valid bar, shows that the call below sets both.
    int first = -1;
    int last = -1;
    std::string error;
    EXPECT_TRUE(resolve_bar_range({5, 0}, 12, first, last, error));
    // Typed bars count from 1 and resolved ones from 0, both ends included, so 5 to the end of 12
    // bars becomes 4 to 11.
    EXPECT_EQ(std::pair(first, last), std::pair(4, 11));
    EXPECT_FALSE(resolve_bar_range({5, 13}, 12, first, last, error));
    EXPECT_EQ(error, "bars 5-13: the piece has 12 bars");
    // A piece without bars has nothing to resolve, so even the widest range fails.
    EXPECT_FALSE(resolve_bar_range({1, 0}, 0, first, last, error));
}

}  // namespace
}  // namespace zrk::music
