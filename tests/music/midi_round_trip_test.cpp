// Export and import undo each other: a score within the limits comes back
// from its MIDI file, and a quantised MIDI file comes back from its score.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>

#include "music/midi_export.h"
#include "music/midi_import.h"
#include "music/musical_reading.h"
#include "support/test_support.h"

namespace zrk::music {
namespace {

struct Note {
    int start, length, pitch;
    bool operator<(const Note& o) const {
        return start != o.start ? start < o.start
                                : (pitch != o.pitch ? pitch < o.pitch : length < o.length);
    }
};

// A random score within the limits of a score file and of MIDI: bars of 1 to
// 5 beats, up to 32 notes a bar a track inside their bar, no two notes of one
// pitch overlapping in a track (MIDI cannot tell which of them ends first),
// tempo marks of 4 to 5477 (a MIDI tempo carries each exactly) at steps inside their bars, and a
// mark at bar 1, step 1 (without one the score file itself reads 120 there).
Score random_score(std::mt19937& rng, int bars) {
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
            std::vector<Note> notes;
            // Steps each pitch is busy, so that one pitch never overlaps itself.
            std::vector<std::vector<bool>> busy(kPitches + 1, std::vector<bool>(steps + 1, false));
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

TEST(MidiRoundTrip, EveryRandomScoreWithinTheLimitsComesBackFromItsMidiFile) {
    std::mt19937 rng(20261220);
    const int kScores = 200;
    for (int i = 0; i < kScores; ++i) {
        const int bars =
            i == 0 ? kMaxBars : (i == 1 ? 0 : std::uniform_int_distribution<int>(1, 24)(rng));
        const Score score = random_score(rng, bars);
        const MidiExport midi = export_midi(score);
        ASSERT_TRUE(midi.error.empty()) << midi.error;
        ASSERT_TRUE(midi.warnings.empty()) << midi.warnings.front();
        Score back;
        const MidiImport imported = import_midi(midi.bytes, {}, back);
        ASSERT_TRUE(imported.ok) << "score " << i << ": " << imported.error
                                 << (imported.problems.empty() ? "" : imported.problems.front());
        EXPECT_TRUE(imported.changes.empty());
        EXPECT_TRUE(imported.notices.empty());
        ASSERT_EQ(back.LAST, score.LAST) << "score " << i;
        // The whole score file: note lists, bar lengths, keys and tempo marks.
        ASSERT_EQ(FormatScoreFile(back), FormatScoreFile(score)) << "score " << i;
        EXPECT_EQ(back.A, score.A);
        EXPECT_EQ(back.B, score.B);
    }
}

// Every tempo mark a score can hold comes back from its MIDI file: those a
// MIDI tempo carries by their microseconds, the others by the text beside it.
TEST(MidiRoundTrip, EveryTempoMarkFrom1To32767ComesBack) {
    constexpr int kMarksAScore = kMaxBars * kStepsPerBar;
    for (int first = 1; first <= INT16_MAX; first += kMarksAScore) {
        Score score;
        score.LAST = kMaxBars;
        for (int bar = 1; bar <= kMaxBars; ++bar) score.NUME(bar) = 5;
        for (int i = 0; i < kMarksAScore && first + i <= INT16_MAX; ++i)
            score.TEMPO(i + 1) = static_cast<std::int16_t>(first + i);
        const MidiExport midi = export_midi(score);
        ASSERT_TRUE(midi.error.empty());
        Score back;
        const MidiImport imported = import_midi(midi.bytes, {}, back);
        ASSERT_TRUE(imported.ok) << imported.error;
        EXPECT_TRUE(imported.notices.empty()) << imported.notices.front();
        for (int i = 1; i <= kMarksAScore; ++i) ASSERT_EQ(back.TEMPO(i), score.TEMPO(i)) << i;
    }
}

std::vector<std::string> decode(const std::string& path) {
    test::TempDir dir;
    const test::RunResult r = test::run_program({"/usr/bin/midicsv", path}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> lines;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(MidiRoundTrip, AQuantisedFileComesBackEventForEventFromItsScore) {
    const std::string path = test::fixture("midi/quantised.mid");
    Score score;
    const MidiImport imported = import_midi(test::read_bytes(path), {}, score);
    ASSERT_TRUE(imported.ok) << imported.error;
    const MidiExport midi = export_midi(score);
    ASSERT_TRUE(midi.error.empty());
    test::TempDir dir;
    test::write_bytes(dir.file("again.mid"), midi.bytes);
    EXPECT_EQ(decode(dir.file("again.mid")), decode(path));
}

}  // namespace
}  // namespace zrk::music
