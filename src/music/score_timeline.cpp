/*
 * Lays a score out on one time line counted in steps, and separately settles notes of one key that
 * overlap. read_score_timeline first walks the bars to fix where each begins, then places both
 * tracks' notes against those starts. What it cannot place becomes a warning, but a bar without
 * playable beats sets the error and returns a partial timeline, so callers must test the error
 * first. The overlap functions work on a list of SoundingNote that the caller builds, and change
 * only off times.
 */
#include "music/score_timeline.h"

#include "music/musical_reading.h"

#include <algorithm>

namespace zrk::music {

std::string place_text(int bar, int step) {
    return "bar " + std::to_string(bar) + ", step " + std::to_string(step);
}

void resolve_same_pitch_overlaps(std::vector<SoundingNote>& notes,
                                 const std::function<void(std::size_t changed, std::size_t met,
                                                          SamePitchOverlap how)>& changed) {
    // Sorts indexes and not the notes, so the caller's list keeps its order and the callback's
    // indexes point into it.
    std::vector<std::size_t> order(notes.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Groups the notes by key, then by start, the longest first. The sort is stable, so of two
    // equal notes the one earlier in the list is kept.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const SoundingNote& x = notes[a];
        const SoundingNote& y = notes[b];
        if (x.key != y.key) return x.key < y.key;
        if (x.on_tick != y.on_tick) return x.on_tick < y.on_tick;
        return x.off_tick > y.off_tick;
    });
    for (std::size_t i = 0; i + 1 < order.size(); ++i) {
        SoundingNote& first = notes[order[i]];
        SoundingNote& next = notes[order[i + 1]];
        // Notes that only touch are no overlap: one from 0 to 4 and one from 4 to 8 both stay
        // whole.
        if (next.key != first.key || first.off_tick <= next.on_tick) continue;
        if (first.on_tick == next.on_tick) {
            // The longer stands first in the order: the other is left out,
            // and the longer is compared with the notes after it.
            changed(order[i + 1], order[i], SamePitchOverlap::kLeftOut);
            next.off_tick = next.on_tick;
            // With notes 0-8, 0-4 and 6-10 of one key, the second becomes 0-0 and changes places
            // with the first, so the next round compares 0-8 with 6-10 and ends it at 6. Without
            // the swap that overlap would be missed.
            std::swap(order[i], order[i + 1]);
            continue;
        }
        // Called before the change, so the callback still sees the old off time. The note ends
        // here even if the next one is shorter: 0-10 met by 2-4 becomes 0-2 and does not resume at
        // 4.
        changed(order[i], order[i + 1], SamePitchOverlap::kEnded);
        first.off_tick = next.on_tick;
    }
}

// The track number only labels the warnings; the list should hold the notes of one track, as notes
// are matched by key alone.
void end_same_pitch_overlaps(std::vector<SoundingNote>& notes, int track,
                             std::vector<std::string>& warnings) {
    const auto where = [&](const SoundingNote& note) {
        return place_text(note.bar, note.step) + ", track " + std::to_string(track) + ": note " +
               std::to_string(note.pitch);
    };
    resolve_same_pitch_overlaps(notes, [&](std::size_t changed, std::size_t met,
                                           SamePitchOverlap how) {
        if (how == SamePitchOverlap::kLeftOut) {
            warnings.push_back(
                where(notes[changed]) +
                " left out: a note of its pitch as long or longer begins at the same step");
            return;
        }
        warnings.push_back(
            where(notes[changed]) + " ended at bar " + std::to_string(notes[met].bar) + ", step " +
            std::to_string(notes[met].step) + ", where the next note of its pitch begins");
    });
}

