/*
 * Turns tempo marks, MIDI notes and step streams into seconds, hertz, MIDI tempos, names and bar
 * ranges. Tempo runs through a chain: tempo_marks_of_stream lays a stream's tempo lines on one
 * list of steps, tempo_in_force carries each mark forward, and step_start_seconds adds up the step
 * lengths. bar_first_steps gives the offsets that place a bar's step in that list. A typed range
 * goes through parse_bar_range, then resolve_bar_range, which yields bars counted from 0 as
 * bars_of_stream takes them.
 */
#include "music/musical_reading.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include "score/mdc_format.h"

namespace zrk::music {

double frequency_hz(double midi_note) {
    return 440.0 * std::pow(2.0, (midi_note - 69.0) / 12.0);
}

namespace {
constexpr std::int64_t kMicrosecondsPerMinute = 60'000'000;
}

// The mark must be above 0, since it divides. At 120 the quotient 500,000 passes (120,000,000 <
// 500,000 x 241); at 9000 the quotient 6666 fails (6666 x 18,001 = 119,994,666), so the nearest,
// 6667, is given as not exact.
MidiTempoOfMark midi_tempo_of_mark(int tempo_bpm) {
    const std::int64_t bpm = tempo_bpm;
    // floor(60e6 / m) reads as m when truncated; it reads as m when rounded
    // too while 60e6 / us < m + 1/2, that is 2 x 60e6 < us x (2m + 1).
    const std::int64_t largest = kMicrosecondsPerMinute / bpm;
    if (largest <= kMaxMidiMicrosecondsPerQuarter &&
        2 * kMicrosecondsPerMinute < largest * (2 * bpm + 1))
        return {static_cast<long>(largest), true};
    const std::int64_t nearest = (2 * kMicrosecondsPerMinute + bpm) / (2 * bpm);
    // Mark 3 needs 20,000,000 and is held at 16,777,215; a mark above 120,000,000 would round to
    // 0, which tempo_bpm_of_midi cannot divide by.
    return {static_cast<long>(std::clamp<std::int64_t>(nearest, 1, kMaxMidiMicrosecondsPerQuarter)),
            false};
}

long tempo_bpm_of_midi(long microseconds_per_quarter) {
    const std::int64_t us = microseconds_per_quarter;
    return static_cast<long>((2 * kMicrosecondsPerMinute + us) / (2 * us));
}

std::string note_name(int midi_note) {
    static constexpr std::array<const char*, 12> kNames = {"C",  "C#", "D",  "D#", "E",  "F",
                                                           "F#", "G",  "G#", "A",  "A#", "B"};
    // Floor division, so that notes below MIDI 0 still get a name and an octave.
    const int octave = (midi_note >= 0 ? midi_note / 12 : (midi_note - 11) / 12) - 1;
    // The floored octave keeps this within 0 to 11, a valid index: note -1 has octave -2 and
    // semitone 11, so "B-2".
    const int semitone = midi_note - 12 * (octave + 1);
    return std::string(kNames[static_cast<std::size_t>(semitone)]) + std::to_string(octave);
}

// {0, 90, 0} gives {120, 90, 90}. Every entry is above 0, which step_start_seconds needs for its
// division.
std::vector<int> tempo_in_force(const std::vector<int>& tempo_mark_at_step) {
    std::vector<int> tempo(tempo_mark_at_step.size());
    int in_force = kDefaultTempoBpm;
    for (std::size_t i = 0; i < tempo_mark_at_step.size(); ++i) {
        if (is_tempo_mark(tempo_mark_at_step[i])) in_force = tempo_mark_at_step[i];
        tempo[i] = in_force;
    }
    return tempo;
}

std::vector<double> step_start_seconds(const std::vector<int>& tempo_mark_at_step) {
    const std::vector<int> tempo = tempo_in_force(tempo_mark_at_step);
    // At 120 a step lasts 60 / (120 x 8) = 0.0625 s. An empty list gives the single entry 0.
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
    // A negative step casts to a huge index, so the sign is tested as well as the size.
    return step >= 0 && at < bytes.size() ? bytes[at] : static_cast<std::uint8_t>('R');
}

std::vector<int> bar_first_steps(const StepStream& stream) {
    std::vector<int> first{0};
    first.reserve(stream.bars.size() + 1);
    for (const StepBar& bar : stream.bars) first.push_back(first.back() + steps_of_bar(bar));
    return first;
}

std::vector<int> tempo_marks_of_stream(const StepStream& stream) {
    const std::vector<int> first = bar_first_steps(stream);
    std::vector<int> marks(static_cast<std::size_t>(first.back()), 0);
    // Set before the bars are read, so that a tempo line at the first step replaces it.
    if (!marks.empty()) marks[0] = stream.initial_tempo;
    for (std::size_t b = 0; b < stream.bars.size(); ++b) {
        const int steps = steps_of_bar(stream.bars[b]);
        for (const TempoChange& change : stream.bars[b].tempo_changes) {
            // A tempo line after the bar's last pair stands before no pair of
            // this bar; it takes effect with the next bar's first step.
            const int step = std::clamp(change.step, 0, steps);
            const auto at = static_cast<std::size_t>(first[b] + step);
            // A later line overwrites an earlier one at the same step, so one carried over from
            // the bar before gives way to one at this bar's step 0. After the last step of the
            // stream there is no entry, and the mark is dropped.
            if (at < marks.size() && is_tempo_mark(change.tempo)) marks[at] = change.tempo;
        }
    }
    return marks;
}

StepStream bars_of_stream(const StepStream& stream, int first, int last) {
    StepStream out;
    const std::vector<int> first_step = bar_first_steps(stream);
    const std::vector<int> tempo = tempo_in_force(tempo_marks_of_stream(stream));
    const auto from = static_cast<std::size_t>(first);
    const auto start = static_cast<std::size_t>(first_step[from]);
    // start equals tempo.size() when neither this bar nor a later one has steps.
    out.initial_tempo = start < tempo.size() ? tempo[start] : kDefaultTempoBpm;
    out.initial_beats = stream.bars[from].beats;
    out.bars.assign(stream.bars.begin() + first, stream.bars.begin() + last + 1);
    return out;
}

namespace {

// A bar number of the range, at most six digits; false for anything else.
bool read_bar_number(std::string_view text, int& out) {
    constexpr std::size_t kMostDigits = 6;
    if (text.empty() || text.size() > kMostDigits) return false;
    // Six digits fit an int. On false, out may hold the digits read so far.
    out = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        out = out * 10 + (c - '0');
    }
    return true;
}

}  // namespace

