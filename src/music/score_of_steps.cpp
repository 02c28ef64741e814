#include "music/score_of_steps.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "music/musical_reading.h"
#include "score/mdc_reader.h"

namespace zrk::music {

namespace {

constexpr int kLargestMark = 32767;
// The shortest alternation read as a chord: two steps of two notes are two
// notes either way, and from three on a chord takes fewer entries.
constexpr int kShortestChordSteps = 3;

// The pitches that sound at one step of a rebuilt voice: none, one, or the
// two of a chord (lower first).
struct StepPitches {
    std::array<int, 2> pitch{};
    int count = 0;
    bool holds(int p) const { return (count > 0 && pitch[0] == p) || (count > 1 && pitch[1] == p); }
};

// Whether a chord of two notes alternates between them at all: chord side 0
// and 1 start on the highest or the lowest note and turn at every chord step
// of a bar; any other side takes the lowest note at every chord step.
bool chords_alternate(int sp) {
    return sp == 0 || sp == 1;
}

// The note a chord of `a` and `b` plays at a bar's chord step that has
// `chord_steps_before` chord steps before it.
int chord_note(int sp, int chord_steps_before, int a, int b) {
    const bool even = chord_steps_before % 2 == 0;
    const bool highest = sp == 0 ? even : sp == 1 ? !even : false;
    return highest ? std::max(a, b) : std::min(a, b);
}

// How many steps from `from` alternate between the pitches at `from` and
// `from` + 1: at least 2 when those are two different notes, else 0.
int alternation_at(const std::vector<int>& pitches, std::size_t from) {
    if (from + 1 >= pitches.size()) return 0;
    const int x = pitches[from];
    const int y = pitches[from + 1];
    if (x == 0 || y == 0 || x == y) return 0;
    std::size_t end = from + 2;
    while (end < pitches.size() && pitches[end] == ((end - from) % 2 == 0 ? x : y)) ++end;
    return static_cast<int>(end - from);
}

// The pitches of each step of one voice of a bar, with chords where the
// voice alternates as the conversion plays one; `chords` counts them.
std::vector<StepPitches> voice_pitches(const std::vector<int>& pitches, int sp, int& chords) {
    std::vector<StepPitches> out(pitches.size());
    int chord_steps = 0;  // of this bar so far, which the alternation counts
    for (std::size_t s = 0; s < pitches.size();) {
        const int p = pitches[s];
        if (p == 0) {
            ++s;
            continue;
        }
        const int run = chords_alternate(sp) ? alternation_at(pitches, s) : 0;
        // A chord stands only where it would start on the note the voice
        // plays; otherwise the step is a note of its own, and the chord may
        // start at the next one.
        if (run >= kShortestChordSteps && chord_note(sp, chord_steps, p, pitches[s + 1]) == p) {
            const int low = std::min(p, pitches[s + 1]);
            const int high = std::max(p, pitches[s + 1]);
            for (int i = 0; i < run; ++i) out[s + static_cast<std::size_t>(i)] = {{low, high}, 2};
            chord_steps += run;
            ++chords;
            s += static_cast<std::size_t>(run);
            continue;
        }
        out[s] = {{p, 0}, 1};
        ++s;
    }
    return out;
}

struct Entry {
    int start = 0;  // from 1
    int length = 0;
    int pitch = 0;
};

// The note list of a voice's steps: one entry for each run of one pitch over
// consecutive steps, by start step and, among those that start together, by
// rising pitch, as a note list is committed from its bar table.
std::vector<Entry> entries_of(const std::vector<StepPitches>& steps, bool& held_notes) {
    std::vector<Entry> out;
    for (std::size_t s = 0; s < steps.size(); ++s) {
        for (int i = 0; i < steps[s].count; ++i) {
            const int p = steps[s].pitch[static_cast<std::size_t>(i)];
            if (s > 0 && steps[s - 1].holds(p)) continue;
            std::size_t end = s + 1;
            while (end < steps.size() && steps[end].holds(p)) ++end;
            out.push_back({static_cast<int>(s) + 1, static_cast<int>(end - s), p});
            if (end - s > 1) held_notes = true;
        }
    }
    return out;
}

std::int16_t as_mark(int value) {
    return static_cast<std::int16_t>(std::clamp(value, -kLargestMark - 1, kLargestMark));
}

std::string bar_place(int bar, int step) {
    return "bar " + std::to_string(bar) + ", step " + std::to_string(step);
}

}  // namespace

ScoreRebuild score_of_steps(const StepStream& steps, int sp, int tp, Score& score) {
    ScoreRebuild result;
    score = Score{};
    score.TEMPO.clear();
    const int bars = std::min<int>(static_cast<int>(steps.bars.size()), kMaxBars);
    score.LAST = static_cast<std::int16_t>(bars);
    bool held_notes = false;
    bool chords_lost = false;

    for (int bar = 1; bar <= bars; ++bar) {
        const StepBar& step_bar = steps.bars[static_cast<std::size_t>(bar - 1)];
        // The text drops a bar length's sign, and a bar of 0 or fewer beats
        // writes no pairs: a mark without pairs stood for minus its value.
        const int beats = steps_of_bar(step_bar) == 0 ? -step_bar.beats : step_bar.beats;
        if (beats > kLargestMark) {
            result.notices.push_back("bar " + std::to_string(bar) + ": a bar length of " +
                                     std::to_string(beats) + " beats is held to 32767");
        }
        score.NUME(bar) = as_mark(beats);

        for (const TempoChange& change : step_bar.tempo_changes) {
            const int step = change.step + 1;
            if (change.tempo <= 0) {
                result.notices.push_back(bar_place(bar, step) + ": a tempo line of " +
                                         std::to_string(change.tempo) +
                                         " is no tempo mark and is left out");
                continue;
            }
            if (change.tempo > kLargestMark) {
                result.notices.push_back(bar_place(bar, step) + ": tempo " +
                                         std::to_string(change.tempo) + " is held to 32767");
            }
            score.TEMPO(ScoreArrays::tempo_index(bar, step)) = as_mark(change.tempo);
        }

        for (int voice = 0; voice < 2; ++voice) {
            // TP 0 writes track 0 first in each pair.
            const int track = tp == 0 ? voice : 1 - voice;
            std::vector<int> pitches(static_cast<std::size_t>(steps_of_bar(step_bar)));
            for (std::size_t s = 0; s < pitches.size(); ++s) {
                pitches[s] = pitch_of_step_byte(step_byte_at(step_bar, voice, static_cast<int>(s)));
            }
            const std::vector<Entry> entries =
                entries_of(voice_pitches(pitches, sp, result.chords), held_notes);
            if (!chords_alternate(sp) && !entries.empty()) chords_lost = true;
            const auto kept = std::min<std::size_t>(entries.size(), kNoteEntries);
            if (kept < entries.size()) {
                result.notices.push_back(
                    bar_place(bar, entries[kept].start) + ", track " + std::to_string(track) +
                    ": " + std::to_string(entries.size()) + " notes, more than the " +
                    std::to_string(kNoteEntries) + " a bar holds; the last " +
                    std::to_string(entries.size() - kept) + " from here are left out");
            }
            NoteArray& notes = track == 0 ? score.A : score.B;
            for (std::size_t e = 0; e < kept; ++e) {
                const int entry = static_cast<int>(e) + 1;
                notes(bar, entry, 0) = static_cast<std::int16_t>(entries[e].start);
                notes(bar, entry, 1) = static_cast<std::int16_t>(entries[e].length);
                notes(bar, entry, 2) = static_cast<std::int16_t>(entries[e].pitch);
            }
            result.notes += static_cast<int>(kept);
        }
    }

    // The first step: the first tempo line is the mark there, but a mark of
    // 0 or less writes its digits in that line and no tempo line at the
    // step, so a first line alone stood for minus its value.
    if (bars > 0) {
        const std::int16_t at_first_step = score.TEMPO(1);
        if (at_first_step == 0) {
            score.TEMPO(1) = as_mark(-steps.initial_tempo);
        } else if (at_first_step != steps.initial_tempo) {
            result.notices.push_back(
                "the first tempo line says " + std::to_string(steps.initial_tempo) +
                ", the tempo line of bar 1, step 1 " + std::to_string(at_first_step) +
                ": the score keeps " + std::to_string(at_first_step));
        }
    } else if (steps.initial_tempo != kDefaultTempoBpm || steps.initial_beats != 4) {
        result.notices.emplace_back(
            "a file of no bars: its first tempo and bar length have no bar to stand in");
    }

    if (held_notes) {
        result.notices.emplace_back(
            "a note held over steps may have been notes of one pitch one after another: the "
            "text cannot tell them apart");
    }
    if (result.chords > 0) {
        result.notices.push_back(
            std::to_string(result.chords) + (result.chords == 1 ? " chord" : " chords") +
            " rebuilt from steps that alternate between two notes: a chord of more notes kept "
            "only its highest and lowest, the text holds no others");
    }
    if (chords_lost) {
        result.notices.push_back("with chord side " + std::to_string(sp) +
                                 " every chord played its lowest note alone: chords cannot be "
                                 "told from single notes");
    }
    if (bars > 0) result.notices.emplace_back("the text holds no keys: every bar has key 0");
    return result;
}

bool score_of_mdc(std::span<const std::uint8_t> bytes, int sp, int tp, Score& score,
                  ScoreRebuild& rebuild, std::string& error) {
    StepStream steps;
    std::string why;
    if (!read_mdc(bytes, steps, why)) {
        error = "is not a readable .MDC file (" + why + ")";
        return false;
    }
    rebuild = score_of_steps(steps, sp, tp, score);
    return true;
}

}  // namespace zrk::music
