/*
 * Pins down the conversions the other music code builds on: pitch index to MIDI note, name and
 * frequency, step byte back to pitch, and tempo marks to the time each step starts.
 */
#include "music/musical_reading.h"

#include <gtest/gtest.h>

#include "make/mdc_format.h"

namespace zrk::music {
namespace {

TEST(MusicalReading, PitchIndexesSoundAsMidiNotesWithMiddleCAt25) {
    EXPECT_EQ(midi_note_of_pitch(25), 60);
    EXPECT_EQ(note_name(midi_note_of_pitch(25)), "C4");
    EXPECT_EQ(note_name(midi_note_of_pitch(1)), "C2");
    EXPECT_EQ(note_name(midi_note_of_pitch(72)), "B7");
    EXPECT_EQ(note_name(61), "C#4");
    EXPECT_EQ(midi_note_of_pitch(25, -12), 48);
    // MIDI note 69 is the A at 440 Hz; note 60 lies nine semitones lower, 440 / 2^(9/12) =
    // 261.6256.
    EXPECT_NEAR(frequency_hz(69), 440.0, 1e-9);
    EXPECT_NEAR(frequency_hz(midi_note_of_pitch(25)), 261.6256, 1e-3);
}

TEST(MusicalReading, StepBytesReadBackToTheirPitchAndNothingElseNamesOne) {
    for (int pitch = 1; pitch <= 72; ++pitch) {
        EXPECT_EQ(pitch_of_step_byte(static_cast<std::uint8_t>(mdc::step_byte(pitch))), pitch);
    }
    int named = 0;
    for (int byte = 0; byte < 256; ++byte) named += pitch_of_step_byte(static_cast<std::uint8_t>(byte)) != 0;
    // The loop above found 72 different pitches, hence 72 different bytes; a total of 72 therefore
    // leaves no other byte that names a pitch.
    EXPECT_EQ(named, 72);
    EXPECT_EQ(pitch_of_step_byte('R'), 0);
}

TEST(MusicalReading, TempoIs120UntilTheFirstMarkAboveZeroAndHoldsUntilTheNext) {
    // Eight steps: no mark, a mark of 0, 60 from step 2, a negative mark, 240 from step 6.
    const std::vector<int> marks = {0, 0, 60, 0, -5, 0, 240, 0};
    EXPECT_EQ(tempo_in_force(marks), (std::vector<int>{120, 120, 60, 60, 60, 60, 240, 240}));
    const std::vector<double> start = step_start_seconds(marks);
    // One entry more than there are steps: the last is the time at which the final step ends.
    ASSERT_EQ(start.size(), marks.size() + 1);
    // A step at 120 beats a minute is 1/16 s, at 60 1/8 s, at 240 1/32 s.
    EXPECT_NEAR(start[2], 2.0 / 16, 1e-12);
    // Two steps at 120 and four at 60, as the -5 changes nothing: 0.125 + 0.5 = 0.625 s.
    EXPECT_NEAR(start[6], 2.0 / 16 + 4.0 / 8, 1e-12);
    EXPECT_NEAR(start[8], 2.0 / 16 + 4.0 / 8 + 2.0 / 32, 1e-12);
}

}  // namespace
}  // namespace zrk::music