bool parse_bar_range(const std::string& text, BarRange& out, std::string& error) {
    const std::string_view all(text);
    const std::size_t dash = all.find('-');
    // An empty side keeps its default: "-8" leaves first at 1, "5-" leaves last at 0. A second
    // dash, as in "3-5-7", falls into the part after the first and is refused as no digit.
    BarRange range;
    bool ok = true;
    if (dash == std::string_view::npos) {
        ok = read_bar_number(all, range.first);
        range.last = range.first;
    } else {
        const std::string_view before = all.substr(0, dash);
        const std::string_view after = all.substr(dash + 1);
        ok = (before.empty() || read_bar_number(before, range.first)) &&
             (after.empty() || read_bar_number(after, range.last)) &&
             !(before.empty() && after.empty());
    }
    if (!ok) {
        error = "bars " + text + ": give A-B, A, A- or -B with bar numbers from 1";
        return false;
    }
    // A typed 0 as in "5-0" has to be caught here, or it would pass for the 0 that means the last
    // bar.
    if (range.first < 1 ||
        (dash != std::string_view::npos && !all.substr(dash + 1).empty() && range.last < 1)) {
        error = "bars " + text + ": bars are numbered from 1";
        return false;
    }
    if (range.last != 0 && range.last < range.first) {
        error = "bars " + text + ": the last bar comes before the first";
        return false;
    }
    out = range;
    return true;
}

bool resolve_bar_range(const BarRange& range, int bars, int& first, int& last, std::string& error) {
    const int wanted_last = range.last == 0 ? bars : range.last;
    // With the end filled in first, "5-" on 4 bars is refused as "bars 5-4". A piece of no bars
    // refuses every range parse_bar_range gives.
    if (range.first > bars || wanted_last > bars) {
        error = "bars " + std::to_string(range.first) + "-" + std::to_string(wanted_last) +
                ": the piece has " + std::to_string(bars) + (bars == 1 ? " bar" : " bars");
        return false;
    }
    first = range.first - 1;
    last = wanted_last - 1;
    return true;
}

// Fits bars of more than 5 beats or of 0 or fewer; a bar of 3 would also be told it plays its
// first 5.
std::string played_beats_text(int bar, int beats) {
    return "bar " + std::to_string(bar) + " has " + std::to_string(beats) + " beats; it plays " +
           (played_beats(beats) == 0
                ? std::string("no time")
                : std::string("its first 5, the 40 steps a bar holds, as 5/4"));
}

}  // namespace zrk::music
