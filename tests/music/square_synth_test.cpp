#include "music/square_synth.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <filesystem>

#include "music/musical_reading.h"
#include "music/performance.h"
#include "music/sound_measure.h"
#include "music/step_stream_builders.h"
#include "music/wav_writer.h"
#include "support/test_support.h"

namespace zrk::music {
namespace {

using test::bar_of;
using test::channel_of;
using test::frame_at;
using test::peak_of;
using test::stream_of;
using test::strongest_note;
using test::voice;

std::vector<std::int16_t> render_all(SquareSynth& synth) {
    std::vector<std::int16_t> frames(
        static_cast<std::size_t>(synth.frame_count() * synth.channels()));
    synth.render(0, frames);
    return frames;
}

TEST(Performance, HeldBytesAreOneToneAcrossBarsAndEveryChangeStartsAnother) {
    // Voice 1 holds pitch 25 from the last 4 steps of bar 1 into bar 2; voice
    // 2 trills between two pitches, a tone a step, then rests. At 120 a step
    // is 1/16 s.
    const StepStream stream = stream_of(
        120, {bar_of(1, voice({{0, 4}, {25, 4}}), voice({{30, 1}, {34, 1}, {30, 1}, {0, 5}})),
              bar_of(1, voice({{25, 3}, {0, 1}, {99, 4}}), voice({{0, 8}}))});
    const Performance p = perform(stream, 0);
    EXPECT_DOUBLE_EQ(p.length_s, 1.0);
    EXPECT_EQ(p.voices[0], (std::vector<Tone>{{4.0 / 16, 11.0 / 16, 60}}));
    EXPECT_EQ(
        p.voices[1],
        (std::vector<Tone>{{0, 1.0 / 16, 65}, {1.0 / 16, 2.0 / 16, 69}, {2.0 / 16, 3.0 / 16, 65}}));
    EXPECT_EQ(p.bar_start_s, (std::vector<double>{0, 0.5, 1.0}));
    EXPECT_EQ(bar_at(p, 0.49), 0);
    EXPECT_EQ(bar_at(p, 0.5), 1);
    EXPECT_EQ(bar_at(p, 5.0), 1);
    // Transposing shifts every tone and nothing else.
    EXPECT_EQ(perform(stream, -12).voices[0].front().midi_note, 48);
}

TEST(Performance, TimingFollowsTheTempoMarksAndTheFirstTempoLine) {
    // Initial tempo 120; a tempo line of 60 before step 8 of bar 1; a line
    // of 0 is no mark. 8 steps at 120 (0.5 s) and 56 at 60 (7 s).
    StepStream stream = stream_of(120, {bar_of(4, voice({{1, 32}}), voice({{0, 32}}), {{8, 60}}),
                                        bar_of(4, voice({{1, 32}}), voice({{0, 32}}), {{0, 0}})});
    EXPECT_DOUBLE_EQ(perform(stream, 0).length_s, 7.5);
    // Without a first tempo above 0 the piece starts at 120 too.
    stream.initial_tempo = 0;
    EXPECT_DOUBLE_EQ(perform(stream, 0).length_s, 7.5);
    // The first tempo line counts when no tempo line stands at the first step.
    stream.initial_tempo = 240;
    EXPECT_DOUBLE_EQ(perform(stream, 0).length_s, 0.25 + 7.0);
    stream.bars[0].tempo_changes.insert(stream.bars[0].tempo_changes.begin(), {0, 60});
    EXPECT_DOUBLE_EQ(perform(stream, 0).length_s, 8.0);
}

TEST(SquareSynth, EachVoiceSoundsItsPitchOnItsOwnSideAndRestsAreSilent) {
    // Bar 1: voice 1 holds C4 (25), voice 2 holds G5 (44). Bar 2: voice 1 A4
    // (34), voice 2 rests. Bar 3: both rest. 120 beats a minute, 2 s a bar.
    const StepStream stream = stream_of(120, {bar_of(4, voice({{25, 32}}), voice({{44, 32}})),
                                              bar_of(4, voice({{34, 32}}), voice({{0, 32}})),
                                              bar_of(4, voice({{0, 32}}), voice({{0, 32}}))});
    SquareSynth synth(perform(stream, 0), {});
    ASSERT_EQ(synth.channels(), 2);
    EXPECT_EQ(synth.frame_count(), 6 * kSampleRateHz);
    const std::vector<std::int16_t> frames = render_all(synth);
    const std::vector<double> left = channel_of(frames, 2, 0);
    const std::vector<double> right = channel_of(frames, 2, 1);
    const std::size_t margin = frame_at(0.01);
    EXPECT_EQ(strongest_note(left, margin, frame_at(2) - margin), 60);
    EXPECT_EQ(strongest_note(right, margin, frame_at(2) - margin), 79);
    EXPECT_EQ(strongest_note(left, frame_at(2) + margin, frame_at(4) - margin), 69);
    // A held square wave at the voice's level, and nothing where it rests.
    EXPECT_NEAR(peak_of(left, margin, frame_at(2)), kVoiceLevel * 32767, 0.05 * 32767);
    EXPECT_EQ(peak_of(right, frame_at(2) + margin, frame_at(6)), 0);
    EXPECT_EQ(peak_of(left, frame_at(4) + margin, frame_at(6)), 0);

    // Mixed, both pitches are in the one channel; transposed, both move.
    SquareSynth mono(perform(stream, 2), {.mono = true});
    ASSERT_EQ(mono.channels(), 1);
    const std::vector<double> mixed = channel_of(render_all(mono), 1, 0);
    EXPECT_GT(test::power_at(mixed, margin, frame_at(2), frequency_hz(62)),
              100 * test::power_at(mixed, margin, frame_at(2), frequency_hz(60)));
    EXPECT_GT(test::power_at(mixed, margin, frame_at(2), frequency_hz(81)),
              100 * test::power_at(mixed, margin, frame_at(2), frequency_hz(79)));
}

TEST(SquareSynth, ToneStartsEndsAndChangesRampInsteadOfJumping) {
    // A rest, C4 for a beat, straight on to C5, then to the end of the piece.
    const StepStream stream =
        stream_of(120, {bar_of(2, voice({{0, 4}, {25, 8}, {37, 4}}), voice({{0, 16}}))});
    SquareSynth synth(perform(stream, 0), {});
    const std::vector<double> left = channel_of(render_all(synth), 2, 0);
    const std::size_t start = frame_at(0.25);
    const std::size_t change = frame_at(0.75);
    const double full = kVoiceLevel * 32767;
    EXPECT_EQ(peak_of(left, 0, start + 1), 0);
    // Within the first millisecond the level has reached only a quarter of
    // the ramp.
    EXPECT_LT(peak_of(left, start, start + frame_at(0.001)), 0.35 * full);
    EXPECT_NEAR(peak_of(left, start + frame_at(0.01), change), full, 0.05 * full);
    // Across the change the old tone fades while the new one comes in, so
    // the sum never leaves the voice's range.
    EXPECT_LE(peak_of(left, change - frame_at(0.01), change + frame_at(0.01)), full * 1.05);
    // The piece fades out by its last frame.
    EXPECT_EQ(left.back(), 0);
    EXPECT_LT(peak_of(left, left.size() - frame_at(0.001), left.size()), 0.35 * full);
}

TEST(SquareSynth, RenderingBlockByBlockGivesTheSameSamplesAsAllAtOnce) {
    const StepStream stream =
        stream_of(97, {bar_of(3, voice({{13, 5}, {14, 1}, {0, 2}, {70, 16}}),
                              voice({{50, 1}, {51, 1}, {0, 6}, {2, 16}})),
                       bar_of(1, voice({{70, 8}}), voice({{0, 8}}), {{3, 250}})});
    SquareSynth whole(perform(stream, 0), {});
    const std::vector<std::int16_t> expected = render_all(whole);
    SquareSynth blocks(perform(stream, 0), {});
    std::vector<std::int16_t> pieced;
    constexpr std::int64_t kBlock = 777;
    for (std::int64_t first = 0; first < blocks.frame_count() + 2 * kBlock; first += kBlock) {
        std::vector<std::int16_t> block(2 * kBlock);
        blocks.render(first, block);
        pieced.insert(pieced.end(), block.begin(), block.end());
    }
    ASSERT_GE(pieced.size(), expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), pieced.begin()));
    // Past the end everything is silent.
    EXPECT_TRUE(std::all_of(pieced.begin() + static_cast<std::ptrdiff_t>(expected.size()),
                            pieced.end(), [](std::int16_t s) { return s == 0; }));
    // Going back renders the same again.
    std::vector<std::int16_t> again(200);
    blocks.render(0, again);
    EXPECT_TRUE(std::equal(again.begin(), again.end(), expected.begin()));
}

