/*
 * Holds the shared arithmetic for turning stored notes, step bytes and tempo marks into pitches,
 * names and times. For timing, tempo_marks_of_stream lays the marks out one slot a step,
 * tempo_in_force fills the gaps, and step_start_seconds adds up the step lengths.
 */
#include "music/musical_reading.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "make/mdc_format.h"

namespace zrk::music {

double frequency_hz(double midi_note) {
    return 440.0 * std::pow(2.0, (midi_note - 69.0) / 12.0);
}

// Needs a tempo above 0; 120 gives 500000. An extreme tempo would round to 0, and the lower bound
// of 1 keeps the result usable as a divisor in tempo_bpm_of_midi.
long midi_microseconds_per_quarter(int tempo_bpm) {
    const long microseconds = std::lround(60'000'000.0 / tempo_bpm);
    return std::clamp(microseconds, 1L, kMaxMidiMicrosecondsPerQuarter);
}

long tempo_bpm_of_midi(long microseconds_per_quarter) {
    return std::lround(60'000'000.0 / static_cast<double>(microseconds_per_quarter));
}

std::string note_name(int midi_note) {
    static constexpr std::array<const char*, 12> kNames = {"C",  "C#", "D",  "D#", "E",  "F",
                                                           "F#", "G",  "G#", "A",  "A#", "B"};
    // Floor division, so that notes below MIDI 0 still get a name and an octave.
    const int octave = (midi_note >= 0 ? midi_note / 12 : (midi_note - 11) / 12) - 1;
    // MIDI 60 gives octave 4 and semitone 0, "C4". For -1 the octave is -2 and the semitone 11,
    // "B-2", so the index stays within 0 to 11.
    const int semitone = midi_note - 12 * (octave + 1);
    return std::string(kNames[static_cast<std::size_t>(semitone)]) + std::to_string(octave);
}

int pitch_of_step_byte(std::uint8_t byte) {
    const int block = (byte >> 4) - 9;  // high nibble 9 to E: blocks 0 to 5
    const int semitone = byte & 0x0F;
    if (block < 0 || block > 5 || semitone > 11) return 0;
    const int pitch = 12 * block + semitone + 1;
    // Byte 0xA3 is block 1, semitone 3, hence pitch 16. Encoding the pitch again rejects a byte
    // that the format would not write for it.
    return static_cast<std::uint8_t>(mdc::step_byte(pitch)) == byte ? pitch : 0;
}

std::vector<int> tempo_in_force(const std::vector<int>& tempo_mark_at_step) {
    std::vector<int> tempo(tempo_mark_at_step.size());
    int in_force = kDefaultTempoBpm;
    for (std::size_t i = 0; i < tempo_mark_at_step.size(); ++i) {
        if (is_tempo_mark(tempo_mark_at_step[i])) in_force = tempo_mark_at_step[i];
        tempo[i] = in_force;
    }
    return tempo;
}

// The result has one entry more than there are steps; the last is the end of the piece. At 8 steps
// a beat, tempo 120 makes each step 0.0625 s.
std::vector<double> step_start_seconds(const std::vector<int>& tempo_mark_at_step) {
    const std::vector<int> tempo = tempo_in_force(tempo_mark_at_step);
    std::vector<double> start(tempo.size() + 1, 0.0);
    for (std::size_t i = 0; i < tempo.size(); ++i) {
        start[i + 1] = start[i] + 60.0 / (static_cast<double>(tempo[i]) * kStepsPerBeat);
    }
    return start;
}

int steps_of_bar(const StepBar& bar) {
    return static_cast<int>(std::max(bar.voice1.size(), bar.voice2.size()));
}

std::uint8_t step_byte_at(const StepBar& bar, int voice, int step) {
    const std::vector<std::uint8_t>& bytes = voice == 0 ? bar.voice1 : bar.voice2;
    const auto at = static_cast<std::size_t>(step);
    return step >= 0 && at < bytes.size() ? bytes[at] : static_cast<std::uint8_t>('R');
}

// Bars of 32 and 24 steps give 0, 32, 56: the extra last entry is the total.
std::vector<int> bar_first_steps(const StepStream& stream) {
    std::vector<int> first{0};
    first.reserve(stream.bars.size() + 1);
    for (const StepBar& bar : stream.bars) first.push_back(first.back() + steps_of_bar(bar));
    return first;
}

std::vector<int> tempo_marks_of_stream(const StepStream& stream) {
    const std::vector<int> first = bar_first_steps(stream);
    std::vector<int> marks(static_cast<std::size_t>(first.back()), 0);
    if (!marks.empty()) marks[0] = stream.initial_tempo;
    for (std::size_t b = 0; b < stream.bars.size(); ++b) {
        const int steps = steps_of_bar(stream.bars[b]);
        for (const TempoChange& change : stream.bars[b].tempo_changes) {
            // A tempo line after the bar's last pair stands before no pair of
            // this bar; it takes effect with the next bar's first step.
            const int step = std::clamp(change.step, 0, steps);
            const auto at = static_cast<std::size_t>(first[b] + step);
            // A change moved past the final bar has no step to land on and is skipped. Bars are
            // visited in order, so a later change on the same step wins.
            if (at < marks.size() && is_tempo_mark(change.tempo)) marks[at] = change.tempo;
        }
    }
    return marks;
}

}  // namespace zrk::music
