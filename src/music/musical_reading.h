// How a score sounds: the one reading of beats, steps, tempo and pitch that
// the audio rendering, the piano roll, the score facts and the MIDI bridge
// share, so that each of them hears the same tune.
//
// A beat is a quarter note and a step a 32nd note, 8 steps a beat. A tempo
// mark t is t beats a minute from its step on; marks of 0 or less are no
// marks, and before the first mark above 0 the tempo is 120. Pitch index p
// (1 to 72) sounds as MIDI note 35 + p, so index 25 is middle C (C4).
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "score/mdc_format.h"
#include "score/score.h"
#include "score/step_stream.h"

namespace zrk::music {

inline constexpr int kDefaultTempoBpm = 120;
// MIDI note of pitch index 0: index 1 is C2, index 25 middle C, index 72 B7.
inline constexpr int kMidiNoteOfPitchZero = 35;
// The MIDI bridge's time base: 96 ticks a quarter note, 12 ticks a step.
inline constexpr int kTicksPerQuarter = 96;
inline constexpr int kTicksPerStep = kTicksPerQuarter / kStepsPerBeat;

// A tempo mark counts only when it is above 0.
constexpr bool is_tempo_mark(int value) {
    return value > 0;
}

constexpr int midi_note_of_pitch(int pitch, int transpose_semitones = 0) {
    return kMidiNoteOfPitchZero + pitch + transpose_semitones;
}
constexpr int pitch_of_midi_note(int midi_note) {
    return midi_note - kMidiNoteOfPitchZero;
}

// A bar of `beats` beats has this many steps.
constexpr int steps_of_bar(int beats) {
    return kStepsPerBeat * beats;
}

// The most beats a bar plays: the bar table and the player's bar hold 40
// steps.
inline constexpr int kMostPlayedBeats = 5;

// The beats a bar of `beats` beats plays, in every tool, as the conversion
// writes it and the player plays it: a bar of more than 5 beats plays its
// first 5, and a bar of 0 or fewer beats plays nothing and takes no time.
constexpr int played_beats(int beats) {
    return std::clamp(beats, 0, kMostPlayedBeats);
}

// What the exports say of a bar whose length plays otherwise than it reads:
// "bar 3 has 6 beats; it plays its first 5, ...".
std::string played_beats_text(int bar, int beats);

// A MIDI tempo is microseconds a quarter note in 24 bits, so the slowest it
// can say is about 3.6 beats a minute.
inline constexpr long kMaxMidiMicrosecondsPerQuarter = 0xFFFFFF;
// A tempo mark as a MIDI tempo: the largest whole number of microseconds a
// quarter note that reads back as the mark both in readers that truncate
// beats a minute and in readers that round them (and so in
// tempo_bpm_of_midi). Marks 1 to 3 need more than the 24 bits a MIDI tempo
// holds, and above 5,477 some marks have no such number; for those the
// nearest tempo is given, marked not exact.
struct MidiTempoOfMark {
    long microseconds = 0;
    bool exact = false;
};
MidiTempoOfMark midi_tempo_of_mark(int tempo_bpm);
// Beats a minute of a MIDI tempo above 0, rounded to the nearest whole number
// (a half up).
long tempo_bpm_of_midi(long microseconds_per_quarter);

// Equal temperament with A4 (MIDI note 69) at 440 Hz.
double frequency_hz(double midi_note);

// The name of a MIDI note with its octave, middle C (60) being "C4"; sharps
// are written "#": 61 is "C#4".
std::string note_name(int midi_note);

// The pitch index that a step byte names (score/mdc_format.h).
using mdc::pitch_of_step_byte;

// Seconds from the first step of a piece to each of its steps, given the tempo
// mark at each step (0 or less where there is none): entry i is when step i
// starts, and one entry more than steps says when the last one ends.
std::vector<double> step_start_seconds(const std::vector<int>& tempo_mark_at_step);

// The tempo in force at each step of the same list, in beats a minute.
std::vector<int> tempo_in_force(const std::vector<int>& tempo_mark_at_step);

// The steps a bar of the stream plays: one a step byte, the longer voice
// counting when a hand-edited file gives the two voices unequal lengths (the
// shorter one rests where it has no byte).
int steps_of_bar(const StepBar& bar);

// The step byte of a voice (0 for voice 1, 1 for voice 2) at a step of a
// bar, a rest where the voice has no byte there.
std::uint8_t step_byte_at(const StepBar& bar, int voice, int step);

// The tempo mark at every step of the stream, its bars one after the other,
// 0 where none stands: each tempo line at the step whose pair it stands
// before, and the file's first tempo line at the very first step, where the
// player starts with it, unless a tempo line stands there too.
std::vector<int> tempo_marks_of_stream(const StepStream& stream);

// The first step of each bar of the stream, counted over the whole stream,
// with one entry more for the step after the last bar.
std::vector<int> bar_first_steps(const StepStream& stream);

// Bars `first` to `last` (from 0, both included, within the stream) as a
// stream of their own that sounds as they do in the whole: it starts with the
// tempo in force at the first one's first step, a tempo line after its last
// pair included.
StepStream bars_of_stream(const StepStream& stream, int first, int last);

// A range of bars as a user gives it, numbered from 1: "5-8", "5" (that bar
// alone), "5-" (to the end) or "-8" (from the start).
struct BarRange {
    int first = 1;
    int last = 0;  // 0: the last bar of the piece
    bool operator==(const BarRange&) const = default;
};

// Reads a range as above; false with `error` saying why for anything else
// (a bar before 1, a range that runs backwards, more than the digits a bar
// number can have).
bool parse_bar_range(const std::string& text, BarRange& out, std::string& error);

// The bars (from 0, both included) that `range` picks from a piece of
// `bars` bars; false with `error` when it names a bar the piece lacks.
bool resolve_bar_range(const BarRange& range, int bars, int& first, int& last, std::string& error);

}  // namespace zrk::music
