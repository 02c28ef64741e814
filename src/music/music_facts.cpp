/*
 * Gathers the figures of a piece and renders them as lines of text or as JSON. facts_of fills a
 * MusicFacts first: bars, beats, tempo marks and pitches come from the score when there is one,
 * else from the step stream, while tones and playing time come from performing the steps in both
 * cases. The notes counted in a score can therefore differ from the tones played. The two
 * renderers only read the finished facts and choose between the score and .MDC forms by
 * `from_score`.
 */
#include "music/music_facts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>

#include "host/shown_name.h"
#include "music/musical_reading.h"
#include "music/performance.h"

namespace zrk::music {

namespace {

// The steps of a score's bar that the conversion writes: 8 a beat, none for
// a bar of no beats, and no more than the bar table's 40.
int written_steps(int beats) {
    // Three beats give 24 steps; six would give 48 and are held to 40.
    return std::clamp(8 * beats, 0, kStepsPerBar);
}

// With value_or the first note becomes both the lowest and the highest. The two are set together,
// so the renderers test one and then read both.
void note_pitch(MusicFacts& facts, int midi_note) {
    facts.lowest_note = std::min(facts.lowest_note.value_or(midi_note), midi_note);
    facts.highest_note = std::max(facts.highest_note.value_or(midi_note), midi_note);
}

// Needs the marks in time order, since the first one added stays `first`. A count of 0 is the sign
// of that case, so the count goes up last.
void add_tempo_mark(TempoMarkFacts& marks, int tempo) {
    if (marks.count == 0) {
        marks.first = marks.lowest = marks.highest = tempo;
    } else {
        marks.lowest = std::min(marks.lowest, tempo);
        marks.highest = std::max(marks.highest, tempo);
    }
    ++marks.count;
}

void add_score_facts(const Score& score, int transpose, MusicFacts& facts) {
    facts.from_score = true;
    // Held to the bars a score can have, because the loop below uses the bar number as an index
    // into the score's tables.
    facts.bars = std::clamp<int>(score.LAST, 0, kMaxBars);
    for (int bar = 1; bar <= facts.bars; ++bar) {
        const int beats = score.NUME(bar);
        facts.beats += played_beats(beats);
        if (bar > 1 && beats != score.NUME(bar - 1)) ++facts.bar_length_changes;
        const int last_step = written_steps(beats);
        for (int step = 1; step <= kStepsPerBar; ++step) {
            const int mark = score.TEMPO(ScoreArrays::tempo_index(bar, step));
            if (!is_tempo_mark(mark)) continue;
            // A mark past the written steps is counted as dropped and takes no part in the first,
            // lowest and highest.
            if (step <= last_step) {
                add_tempo_mark(facts.tempo_marks, mark);
            } else {
                ++facts.dropped.tempo_marks_past_bar_end;
            }
        }
        for (int track = 0; track < 2; ++track) {
            const NoteArray& notes = track == 0 ? score.A : score.B;
            std::map<int, int> starting_at;
            int entry = 1;
            // The list ends at its first start step of 0. `entry` is declared outside the loop so
            // that the search for leftover entries below goes on from where this one stops.
            for (; entry <= kNoteEntries && notes(bar, entry, 0) != 0; ++entry) {
                const int start = notes(bar, entry, 0);
                const int length = notes(bar, entry, 1);
                const int pitch = notes(bar, entry, 2);
                ++facts.notes[static_cast<std::size_t>(track)];
                // Every note marks at least its first step, whatever its
                // length.
                const int end = start + std::max(length, 1) - 1;
                // A note from step -1 of length 3 ends at step 1 and still sounds there; with
                // length 2 it ends at 0 and is out of range. Such a note is already in
                // `facts.notes`, but it is kept out of the pitch range and the chord groups.
                if (pitch < 1 || pitch > kPitches || end < 1) {
                    ++facts.dropped.notes_out_of_range;
                    continue;
                }
                note_pitch(facts, midi_note_of_pitch(pitch, transpose));
                // In a bar of 24 steps, a note from step 23 of length 4 ends at 26 and counts
                // here. It still goes on to the next check, so one note can count both as cut and
                // as part of a chord.
                if (end > last_step) ++facts.dropped.notes_past_bar_end;
                if (start >= 1 && start <= last_step) ++starting_at[start];
            }
            // Three notes starting at one step drop two; a note alone at its step adds 0.
            for (const auto& [start, count] : starting_at) facts.dropped.chord_notes += count - 1;
            // Begins at the entry that ended the list, so a start step of 0 beside a leftover
            // length or pitch counts too. A full list leaves nothing to look at.
            for (; entry <= kNoteEntries; ++entry) {
                const bool holds_something = notes(bar, entry, 0) != 0 ||
                                             notes(bar, entry, 1) != 0 || notes(bar, entry, 2) != 0;
                if (holds_something) ++facts.dropped.entries_after_list_end;
            }
        }
    }
}

void add_stream_facts(const StepStream& steps, int transpose, MusicFacts& facts) {
    facts.bars = static_cast<int>(steps.bars.size());
    for (std::size_t b = 0; b < steps.bars.size(); ++b) {
        const StepBar& bar = steps.bars[b];
        // The mark of a bar without pairs stood for a length of none.
        facts.beats += steps_of_bar(bar) / kStepsPerBeat;
        if (b > 0 && bar.beats != steps.bars[b - 1].beats) ++facts.bar_length_changes;
        for (int voice = 0; voice < 2; ++voice) {
            for (int s = 0; s < steps_of_bar(bar); ++s) {
                // A held pitch is met again at each of its steps, which leaves the lowest and
                // highest as they are but would spoil a count; no notes are counted here.
                const int pitch = pitch_of_step_byte(step_byte_at(bar, voice, s));
                if (pitch != 0) note_pitch(facts, midi_note_of_pitch(pitch, transpose));
            }
        }
    }
    // The same test as for a score's marks, so values that are no tempo mark stay out of the count
    // and the range.
    for (const int mark : tempo_marks_of_stream(steps)) {
        if (is_tempo_mark(mark)) add_tempo_mark(facts.tempo_marks, mark);
    }
}

std::string plural(int count, const std::string& one, const std::string& many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

MusicFacts facts_of(const StepStream& steps, const Score* score, int transpose_semitones) {
    MusicFacts facts;
    if (score != nullptr) {
        add_score_facts(*score, transpose_semitones, facts);
    } else {
        add_stream_facts(steps, transpose_semitones, facts);
    }
    const Performance performance = perform(steps, transpose_semitones);
    for (std::size_t v = 0; v < 2; ++v)
        facts.tones[v] = static_cast<int>(performance.voices[v].size());
    facts.playing_seconds = performance.length_s;
    return facts;
}

std::string clock_text(double seconds) {
    // Rounding to tenths comes before the split so that a carry reaches the minutes: 59.96 s
    // becomes 600 tenths and reads 1:00.0, not 0:60.0. A negative time reads 0:00.0.
    const auto tenths = static_cast<long long>(std::llround(std::max(0.0, seconds) * 10.0));
    const long long minutes = tenths / 600;
    const long long hours = minutes / 60;
    char text[48];
    if (hours > 0) {
        // 3725.5 s is 37255 tenths, or 62 whole minutes and 1 whole hour, and reads 1:02:05.5.
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld.%lld", hours, minutes % 60,
                      (tenths / 10) % 60, tenths % 10);
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld.%lld", minutes, (tenths / 10) % 60,
                      tenths % 10);
    }
    return text;
}

std::string facts_text(const std::string& name, const MusicFacts& facts) {
    std::string out = host::shown_name(name) + (facts.from_score ? " (score)\n" : " (.MDC file)\n");
    out += "  bars: " + std::to_string(facts.bars) + ", " + plural(facts.beats, "beat", "beats") +
           ", " + plural(facts.bar_length_changes, "bar length change", "bar length changes") +
           "\n";
    const TempoMarkFacts& marks = facts.tempo_marks;
    out += "  tempo marks: " + std::to_string(marks.count);
    if (marks.count > 0) {
        out += " (first " + std::to_string(marks.first) + ", lowest " +
               std::to_string(marks.lowest) + ", highest " + std::to_string(marks.highest) + ")";
    } else {
        out += " (" + std::to_string(kDefaultTempoBpm) + " throughout)";
    }
    out += "\n";
    if (facts.from_score) {
        out += "  notes: track 0 " + std::to_string(facts.notes[0]) + ", track 1 " +
               std::to_string(facts.notes[1]) + "\n";
    }
    out += "  tones played: voice 1 " + std::to_string(facts.tones[0]) + ", voice 2 " +
           std::to_string(facts.tones[1]) + "\n";
    out +=
        "  pitch range: " +
        (facts.lowest_note ? note_name(*facts.lowest_note) + " to " + note_name(*facts.highest_note)
                           : std::string("none")) +
        "\n";
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.3f", facts.playing_seconds);
    out += "  playing time: " + clock_text(facts.playing_seconds) + " (" + seconds + " s)\n";
    if (facts.from_score) {
        const DroppedFacts& d = facts.dropped;
        out += "  left out by the conversion: " + plural(d.chord_notes, "note", "notes") +
               " starting with another on one track, " +
               plural(d.notes_past_bar_end, "note", "notes") + " past a bar's end, " +
               plural(d.entries_after_list_end, "entry", "entries") + " after a list's end, " +
               plural(d.notes_out_of_range, "note", "notes") + " out of range, " +
               plural(d.tempo_marks_past_bar_end, "tempo mark", "tempo marks") +
               " past a bar's end\n";
    }
    return out;
}

std::string facts_json(const std::string& name, const MusicFacts& facts) {
    using Json = nlohmann::ordered_json;
    // The ordered kind of JSON object keeps its members as they were added, so the order of the
    // assignments below is the order of the output; moving one changes the text.
    Json out;
    // The name is written by its own rule below, which keeps every name's
    // bytes; here it holds the place of the first member.
    out["file"] = "";
    out["kind"] = facts.from_score ? "score" : "mdc";
    out["bars"] = facts.bars;
    out["beats"] = facts.beats;
    out["bar_length_changes"] = facts.bar_length_changes;
    const TempoMarkFacts& marks = facts.tempo_marks;
    // Without marks the fields hold 0, which would read as a tempo, so null is written instead.
    const auto when_any = [&marks](int value) {
        return marks.count > 0 ? Json(value) : Json(nullptr);
    };
    out["tempo_marks"] = {{"count", marks.count},
                          {"first", when_any(marks.first)},
                          {"lowest", when_any(marks.lowest)},
                          {"highest", when_any(marks.highest)}};
    out["notes"] = facts.from_score ? Json(facts.notes) : Json(nullptr);
    out["tones"] = facts.tones;
    if (facts.lowest_note) {
        out["pitch_range"] = {{"lowest", note_name(*facts.lowest_note)},
                              {"highest", note_name(*facts.highest_note)},
                              {"lowest_midi", *facts.lowest_note},
                              {"highest_midi", *facts.highest_note}};
    } else {
        out["pitch_range"] = nullptr;
    }
    // Milliseconds are as fine as anyone times a piece.
    out["playing_seconds"] = std::round(facts.playing_seconds * 1000.0) / 1000.0;
    if (facts.from_score) {
        const DroppedFacts& d = facts.dropped;
        out["dropped"] = {{"chord_notes", d.chord_notes},
                          {"notes_past_bar_end", d.notes_past_bar_end},
                          {"entries_after_list_end", d.entries_after_list_end},
                          {"notes_out_of_range", d.notes_out_of_range},
                          {"tempo_marks_past_bar_end", d.tempo_marks_past_bar_end}};
    } else {
        out["dropped"] = nullptr;
    }
    // An indent of -1 keeps the object on one line without spaces, which the cut below counts on.
    // The replace handler puts a substitute for bytes that are not valid UTF-8, where the default
    // would throw.
    std::string text = out.dump(-1, ' ', false, Json::error_handler_t::replace);
    constexpr std::string_view kFilePlace = "{\"file\":\"\"";
    // The dump begins with the ten characters of `kFilePlace`. They are cut off and the name is
    // written in their place, so the rest starts at the comma before "kind". This holds only while
    // "file" is the first member and its value is empty.
    return "{\"file\":" + host::json_name(name) + text.substr(kFilePlace.size());
}

}  // namespace zrk::music
