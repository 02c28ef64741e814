// Step streams written by hand for the tests of what is heard: bars of held
// bytes and rests.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include "score/mdc_format.h"
#include "score/step_stream.h"

namespace zrk::music::test {

inline std::uint8_t byte_of_pitch(int pitch) {
    return pitch == 0 ? static_cast<std::uint8_t>('R')
                      : static_cast<std::uint8_t>(mdc::step_byte(pitch));
}

// A voice of runs (pitch, steps), pitch 0 a rest.
inline std::vector<std::uint8_t> voice(std::initializer_list<std::pair<int, int>> runs) {
    std::vector<std::uint8_t> bytes;
    for (const auto& [pitch, steps] : runs)
        bytes.insert(bytes.end(), static_cast<std::size_t>(steps), byte_of_pitch(pitch));
    return bytes;
}

inline StepBar bar_of(int beats, std::vector<std::uint8_t> voice1, std::vector<std::uint8_t> voice2,
                      std::vector<TempoChange> tempo = {}) {
    StepBar bar;
    bar.beats = beats;
    bar.voice1 = std::move(voice1);
    bar.voice2 = std::move(voice2);
    bar.tempo_changes = std::move(tempo);
    return bar;
}

inline StepStream stream_of(int initial_tempo, std::vector<StepBar> bars) {
    StepStream stream;
    stream.initial_tempo = initial_tempo;
    stream.initial_beats = bars.empty() ? 4 : bars.front().beats;
    stream.bars = std::move(bars);
    return stream;
}

}  // namespace zrk::music::test
