// Scores rebuilt from .MDC text: converted again with the same chord side and
// pair order they give the same text, and a score without chords or repeated
// notes comes back note for note.
#include "music/score_of_steps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "score/mdc_reader.h"
#include "score/score_file.h"
#include "score/score_steps.h"
#include "support/test_support.h"

namespace zrk::music {
namespace {

std::vector<std::uint8_t> mdc_of(const Score& score, int sp, int tp) {
    std::vector<std::uint8_t> text;
    step_stream_of_score(score, sp, tp, &text);
    return text;
}

// A score as a file holds it: written and read back.
Score through_a_file(const Score& score) {
    const std::string text = FormatScoreFile(score);
    Score read;
    const auto status = ReadScoreFile(
        std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), read);
    if (status.status != ScoreReadStatus::kOk) throw std::runtime_error(status.detail);
    return read;
}

Score rebuilt(const std::vector<std::uint8_t>& text, int sp, int tp,
              ScoreRebuild* report = nullptr) {
    Score score;
    ScoreRebuild rebuild;
    std::string error;
    if (!score_of_mdc(text, sp, tp, score, rebuild, error)) throw std::runtime_error(error);
    if (report != nullptr) *report = rebuild;
    return through_a_file(score);
}

// A score of any shape: bar lengths of 1 to 5 beats and of none, more than
// the table holds and below zero; full note lists of chords, overlaps, notes
// of one pitch that touch and notes past the bar's end; tempo marks of 0,
// below 0, the running tempo again and the extremes, at the first step too.
Score random_score(std::mt19937& rng) {
    const auto pick = [&rng](int lo, int hi) {
        return std::uniform_int_distribution<int>(lo, hi)(rng);
    };
    Score score;
    score.TEMPO.clear();
    score.LAST = static_cast<std::int16_t>(pick(0, 5) == 0 ? pick(0, 1) : pick(1, 12));
    static constexpr int kOddLengths[] = {0, 6, 7, -3, -5, 32767};
    static constexpr int kTempos[] = {0, -5, -1, 60, 100, 120, 32767, -32768, 1};
    for (int bar = 1; bar <= score.LAST; ++bar) {
        score.NUME(bar) =
            static_cast<std::int16_t>(pick(0, 7) == 0 ? kOddLengths[pick(0, 5)] : pick(1, 5));
        for (NoteArray* notes : {&score.A, &score.B}) {
            const int count = pick(0, 4) == 0 ? 32 : pick(0, 12);
            // Chords of a few pitches, so that they meet and alternate.
            const int base = pick(1, 60);
            for (int k = 1; k <= count; ++k) {
                (*notes)(bar, k, 0) = static_cast<std::int16_t>(pick(1, 40));
                (*notes)(bar, k, 1) = static_cast<std::int16_t>(pick(-1, 14));
                (*notes)(bar, k, 2) =
                    static_cast<std::int16_t>(pick(0, 1) == 0 ? base + pick(0, 4) : pick(1, 72));
            }
        }
        for (int step = 1; step <= 40; ++step) {
            if (pick(0, 12) == 0) {
                score.TEMPO(Session::tempo_index(bar, step)) =
                    static_cast<std::int16_t>(kTempos[pick(0, 8)]);
            }
        }
    }
    if (pick(0, 2) == 0) score.TEMPO(1) = static_cast<std::int16_t>(kTempos[pick(0, 8)]);
    return through_a_file(score);
}

TEST(ScoreOfSteps, AnyConvertedScoreRebuildsToOneThatConvertsToTheSameText) {
    std::mt19937 rng(20261231);
    int chords = 0;
    for (int round = 0; round < 600; ++round) {
        const Score score = random_score(rng);
        for (const auto& [sp, tp] : {std::pair{0, 0}, std::pair{0, 1}, std::pair{1, 0},
                                     std::pair{1, 1}, std::pair{2, 1}}) {
            const std::vector<std::uint8_t> text = mdc_of(score, sp, tp);
            ScoreRebuild report;
            const Score back = rebuilt(text, sp, tp, &report);
            chords += report.chords;
            ASSERT_EQ(mdc_of(back, sp, tp), text)
                << "round " << round << ", " << score.LAST << " bars, sp " << sp << ", tp " << tp;
        }
    }
    // The scores hold chords enough to be rebuilt as chords, not only as
    // notes of their own.
    EXPECT_GT(chords, 100);
}

TEST(ScoreOfSteps, TheWorkedOutFilesRebuildToScoresThatConvertAsTheDemoScore) {
    Score demo;
    ASSERT_EQ(ReadScoreFile(test::read_bytes(test::fixture("TWINKLE.ZRK")), demo).status,
              ScoreReadStatus::kOk);
    for (const auto& [sp, tp, name] :
         {std::tuple{0, 0, "TWINKLE-SP0-TP0.MDC"}, std::tuple{1, 1, "TWINKLE-SP1-TP1.MDC"}}) {
        ScoreRebuild report;
        const Score back = rebuilt(test::read_bytes(test::fixture(name)), sp, tp, &report);
        EXPECT_EQ(mdc_of(back, sp, tp), mdc_of(demo, sp, tp)) << name;
        // The triad of every bar of track 1 and the chord of the last bar
        // are chords again, of their outer notes.
        EXPECT_GE(report.chords, 13) << name;
        for (int bar = 1; bar <= demo.LAST; ++bar) EXPECT_EQ(back.NUME(bar), demo.NUME(bar));
    }
}

// The notes of a track as a set of (bar, start, length, pitch).
std::set<std::tuple<int, int, int, int>> notes_of(const Score& score, const NoteArray& notes) {
    std::set<std::tuple<int, int, int, int>> out;
    for (int bar = 1; bar <= score.LAST; ++bar) {
        for (int e = 1; e <= kNoteEntries && notes(bar, e, 0) != 0; ++e)
            out.insert({bar, notes(bar, e, 0), notes(bar, e, 1), notes(bar, e, 2)});
    }
    return out;
}

// A tune of one note at a time in each track: no chords, no notes of one
// pitch that touch, and no note of one step between two of one pitch, which
// reads as the chord it would also be.
Score random_tune(std::mt19937& rng) {
    const auto pick = [&rng](int lo, int hi) {
        return std::uniform_int_distribution<int>(lo, hi)(rng);
    };
    Score score;
    score.TEMPO.clear();
    score.LAST = static_cast<std::int16_t>(pick(1, 10));
    for (int bar = 1; bar <= score.LAST; ++bar) {
        score.NUME(bar) = static_cast<std::int16_t>(pick(1, 5));
        const int steps = 8 * score.NUME(bar);
        for (NoteArray* notes : {&score.A, &score.B}) {
            int step = pick(1, 4);
            int entry = 1;
            // The notes since the last rest, each with its pitch and length.
            std::vector<std::pair<int, int>> touching;
            while (step <= steps && entry <= kNoteEntries) {
                const int length = std::min(pick(1, 6), steps - step + 1);
                const auto clashes = [&](int p) {
                    if (touching.empty()) return false;
                    const auto [last_pitch, last_length] = touching.back();
                    return p == last_pitch || (touching.size() >= 2 && last_length == 1 &&
                                               touching[touching.size() - 2].first == p);
                };
                int pitch = pick(1, 72);
                while (clashes(pitch)) pitch = pick(1, 72);
                (*notes)(bar, entry, 0) = static_cast<std::int16_t>(step);
                (*notes)(bar, entry, 1) = static_cast<std::int16_t>(length);
                (*notes)(bar, entry, 2) = static_cast<std::int16_t>(pitch);
                touching.emplace_back(pitch, length);
                ++entry;
                step += length;
                if (pick(0, 1) == 0) {
                    step += pick(1, 3);
                    touching.clear();
                }
            }
        }
    }
    return through_a_file(score);
}

TEST(ScoreOfSteps, ATuneWithoutChordsOrRepeatedNotesComesBackNoteForNote) {
    std::mt19937 rng(31122026);
    for (int round = 0; round < 100; ++round) {
        const Score score = random_tune(rng);
        for (const auto& [sp, tp] : {std::pair{0, 0}, std::pair{1, 1}, std::pair{2, 0}}) {
            const Score back = rebuilt(mdc_of(score, sp, tp), sp, tp);
            ASSERT_EQ(notes_of(back, back.A), notes_of(score, score.A))
                << "round " << round << ", sp " << sp << ", tp " << tp;
            ASSERT_EQ(notes_of(back, back.B), notes_of(score, score.B))
                << "round " << round << ", sp " << sp << ", tp " << tp;
        }
    }
}

}  // namespace
}  // namespace zrk::music
