// The two voices as square waves: 16-bit samples at 44,100 frames a second
// or a rate of 8,000 to 192,000, voice 1 left and voice 2 right, drawn
// towards the middle by a narrower width, or both mixed into one channel. Every tone
// fades in and out over a few milliseconds, so that no start, stop or change
// of pitch clicks, and its edges are smoothed so that high notes do not fold
// back into the audible range as other pitches.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "music/performance.h"

namespace zrk::music {

inline constexpr int kSampleRateHz = 44100;
inline constexpr int kLowestSampleRateHz = 8000;
inline constexpr int kHighestSampleRateHz = 192000;
// How long a tone takes to fade in, and to fade out after its end; a tone
// that follows straight on fades in while the one before fades out.
inline constexpr double kRampSeconds = 0.004;
// The peak of one voice, as a share of full scale: two voices mixed stay
// clear of it.
inline constexpr double kVoiceLevel = 0.4;

struct SynthOptions {
    bool mono = false;  // both voices in one channel
    int sample_rate_hz = kSampleRateHz;
    // Decibels added to the level of both voices; at most most_gain_db().
    double gain_db = 0;
    // How far apart the voices stand: 1 voice 1 left and voice 2 right, 0
    // both in the middle, between them each voice leans to its side. A
    // channel takes (1 + width) / 2 of its own voice and the rest of the
    // other's, so that its peak stays the same whatever the width.
    double width = 1;
};

// The most gain that keeps the loudest moment of two voices within full
// scale: two voices in one channel peak twice as high as one a channel.
double most_gain_db(bool mono);

class SquareSynth {
public:
    SquareSynth(const Performance& performance, SynthOptions options);

    int channels() const { return mono_ ? 1 : 2; }
    int sample_rate_hz() const { return sample_rate_hz_; }
    // The frames of the whole piece: its playing time at the sample rate.
    std::int64_t frame_count() const { return frame_count_; }

    // Fills `out` with the interleaved frames from `first_frame` on, as many
    // as it holds whole; frames past the piece's end are silent. Successive
    // calls that go forward are the cheap case.
    void render(std::int64_t first_frame, std::span<std::int16_t> out);

private:
    // A tone in frames: it fades in from `start`, holds, and fades out from
    // `release` to `release` + the ramp.
    struct FrameTone {
        std::int64_t start = 0;
        std::int64_t release = 0;
        double cycles_per_frame = 0;
    };
    void add_voice(std::size_t voice, std::int64_t first_frame, std::span<float> out);

    bool mono_ = false;
    int sample_rate_hz_ = kSampleRateHz;
    // What each channel takes of its own voice and of the other, with the
    // gain in both.
    float own_share_ = 1;
    float other_share_ = 0;
    std::int64_t frame_count_ = 0;
    std::int64_t ramp_frames_ = 1;
    std::array<std::vector<FrameTone>, 2> tones_;
    // Per voice, the first tone that may still sound at the frame the last
    // call rendered from.
    std::array<std::size_t, 2> cursor_{};
    std::int64_t last_first_frame_ = 0;
    std::array<std::vector<float>, 2> scratch_;
};

}  // namespace zrk::music
