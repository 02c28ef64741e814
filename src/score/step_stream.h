// What the resident player is given: for every bar of an .MDC file its length,
// the step bytes of its two voices and the tempo lines written between the
// step pairs. The make command's conversion produces it from a score, and the
// .MDC reader produces it from the text, so that sound, picture and facts
// come from exactly what the player plays.
#pragma once

#include <cstdint>
#include <vector>

namespace zrk::music {

struct TempoChange {
    int step = 0;   // the step of its bar (from 0) whose pair it stands before
    int tempo = 0;  // beats a minute as written
    bool operator==(const TempoChange&) const = default;
};

struct StepBar {
    int beats = 4;  // the bar length in force for this bar
    // One step byte a step, 8 x beats of them: voice 1 is the first byte of
    // each pair, voice 2 the second ("R" is a rest).
    std::vector<std::uint8_t> voice1;
    std::vector<std::uint8_t> voice2;
    std::vector<TempoChange> tempo_changes;
    bool operator==(const StepBar&) const = default;
};

struct StepStream {
    int initial_tempo = 0;  // the tempo of the file's first line; 0 or less is no mark
    int initial_beats = 4;  // the bar length of the file's second line
    std::vector<StepBar> bars;
    bool operator==(const StepStream&) const = default;
};

}  // namespace zrk::music
