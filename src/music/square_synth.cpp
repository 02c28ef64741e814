#include "music/square_synth.h"

#include <algorithm>
#include <cmath>

#include "music/musical_reading.h"

namespace zrk::music {

namespace {

std::int64_t frame_of(double seconds, int rate_hz) {
    return std::llround(seconds * rate_hz);
}

// The correction that turns a jump of a naive square wave into a smooth step
// two frames wide (a polynomial band-limited step): `t` is the phase in
// cycles, `dt` the phase step of one frame.
float edge_correction(double t, double dt) {
    if (t < dt) {
        const double x = t / dt;
        return static_cast<float>(x + x - x * x - 1.0);
    }
    if (t > 1.0 - dt) {
        const double x = (t - 1.0) / dt;
        return static_cast<float>(x * x + x + x + 1.0);
    }
    return 0.0F;
}

// Pitches from this share of the sample rate up only fold back: below half
// of it, with room for the smoothing.
constexpr double kHighestFrequencyShare = 0.45;

constexpr double kFullScale = 32767.0;

}  // namespace

double most_gain_db(bool mono) {
    return -20.0 * std::log10((mono ? 2.0 : 1.0) * kVoiceLevel);
}

SquareSynth::SquareSynth(const Performance& performance, SynthOptions options)
    : mono_(options.mono),
      sample_rate_hz_(
          std::clamp(options.sample_rate_hz, kLowestSampleRateHz, kHighestSampleRateHz)),
      frame_count_(frame_of(performance.length_s, sample_rate_hz_)),
      ramp_frames_(std::max<std::int64_t>(1, frame_of(kRampSeconds, sample_rate_hz_))) {
    const double gain = std::pow(10.0, options.gain_db / 20.0);
    const double width = std::clamp(options.width, 0.0, 1.0);
    own_share_ = static_cast<float>(gain * (mono_ ? 1.0 : (1.0 + width) / 2.0));
    other_share_ = static_cast<float>(gain * (mono_ ? 1.0 : (1.0 - width) / 2.0));
    const double highest_hz = kHighestFrequencyShare * sample_rate_hz_;
    for (std::size_t v = 0; v < 2; ++v) {
        for (const Tone& tone : performance.voices[v]) {
            const double hz = frequency_hz(tone.midi_note);
            if (hz >= highest_hz) continue;
            const std::int64_t start = frame_of(tone.start_s, sample_rate_hz_);
            // A tone that lasts to the end of the piece fades out before
            // it, so that the piece ends in silence on its last frame.
            const std::int64_t release = std::max(
                start,
                std::min(frame_of(tone.end_s, sample_rate_hz_), frame_count_ - 1 - ramp_frames_));
            tones_[v].push_back({start, release, hz / sample_rate_hz_});
        }
    }
}

void SquareSynth::add_voice(std::size_t voice, std::int64_t first_frame, std::span<float> out) {
    const std::vector<FrameTone>& tones = tones_[voice];
    std::size_t& cursor = cursor_[voice];
    const auto frames = static_cast<std::int64_t>(out.size());
    const std::int64_t end_frame = first_frame + frames;
    const double ramp = static_cast<double>(ramp_frames_);
    // Tones that have faded out before this block are done with for good.
    while (cursor < tones.size() && tones[cursor].release + ramp_frames_ <= first_frame) ++cursor;
    for (std::size_t i = cursor; i < tones.size() && tones[i].start < end_frame; ++i) {
        const FrameTone& tone = tones[i];
        const std::int64_t from = std::max(first_frame, tone.start);
        const std::int64_t to = std::min({end_frame, tone.release + ramp_frames_, frame_count_});
        if (from >= to) continue;
        const double dt = tone.cycles_per_frame;
        // The phase at the first frame, worked out afresh for every block
        // so that rounding does not pile up over a long tone.
        double phase = std::fmod(static_cast<double>(from - tone.start) * dt, 1.0);
        // The level the fade-in has reached when the tone is released.
        const double held = std::min(1.0, static_cast<double>(tone.release - tone.start) / ramp);
        const double per_frame = 1.0 / ramp;
        // Adds frames [a, b) at the level `level_of` gives each frame.
        const auto add_frames = [&](std::int64_t a, std::int64_t b, auto level_of) {
            for (std::int64_t f = a; f < b; ++f) {
                float wave = phase < 0.5 ? 1.0F : -1.0F;
                wave += edge_correction(phase, dt);
                double falling = phase + 0.5;
                if (falling >= 1.0) falling -= 1.0;
                wave -= edge_correction(falling, dt);
                out[static_cast<std::size_t>(f - first_frame)] += level_of(f) * wave;
                phase += dt;
                if (phase >= 1.0) phase -= 1.0;
            }
        };
        // Fading in, held, fading out.
        const std::int64_t full_from = std::min(tone.start + ramp_frames_, tone.release);
        add_frames(from, std::min(to, full_from), [&](std::int64_t f) {
            return static_cast<float>(static_cast<double>(f - tone.start) * per_frame);
        });
        add_frames(std::max(from, full_from), std::min(to, tone.release),
                   [](std::int64_t /*frame*/) { return 1.0F; });
        add_frames(std::max(from, tone.release), to, [&](std::int64_t f) {
            return static_cast<float>(held *
                                      (1.0 - static_cast<double>(f - tone.release) * per_frame));
        });
    }
}

void SquareSynth::render(std::int64_t first_frame, std::span<std::int16_t> out) {
    const auto channels = static_cast<std::size_t>(this->channels());
    const std::size_t frames = out.size() / channels;
    // Going back starts the search for sounding tones from the beginning.
    if (first_frame < last_first_frame_) cursor_ = {};
    last_first_frame_ = first_frame;
    for (std::size_t v = 0; v < 2; ++v) {
        scratch_[v].assign(frames, 0.0F);
        add_voice(v, first_frame, scratch_[v]);
    }
    // Rounded half away from zero.
    const auto sample = [](float value) {
        constexpr auto kScale = static_cast<float>(kVoiceLevel * kFullScale);
        constexpr auto kFull = static_cast<float>(kFullScale);
        const float scaled = std::clamp(value * kScale, -kFull, kFull);
        return static_cast<std::int16_t>(scaled >= 0 ? scaled + 0.5F : scaled - 0.5F);
    };
    const float own = own_share_;
    const float other = other_share_;
    if (mono_) {
        for (std::size_t f = 0; f < frames; ++f)
            out[f] = sample(own * (scratch_[0][f] + scratch_[1][f]));
    } else if (other == 0.0F) {
        for (std::size_t f = 0; f < frames; ++f) {
            out[2 * f] = sample(own * scratch_[0][f]);
            out[2 * f + 1] = sample(own * scratch_[1][f]);
        }
    } else {
        for (std::size_t f = 0; f < frames; ++f) {
            out[2 * f] = sample(own * scratch_[0][f] + other * scratch_[1][f]);
            out[2 * f + 1] = sample(other * scratch_[0][f] + own * scratch_[1][f]);
        }
    }
}

}  // namespace zrk::music