TEST(WavWriter, WritesTheWholePieceAs16BitAt44100AndRefusesOneTooLongForTheFormat) {
    const StepStream stream =
        stream_of(120, {bar_of(4, voice({{25, 32}}), voice({{37, 32}}), {{8, 60}})});
    zrk::test::TempDir dir;
    for (const bool mono : {false, true}) {
        SquareSynth synth(perform(stream, 0), {.mono = mono});
        const std::string path = dir.file(mono ? "mono.wav" : "stereo.wav");
        std::string error;
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        std::int64_t reported = 0;
        ASSERT_TRUE(write_sound_file(
            fd, synth, SoundFileKind::kWav, [&](std::int64_t done) { reported = done; }, error))
            << error;
        ::close(fd);
        EXPECT_EQ(reported, synth.frame_count());
        EXPECT_EQ(std::filesystem::file_size(path),
                  wav_file_bytes(synth.frame_count(), synth.channels()));
        SF_INFO info{};
        SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(info.samplerate, 44100);
        EXPECT_EQ(info.channels, mono ? 1 : 2);
        EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
        // 8 steps at 120 and 24 at 60: 0.5 s + 3 s.
        EXPECT_EQ(info.frames, frame_at(3.5));
        std::vector<std::int16_t> read(static_cast<std::size_t>(info.frames * info.channels));
        EXPECT_EQ(sf_readf_short(file, read.data(), info.frames), info.frames);
        sf_close(file);
        SquareSynth again(perform(stream, 0), {.mono = mono});
        EXPECT_EQ(read, render_all(again));
    }
    // 5,200 steps at 1 beat a minute last almost 11 hours.
    std::vector<StepBar> bars(130, bar_of(5, voice({{25, 40}}), voice({{0, 40}})));
    const StepStream slow = stream_of(1, bars);
    SquareSynth synth(perform(slow, 0), {});
    std::string error;
    EXPECT_FALSE(fits_in_sound_file(synth, SoundFileKind::kWav, error));
    EXPECT_NE(error.find("longer than a .wav file holds"), std::string::npos) << error;
    // A mono or slower-rate file of it would be as large: no option is
    // offered that only makes another file of 4 GB.
    EXPECT_EQ(error.find("--"), std::string::npos) << error;
    EXPECT_TRUE(fits_in_sound_file(synth, SoundFileKind::kFlac, error));
    const int fd =
        ::open(dir.file("slow.wav").c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    EXPECT_FALSE(write_sound_file(fd, synth, SoundFileKind::kWav, {}, error));
    ::close(fd);
    EXPECT_EQ(std::filesystem::file_size(dir.file("slow.wav")), 0u);
}

}  // namespace
}  // namespace zrk::music