ScoreTimeline read_score_timeline(const Score& score, int transpose_semitones, int lowest_note) {
    ScoreTimeline timeline;
    // Each bar then appends its own end, so the list has one entry more than there are bars, and a
    // score without bars ends at 0.
    timeline.bar_start.push_back(0);
    for (int bar = 1; bar <= score.LAST; ++bar) {
        // A bar plays as the player plays it: cut to 5 beats. A bar of no
        // time has no measure to stand in.
        const int beats = played_beats(score.NUME(bar));
        if (beats == 0) {
            timeline.error = played_beats_text(bar, score.NUME(bar)) + "; a measure has 1 to 5";
            return timeline;
        }
        if (beats != score.NUME(bar))
            timeline.warnings.push_back(played_beats_text(bar, score.NUME(bar)));
        timeline.beats.push_back(beats);
        timeline.bar_start.push_back(timeline.bar_start.back() + steps_of_bar(beats));
        // Bar 1 is tested first, so the key of a bar 0 is not asked for.
        if (bar == 1 || score.KY(bar) != score.KY(bar - 1))
            timeline.keys.push_back({bar, score.KY(bar)});
        // Runs over all step places, even those past a shorter bar's end, so that a mark there is
        // reported and not silently lost.
        for (int step = 1; step <= kStepsPerBar; ++step) {
            const int mark = score.TEMPO(ScoreArrays::tempo_index(bar, step));
            if (!is_tempo_mark(mark)) continue;
            if (step > steps_of_bar(beats)) {
                timeline.warnings.push_back(place_text(bar, step) + ": tempo mark " +
                                            std::to_string(mark) +
                                            " after the end of the bar left out");
                continue;
            }
            // The bar's end has already been appended, so its start is entry bar - 1 and not the
            // last one. Steps count from 1: step 3 of a bar that starts at 16 lies at 18.
            timeline.tempos.push_back(
                {bar, step, timeline.bar_start[static_cast<std::size_t>(bar - 1)] + step - 1,
                 mark});
        }
    }
    // The notes need a pass of their own, because a note may last into later bars and the end of
    // the piece is known only now.
    const long end = timeline.end();
    for (int track = 0; track < 2; ++track) {
        const NoteArray& notes = track == 0 ? score.A : score.B;
        for (int bar = 1; bar <= score.LAST; ++bar) {
            const int steps = steps_of_bar(played_beats(score.NUME(bar)));
            for (int entry = 1; entry <= kNoteEntries; ++entry) {
                const int start = notes(bar, entry, 0);
                // A start of 0 closes the bar's list; entries after it are not read.
                if (start == 0) break;
                const int length = notes(bar, entry, 1);
                const int pitch = notes(bar, entry, 2);
                const int midi_note = midi_note_of_pitch(pitch, transpose_semitones);
                const std::string where = place_text(bar, start) + ", track " +
                                          std::to_string(track) + ": note " + std::to_string(pitch);
                // The checks run in turn and each skips the rest, so a note left out gets one
                // warning, for the first rule it breaks.
                if (start < 1 || start > steps) {
                    timeline.warnings.push_back(where + " outside its bar left out");
                    continue;
                }
                if (length < 1) {
                    timeline.warnings.push_back(where + " of length " + std::to_string(length) +
                                                " left out");
                    continue;
                }
                if (midi_note < lowest_note || midi_note > 127) {
                    timeline.warnings.push_back(
                        where + " is MIDI note " + std::to_string(midi_note) + ", outside " +
                        std::to_string(lowest_note) + " to 127, and left out");
                    continue;
                }
                const long on = timeline.bar_start[static_cast<std::size_t>(bar - 1)] + start - 1;
                long off = on + length;
                // Only the end of the piece cuts a note, not its own bar line. With the end at 32,
                // a note at 30 of length 5 is cut to length 2. The start lies inside a bar, so at
                // least one step remains.
                if (off > end) {
                    off = end;
                    timeline.warnings.push_back(where + " cut at the end of the last bar");
                }
                timeline.notes.push_back({track, bar, start, pitch, on, off - on, midi_note});
            }
        }
    }
    return timeline;
}

}  // namespace zrk::music
