/*
 * Plays short pieces through SDL's disk driver and compares the raw file it leaves with samples
 * rendered by a separate SquareSynth, so no sound card is needed. DiskAudio sets the process-wide
 * environment that selects the driver and its output file, so it has to exist before
 * play_performance is called and stay alive until samples() has read the file. The tests also
 * follow the progress and stop callbacks, and the result and message when no device can be opened.
 */
#include "music/playback.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "music/sound_measure.h"
#include "music/step_stream_builders.h"
#include "support/test_support.h"

namespace zrk::music {
namespace {

using test::bar_of;
using test::stream_of;
using test::voice;

// SDL's disk driver writes what it plays to a file, at the pace of a sound
// card, or as fast as it is fed when it is not to keep time.
class DiskAudio {
public:
    explicit DiskAudio(bool keep_time = false) {
        ::setenv("SDL_AUDIODRIVER", "disk", 1);
        ::setenv("SDL_DISKAUDIOFILE", dir_.file("out.raw").c_str(), 1);
        if (!keep_time) ::setenv("SDL_DISKAUDIODELAY", "0", 1);
    }
    ~DiskAudio() {
        ::unsetenv("SDL_AUDIODRIVER");
        ::unsetenv("SDL_DISKAUDIOFILE");
        ::unsetenv("SDL_DISKAUDIODELAY");
    }
    // Joins byte pairs with the low byte first: 0x34, 0x12 becomes 0x1234, and 0xFF, 0xFF becomes
    // -1. A last byte without a partner is dropped by the division.
    std::vector<std::int16_t> samples() const {
        const std::vector<std::uint8_t> bytes = zrk::test::read_bytes(dir_.file("out.raw"));
        std::vector<std::int16_t> out(bytes.size() / 2);
        for (std::size_t i = 0; i < out.size(); ++i) {
            out[i] = static_cast<std::int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
        }
        return out;
    }

private:
    zrk::test::TempDir dir_;
};

// Each bar has 2 beats of 8 steps. At 240 beats a minute a step is 1/32 s, so the 32 steps last
// the 1.0 s that the last progress report must show.
const StepStream kTwoBars = stream_of(240, {bar_of(2, voice({{25, 16}}), voice({{0, 8}, {37, 8}})),
                                            bar_of(2, voice({{34, 16}}), voice({{0, 16}}))});

TEST(Playback, PlaysTheSameSamplesAsTheRenderingAndShowsEachBar) {
    DiskAudio disk;
    const Performance performance = perform(kTwoBars, 0);
    std::vector<PlaybackProgress> shown;
    std::string why;
    const PlaybackEnd end = play_performance(
        performance, {}, [] { return false; },
        [&](const PlaybackProgress& p) { shown.push_back(p); }, why);
    ASSERT_EQ(end, PlaybackEnd::kFinished) << why;
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back().bar, 2);
    EXPECT_EQ(shown.back().bars, 2);
    EXPECT_DOUBLE_EQ(shown.back().time_s, 1.0);
    for (std::size_t i = 1; i < shown.size(); ++i) EXPECT_GE(shown[i].time_s, shown[i - 1].time_s);

    // The device may have played silence before the piece: the piece starts
    // at its first sound, one frame after a frame of silence.
    SquareSynth synth(performance, {});
    // With the default options the synth gives two samples a frame, left then right.
    std::vector<std::int16_t> expected(static_cast<std::size_t>(2 * synth.frame_count()));
    synth.render(0, expected);
    const std::vector<std::int16_t> played = disk.samples();
    const auto first_sound =
        std::find_if(played.begin(), played.end(), [](std::int16_t s) { return s != 0; });
    const auto expected_sound =
        std::find_if(expected.begin(), expected.end(), [](std::int16_t s) { return s != 0; });
    ASSERT_NE(first_sound, played.end());
    // Counts the silent samples that belong to the rendering itself. If the rendering first sounds
    // at sample 2 and the device at sample 1002, the comparison starts at 1000.
    const auto lead = expected_sound - expected.begin();
    // Keeps the step back by lead from going before the start of the played samples.
    ASSERT_GE(first_sound - played.begin(), lead);
    const auto start = first_sound - lead;
    // std::equal below does not check the end of the played range, so enough samples must be left.
    // Extra samples after the piece are allowed.
    ASSERT_GE(played.end() - start, static_cast<std::ptrdiff_t>(expected.size()));
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), start));
}

TEST(Playback, AStopEndsTheSoundAtOnceAndNoDeviceIsSaid) {
    {
        // Paced output matters here: without it the driver could take in the whole piece before
        // the stop is noticed.
        DiskAudio disk(/*keep_time=*/true);
        // A slow piece: 16 s.
        const Performance performance =
            perform(stream_of(30, {bar_of(2, voice({{25, 16}}), voice({{0, 16}}))}), 0);
        int polls = 0;
        std::string why;
        // The first three polls answer no and the fourth answers yes.
        const PlaybackEnd end = play_performance(
            performance, {}, [&] { return ++polls > 3; }, [](const PlaybackProgress&) {}, why);
        // The limit below is one second of stereo, 88,200 samples at 44,100 frames a second. The
        // 16 steps at 30 beats a minute would fill 352,800 if played to the end.
        EXPECT_EQ(end, PlaybackEnd::kStopped);
        // Three polls are a fraction of a second of sound.
        EXPECT_LT(disk.samples().size(), 2u * kSampleRateHz);
    }
    ::setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    std::string why;
    const PlaybackEnd end = play_performance(
        perform(kTwoBars, 0), {}, [] { return false; }, [](const PlaybackProgress&) {}, why);
    ::unsetenv("SDL_AUDIODRIVER");
    EXPECT_EQ(end, PlaybackEnd::kNoDevice);
    EXPECT_NE(why.find("no audio device"), std::string::npos) << why;
}

}  // namespace
}  // namespace zrk::music
