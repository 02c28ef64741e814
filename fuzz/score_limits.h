// What every score an import makes holds to: the score file's limits, every
// note inside its bar, and no tempo mark past its bar's end. For the fuzz
// targets of the imports.
#pragma once

#include "fuzz_check.h"
#include "music/musical_reading.h"
#include "score/score_file.h"

namespace zrk::fuzz {

inline void check_score_limits(const zrk::Score& score) {
    ZRK_FUZZ_CHECK(score.LAST >= 0 && score.LAST <= zrk::kMaxBars);
    for (int bar = 1; bar <= score.LAST; ++bar) {
        const int beats = score.NUME(bar);
        ZRK_FUZZ_CHECK(beats >= 1 && beats <= 5);
        const int steps = zrk::music::steps_of_bar(beats);
        for (const zrk::NoteArray* notes : {&score.A, &score.B}) {
            for (int entry = 1; entry <= zrk::kNoteEntries && (*notes)(bar, entry, 0) != 0;
                 ++entry) {
                const int start = (*notes)(bar, entry, 0);
                const int length = (*notes)(bar, entry, 1);
                const int pitch = (*notes)(bar, entry, 2);
                ZRK_FUZZ_CHECK(start >= 1 && length >= 1 && start + length - 1 <= steps);
                ZRK_FUZZ_CHECK(pitch >= 1 && pitch <= zrk::kPitches);
            }
        }
        for (int step = steps + 1; step <= zrk::kStepsPerBar; ++step) {
            ZRK_FUZZ_CHECK(score.TEMPO((bar - 1) * zrk::kStepsPerBar + step) == 0);
        }
    }
}

}  // namespace zrk::fuzz
