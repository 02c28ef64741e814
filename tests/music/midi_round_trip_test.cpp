// Export and import undo each other: a score within the limits comes back
// from its MIDI file, and a quantised MIDI file comes back from its score.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>

#include "music/midi_export.h"
#include "music/midi_import.h"
#include "music/musical_reading.h"
#include "music/random_score.h"
#include "support/test_support.h"

namespace zrk::music {
namespace {

TEST(MidiRoundTrip, EveryRandomScoreWithinTheLimitsComesBackFromItsMidiFile) {
    std::mt19937 rng(20261220);
    const int kScores = 200;
    for (int i = 0; i < kScores; ++i) {
        const int bars =
            i == 0 ? kMaxBars : (i == 1 ? 0 : std::uniform_int_distribution<int>(1, 24)(rng));
        const Score score = test::random_score(rng, bars);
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
