/*
 * Checks the facts worked out about a piece and how they are written as text and as JSON. score_of
 * builds scores from short lists, and facts_of takes a step stream, a score pointer that may be
 * null, and a transposition in semitones; its result then goes to facts_text or facts_json. With a
 * score, the bars, tempo marks, notes and pitch range are read from it. With a null pointer they
 * come from the stream, and the note counts and dropped items are reported as null in the JSON.
 */
#include "music/music_facts.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "music/step_stream_builders.h"

namespace zrk::music {
namespace {

using test::bar_of;
using test::stream_of;
using test::voice;

// One entry of a score's note list. Bars, entries and steps count from 1, and a start of 0 closes
// the list. The entry number is given rather than counted, so a case can leave a gap or put notes
// after the closing entry.
struct Note {
    int bar, track, entry, start, length, pitch;
};

// Makes one bar for each element of beats and writes each note to A for track 0, otherwise to B.
// Tempo indices run on at 40 steps a bar whatever a bar's own length, so bar 3 begins at index 81
// even after shorter bars.
Score score_of(std::vector<int> beats, const std::vector<Note>& notes,
               const std::vector<std::pair<int, int>>& tempo) {
    Score score;
    score.LAST = static_cast<std::int16_t>(beats.size());
    for (std::size_t b = 0; b < beats.size(); ++b)
        score.NUME(static_cast<int>(b) + 1) = static_cast<std::int16_t>(beats[b]);
    for (const Note& n : notes) {
        NoteArray& list = n.track == 0 ? score.A : score.B;
        list(n.bar, n.entry, 0) = static_cast<std::int16_t>(n.start);
        list(n.bar, n.entry, 1) = static_cast<std::int16_t>(n.length);
        list(n.bar, n.entry, 2) = static_cast<std::int16_t>(n.pitch);
    }
    // Cleared first, so that the listed marks are the only ones facts_of can count.
    score.TEMPO.clear();
    for (const auto& [index, mark] : tempo) score.TEMPO(index) = static_cast<std::int16_t>(mark);
    return score;
}

TEST(MusicFacts, ScoresTellTheirBarsTempoNotesRangeAndWhatTheConversionLeavesOut) {
    struct Case {
        const char* what;
        Score score;
        // beats holds what is played, so a bar adds at most 5 to it.
        int bars, beats, changes;
        TempoMarkFacts tempo;
        std::array<int, 2> notes;
        // MIDI note numbers, 35 above the pitch index; empty when the score has no note to take a
        // range from.
        std::optional<int> lowest, highest;
        DroppedFacts dropped;
    };
    // In the second case index 81 + 25 is step 26 of a bar of 24 steps, so its 200 is dropped and
    // the highest mark stays 120, while 161 + 39 is the last of the 40 steps that the bar of 7
    // beats plays. The marks that count are thus 120, 90, 60 and 30.
    const std::vector<Case> cases = {
        {"an empty bar", score_of({4}, {}, {}), 1, 4, 0, {}, {0, 0}, {}, {}, {}},
        {"bar lengths, and tempo marks in time order; 0 and below are none, one past the bar's end "
         "is dropped",
         score_of(
             {4, 4, 3, 4, 7}, {},
             {{1, 120}, {49, 90}, {50, 0}, {51, -5}, {81 + 25, 200}, {81 + 5, 60}, {161 + 39, 30}}),
         5,
         // The bar of 7 beats plays its first 5.
         20,
         3,
         {4, 120, 30, 120},
         {0, 0},
         {},
         {},
         {0, 0, 0, 0, 1}},
        {"two notes of one track starting together, a note past the bar's end, one starting after "
         "it",
         score_of({4},
                  {{1, 0, 1, 1, 8, 25},
                   {1, 0, 2, 1, 4, 37},
                   {1, 0, 3, 1, 2, 30},
                   {1, 1, 1, 1, 8, 20},
                   {1, 1, 2, 30, 10, 72},
                   {1, 1, 3, 33, 1, 1}},
                  {}),
         1,
         4,
         0,
         {},
         {3, 3},
         35 + 1,
         35 + 72,
         {2, 2, 0, 0, 0}},
        {"a closing entry that keeps a length and pitch, and entries after it",
         score_of(
             {2},
             {{1, 0, 1, 1, 1, 10}, {1, 0, 2, 0, 5, 12}, {1, 0, 4, 3, 1, 11}, {1, 1, 1, 0, 0, 0}},
             {}),
         1,
         2,
         0,
         {},
         {1, 0},
         35 + 10,
         35 + 10,
         {0, 0, 2, 0, 0}},
        {"pitches outside 1 to 72 and a note wholly before its bar",
         score_of(
             {1},
             {{1, 0, 1, 1, 1, 0}, {1, 0, 2, 2, 1, 73}, {1, 1, 1, -4, 3, 5}, {1, 1, 2, -4, 9, 6}},
             {}),
         1,
         1,
         0,
         {},
         {2, 2},
         35 + 6,
         35 + 6,
         {0, 0, 0, 3, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The stream is empty, so the values compared below can come only from the score.
        const MusicFacts f = facts_of(StepStream{}, &c.score, 0);
        EXPECT_TRUE(f.from_score);
        EXPECT_EQ(f.bars, c.bars);
        EXPECT_EQ(f.beats, c.beats);
        EXPECT_EQ(f.bar_length_changes, c.changes);
        EXPECT_EQ(f.tempo_marks.count, c.tempo.count);
        EXPECT_EQ(f.tempo_marks.first, c.tempo.first);
        EXPECT_EQ(f.tempo_marks.lowest, c.tempo.lowest);
        EXPECT_EQ(f.tempo_marks.highest, c.tempo.highest);
        // Notes count up to the closing entry, even those out of range: the last case has four, of
        // which only pitch 6 sounds.
        EXPECT_EQ(f.notes, c.notes);
        EXPECT_EQ(f.lowest_note, c.lowest);
        EXPECT_EQ(f.highest_note, c.highest);
        // Three notes at step 1 of one track make two chord notes, since the first of them is
        // kept.
        EXPECT_EQ(f.dropped.chord_notes, c.dropped.chord_notes);
        // In a bar of 32 steps a note at 30 of length 10 and one at 33 both count, yet their
        // pitches 72 and 1 still set the range.
        EXPECT_EQ(f.dropped.notes_past_bar_end, c.dropped.notes_past_bar_end);
        // A closing entry with a length or pitch left in it counts as well as the entry after it,
        // which makes two; the all-zero closing entry of track 1 adds none.
        EXPECT_EQ(f.dropped.entries_after_list_end, c.dropped.entries_after_list_end);
        // Start -4 with length 3 ends at step -2 and is out of range; with length 9 it reaches
        // step 4 and sounds.
        EXPECT_EQ(f.dropped.notes_out_of_range, c.dropped.notes_out_of_range);
        EXPECT_EQ(f.dropped.tempo_marks_past_bar_end, c.dropped.tempo_marks_past_bar_end);
    }
}

TEST(MusicFacts, StreamsTellWhatThePlayerIsGivenAndTheTimeItPlays) {
    // Bar 1 of 4 beats at 120, then a 2-beat bar at 60: 2 s + 2 s.
    const StepStream stream = stream_of(
        120, {bar_of(4, voice({{25, 8}, {0, 8}, {26, 16}}), voice({{13, 1}, {14, 1}, {13, 30}})),
              bar_of(2, voice({{72, 16}}), voice({{0, 16}}), {{0, 60}})});
    const MusicFacts f = facts_of(stream, nullptr, 12);
    EXPECT_FALSE(f.from_score);
    EXPECT_EQ(f.bars, 2);
    EXPECT_EQ(f.beats, 6);
    EXPECT_EQ(f.bar_length_changes, 1);
    // The stream's opening tempo counts as a mark, here 120, followed by the 60 of bar 2.
    EXPECT_EQ(f.tempo_marks.count, 2);
    EXPECT_EQ(f.tempo_marks.first, 120);
    EXPECT_EQ(f.tempo_marks.lowest, 60);
    // Pitch 0 is a rest and no tone, while a pitch that returns counts again: 13, 14, 13 are three
    // tones.
    EXPECT_EQ(f.tones, (std::array<int, 2>{3, 3}));
    // 35 + 13 + 12 is 60, the C4 in the text below, and 35 + 72 + 12 is 119, its B8.
    EXPECT_EQ(f.lowest_note, 35 + 13 + 12);
    EXPECT_EQ(f.highest_note, 35 + 72 + 12);
    EXPECT_DOUBLE_EQ(f.playing_seconds, 4.0);

    const std::string text = facts_text("SONG.MDC", f);
    EXPECT_NE(text.find("SONG.MDC (.MDC file)"), std::string::npos) << text;
    EXPECT_NE(text.find("pitch range: C4 to B8"), std::string::npos) << text;
    EXPECT_NE(text.find("playing time: 0:04.0 (4.000 s)"), std::string::npos) << text;
    EXPECT_EQ(text.find("left out"), std::string::npos) << text;
    // The hour shows only when there is one, and a half tenth rounds up: 3600 + 2 * 60 + 5.25
    // seconds end in 05.3.
    EXPECT_EQ(clock_text(3725.25), "1:02:05.3");
}

TEST(MusicFacts, JsonHasTheDocumentedKeysInTheirOrder) {
    // Both notes begin at step 1, so the score has a chord of which the stream carries only pitch
    // 29.
    const Score score = score_of({4}, {{1, 0, 1, 1, 8, 25}, {1, 0, 2, 1, 8, 29}}, {{1, 100}});
    const StepStream stream =
        stream_of(100, {bar_of(4, voice({{29, 8}, {0, 24}}), voice({{0, 32}}), {{0, 100}})});
    // Parsed as ordered_json because the plain json type sorts its keys, which would hide their
    // order in the text.
    const auto json =
        nlohmann::ordered_json::parse(facts_json("dir/A \"B\".ZRK", facts_of(stream, &score, 0)));
    std::vector<std::string> keys;
    for (const auto& item : json.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"file", "kind", "bars", "beats", "bar_length_changes",
                                              "tempo_marks", "notes", "tones", "pitch_range",
                                              "playing_seconds", "dropped"}));
    EXPECT_EQ(json["file"], "dir/A \"B\".ZRK");
    EXPECT_EQ(json["kind"], "score");
    EXPECT_EQ(json["tempo_marks"], nlohmann::ordered_json::parse(
                                       R"({"count":1,"first":100,"lowest":100,"highest":100})"));
    EXPECT_EQ(json["notes"], nlohmann::json::parse("[2,0]"));
    // C4 is pitch 25, which is missing from the stream, so this range must come from the score.
    EXPECT_EQ(json["pitch_range"]["lowest"], "C4");
    EXPECT_EQ(json["pitch_range"]["highest"], "E4");
    // Four beats at 100 a minute last 4 * 60 / 100 seconds.
    EXPECT_DOUBLE_EQ(json["playing_seconds"].get<double>(), 2.4);
    EXPECT_EQ(json["dropped"]["chord_notes"], 1);

    // Without a score the note counts are null rather than 0, and an empty stream has neither a
    // pitch nor a first tempo to give.
    const auto mdc = nlohmann::json::parse(facts_json("X.MDC", facts_of(StepStream{}, nullptr, 0)));
    EXPECT_EQ(mdc["kind"], "mdc");
    EXPECT_TRUE(mdc["notes"].is_null());
    EXPECT_TRUE(mdc["dropped"].is_null());
    EXPECT_TRUE(mdc["pitch_range"].is_null());
    EXPECT_TRUE(mdc["tempo_marks"]["first"].is_null());
    // A name that is not UTF-8 still gives valid JSON.
    EXPECT_NO_THROW(
        nlohmann::json::parse(facts_json("\xff.MDC", facts_of(StepStream{}, nullptr, 0))));
}

}  // namespace
}  // namespace zrk::music
