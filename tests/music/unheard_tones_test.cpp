// Tones a transposition takes out of hearing, or past what a sample rate can
// carry, are named a voice and a note at a time, with where they start.
#include <gtest/gtest.h>

#include "music/performance.h"
#include "support/test_support.h"

namespace zrk::music {
namespace {

TEST(UnheardTones, EachNoteOutOfHearingIsNamedOnceAVoice) {
    Performance performance;
    performance.bar_start_s = {0, 2, 4, 6};
    // Voice 1: A4, then MIDI 2 twice from bar 2; voice 2: MIDI 137 (22,351
    // Hz) in bar 3 and C8 (4,186 Hz) in bar 1.
    performance.voices[0] = {{0, 1, 69}, {2.5, 3, 2}, {3, 3.5, 2}};
    performance.voices[1] = {{0, 1, 108}, {4, 5, 137}};
    performance.length_s = 6;
    EXPECT_EQ(unheard_tones(performance, 44'100),
              (std::vector<std::string>{
                  "voice 1: D-1 (MIDI 2, 9.2 Hz) is below hearing, 2 times from bar 2",
                  "voice 2: F10 (MIDI 137, 22351 Hz) is above hearing, 1 time from bar 3"}));
    EXPECT_EQ(unheard_tones(performance, 8'000).size(), 3U);
    EXPECT_EQ(unheard_tones(performance, 8'000)[1],
              "voice 2: C8 (MIDI 108, 4186 Hz) is above half the sample rate of 8000, which "
              "cannot carry it, 1 time from bar 1");
}

TEST(UnheardTones, RenderNamesTheNotesATranspositionTakesOutOfHearing) {
    test::TempDir dir;
    const test::RunResult low =
        test::run_program({ZRKFILE_BIN, "render", test::fixture("TWINKLE.ZRK"), "-o",
                           dir.file("low.wav"), "--transpose", "-48"},
                          dir.path());
    EXPECT_EQ(low.status, 0) << low.err;
    EXPECT_NE(low.err.find("TWINKLE.ZRK: voice 2: C-1 (MIDI 0, 8.2 Hz) is below hearing, 80 "
                           "times from bar 1\n"),
              std::string::npos)
        << low.err;
    const test::RunResult plain = test::run_program(
        {ZRKFILE_BIN, "render", test::fixture("TWINKLE.ZRK"), "-o", dir.file("plain.wav")},
        dir.path());
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(plain.err, "");
}

}  // namespace
}  // namespace zrk::music
