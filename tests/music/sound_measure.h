// Measuring rendered sound the way an ear would: which pitch is strongest,
// how loud a stretch is.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "music/musical_reading.h"
#include "music/square_synth.h"

namespace zrk::music::test {

// One channel of interleaved frames.
inline std::vector<double> channel_of(const std::vector<std::int16_t>& frames, int channels,
                                      int channel) {
    std::vector<double> out;
    for (std::size_t i = static_cast<std::size_t>(channel); i < frames.size();
         i += static_cast<std::size_t>(channels)) {
        out.push_back(frames[i]);
    }
    return out;
}

// The power of one frequency in samples [from, to) (Goertzel).
inline double power_at(const std::vector<double>& samples, std::size_t from, std::size_t to,
                       double hz) {
    const double w = 2.0 * M_PI * hz / kSampleRateHz;
    const double coeff = 2.0 * std::cos(w);
    double s1 = 0;
    double s2 = 0;
    for (std::size_t i = from; i < to && i < samples.size(); ++i) {
        const double s0 = samples[i] + coeff * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return s1 * s1 + s2 * s2 - coeff * s1 * s2;
}

// The MIDI note, among those of C1 to B8, whose frequency is strongest in
// the stretch.
inline int strongest_note(const std::vector<double>& samples, std::size_t from, std::size_t to) {
    int best = 0;
    double best_power = -1;
    for (int note = 24; note < 120; ++note) {
        const double p = power_at(samples, from, to, frequency_hz(note));
        if (p > best_power) {
            best_power = p;
            best = note;
        }
    }
    return best;
}

inline double peak_of(const std::vector<double>& samples, std::size_t from, std::size_t to) {
    double peak = 0;
    for (std::size_t i = from; i < to && i < samples.size(); ++i)
        peak = std::max(peak, std::abs(samples[i]));
    return peak;
}

// The correlation of two channels over samples [from, to): 1 the same
// shape, 0 nothing in common.
inline double correlation_of(const std::vector<double>& a, const std::vector<double>& b,
                             std::size_t from, std::size_t to) {
    double ab = 0;
    double aa = 0;
    double bb = 0;
    for (std::size_t i = from; i < to && i < a.size() && i < b.size(); ++i) {
        ab += a[i] * b[i];
        aa += a[i] * a[i];
        bb += b[i] * b[i];
    }
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0.0;
}

inline std::size_t frame_at(double seconds) {
    return static_cast<std::size_t>(std::llround(seconds * kSampleRateHz));
}

}  // namespace zrk::music::test
