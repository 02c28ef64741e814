// Random scores within the limits of a score file and of MIDI, for the tests
// that carry scores through other formats and back.
#pragma once

#include <algorithm>
#include <random>
#include <vector>

#include "music/musical_reading.h"
#include "score/score_file.h"

namespace zrk::test {

using music::steps_of_bar;

struct RandomNote {
    int start, length, pitch;
    bool operator<(const RandomNote& o) const {
        return start != o.start ? start < o.start
                                : (pitch != o.pitch ? pitch < o.pitch : length < o.length);
    }
};

// A random score within the limits of a score file and of MIDI: bars of 1 to
// 5 beats, up to 32 notes a bar a track inside their bar, no two notes of one
// pitch overlapping in a track (MIDI cannot tell which of them ends first),
// tempo marks of 4 to 5477 (a MIDI tempo carries each exactly) at steps inside their bars, and a
// mark at bar 1, step 1 (without one the score file itself reads 120 there).
// A dense score gives a third of its bars' tracks as many notes as the bar
// has steps (at most 32), all sounding at once from step 1 with different
// lengths.
inline Score random_score(std::mt19937& rng, int bars, bool dense = false) {
    const auto uniform = [&](int lo, int hi) {
        return std::uniform_int_distribution<int>(lo, hi)(rng);
    };
    Score score;
    score.LAST = static_cast<std::int16_t>(bars);
    int key = uniform(-7, 7);
    for (int bar = 1; bar <= bars; ++bar) {
        const int beats = uniform(1, 5);
        const int steps = steps_of_bar(beats);
        score.NUME(bar) = static_cast<std::int16_t>(beats);
        if (uniform(0, 4) == 0) key = uniform(-32768, 32767);
        score.KY(bar) = static_cast<std::int16_t>(key);
        for (int track = 0; track < 2; ++track) {
            NoteArray& list = track == 0 ? score.A : score.B;
            std::vector<RandomNote> notes;
            // Steps each pitch is busy, so that one pitch never overlaps itself.
            std::vector<std::vector<bool>> busy(kPitches + 1, std::vector<bool>(steps + 1, false));
            if (dense && uniform(0, 2) == 0) {
                // As many notes as the bar has steps, at most 32, all from
                // step 1, each of another length and pitch.
                const int count = std::min(kNoteEntries, steps);
                std::vector<int> pitches(kPitches);
                for (int p = 0; p < kPitches; ++p) pitches[static_cast<std::size_t>(p)] = p + 1;
                std::shuffle(pitches.begin(), pitches.end(), rng);
                for (int i = 0; i < count; ++i) {
                    const int pitch = pitches[static_cast<std::size_t>(i)];
                    notes.push_back({1, i + 1, pitch});
                    for (int s = 1; s <= i + 1; ++s)
                        busy[static_cast<std::size_t>(pitch)][static_cast<std::size_t>(s)] = true;
                }
            }
            const int wanted = uniform(0, 4) == 0 ? kNoteEntries : uniform(0, 12);
            for (int tries = 0; tries < 200 && static_cast<int>(notes.size()) < wanted; ++tries) {
                const int start = uniform(1, steps);
                const int length =
                    uniform(1, std::min(steps - start + 1, uniform(0, 1) == 0 ? 4 : 40));
                const int pitch = uniform(1, kPitches);
                bool free = true;
                for (int s = start; s < start + length; ++s) free = free && !busy[pitch][s];
                if (!free) continue;
                for (int s = start; s < start + length; ++s) busy[pitch][s] = true;
                notes.push_back({start, length, pitch});
            }
            std::sort(notes.begin(), notes.end());
            for (std::size_t i = 0; i < notes.size(); ++i) {
                const int entry = static_cast<int>(i) + 1;
                list(bar, entry, 0) = static_cast<std::int16_t>(notes[i].start);
                list(bar, entry, 1) = static_cast<std::int16_t>(notes[i].length);
                list(bar, entry, 2) = static_cast<std::int16_t>(notes[i].pitch);
            }
        }
        for (int step = 1; step <= steps; ++step) {
            if ((bar == 1 && step == 1) || uniform(0, 30) == 0) {
                const int mark = uniform(0, 9) == 0 ? uniform(4, 5477) : uniform(40, 240);
                score.TEMPO((bar - 1) * kStepsPerBar + step) = static_cast<std::int16_t>(mark);
            }
        }
    }
    return score;
}

}  // namespace zrk::test
