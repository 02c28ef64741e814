// What the two voices of a step stream play, as tones in time: the bridge
// between the player's step bytes and anything that sounds them.
#pragma once

#include <array>
#include <vector>

#include "music/step_stream.h"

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

}  // namespace zrk::music
