// The two voices as square waves: 44,100 frames a second of 16-bit samples,
// voice 1 left and voice 2 right, or both mixed into one channel. Every tone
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
// How long a tone takes to fade in, and to fade out after its end; a tone
// that follows straight on fades in while the one before fades out.
inline constexpr double kRampSeconds = 0.004;
// The peak of one voice, as a share of full scale: two voices mixed stay
// clear of it.
inline constexpr double kVoiceLevel = 0.4;

struct SynthOptions {
    bool mono = false;  // both voices in one channel
};

class SquareSynth {
public:
    SquareSynth(const Performance& performance, SynthOptions options);

    int channels() const { return mono_ ? 1 : 2; }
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
