// What the two voices of a step stream play, as tones in time: the bridge
// between the player's step bytes and anything that sounds them.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "score/step_stream.h"

namespace zrk::music {

// One tone of a voice: a step byte held over consecutive steps, from the
// start of its first step to the end of its last.
struct Tone {
    double start_s = 0;
    double end_s = 0;
    int midi_note = 0;
    bool operator==(const Tone&) const = default;
};

struct Performance {
    // The tones of voice 1 and voice 2, each in time order and never
    // overlapping; a rest, or a byte that names no pitch, is a gap.
    std::array<std::vector<Tone>, 2> voices;
    // When each bar starts, with one entry more for the end of the piece.
    std::vector<double> bar_start_s;
    double length_s = 0;
};

// The tones of the stream at its tempo marks, every pitch shifted by
// `transpose_semitones`. A byte held from the last step of a bar into the
// first of the next is one tone, as the player holds it.
Performance perform(const StepStream& stream, int transpose_semitones);

// The bar (from 0) that plays at a time of the piece: the last one for the
// end of the piece and beyond, 0 before its start or for a piece of no bars.
int bar_at(const Performance& performance, double time_s);

// Tones outside hearing (below 20 Hz, or above 20 kHz or half the sample
// rate, which a square wave at that rate cannot carry): one line a voice and
// MIDI note, "voice 2: C-1 (MIDI 0, 8.2 Hz) is below hearing, 80 times from
// bar 1", so that a transposition that takes notes out of hearing names
// them.
inline constexpr double kLowestHeardHz = 20.0;
inline constexpr double kHighestHeardHz = 20'000.0;
std::vector<std::string> unheard_tones(const Performance& performance, int sample_rate_hz);

}  // namespace zrk::music
