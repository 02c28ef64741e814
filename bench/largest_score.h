// The largest score the companion handles: 130 bars of 5 beats, both tracks
// full of chords on every step, and a tempo change on every step.
#pragma once

#include "score/score_file.h"

namespace zrk::bench {

inline Score largest_score() {
    Score score;
    score.LAST = kMaxBars;
    for (int bar = 1; bar <= kMaxBars; ++bar) {
        score.NUME(bar) = 5;
        score.KY(bar) = static_cast<std::int16_t>(bar % 12);
        for (int step = 1; step <= kStepsPerBar; ++step) {
            score.TEMPO(ScoreArrays::tempo_index(bar, step)) =
                static_cast<std::int16_t>(100 + (bar + step) % 2 * 20);
        }
        // 32 notes a track: pairs that start together and sound for 10
        // steps, so every step holds a chord of at least two notes.
        for (int e = 1; e <= kNoteEntries; ++e) {
            const int start = 1 + ((e - 1) / 2) % 4 * 10;
            for (NoteArray* notes : {&score.A, &score.B}) {
                (*notes)(bar, e, 0) = static_cast<std::int16_t>(start);
                (*notes)(bar, e, 1) = 10;
                (*notes)(bar, e, 2) =
                    static_cast<std::int16_t>(1 + (e * 7 + (notes == &score.B ? 3 : 0)) % 72);
            }
        }
    }
    return score;
}

}  // namespace zrk::bench
