// Scores from MIDI files: the hand-made files of tests/data/midi, files built
// here byte by byte, and damaged files.
#include "music/midi_import.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <sstream>

#include "music/midi_file_reader.h"
#include "support/midi_bytes.h"
#include "support/test_support.h"

namespace zrk::music {
namespace {

using test::Bytes;
using test::kEndOfTrack;
using test::midi_file;
using test::tempo_and_note_events;
using test::with_end;

// One note of a bar as the tests write it: first step counted from 1, length in steps, and score
// pitch, where pitch 1 is MIDI 36 and so pitch 25 is MIDI 60. The defaulted comparison lets whole
// lists be compared at once.
struct Entry {
    int start, length, pitch;
    bool operator==(const Entry&) const = default;
};

// The entries of a bar's note list up to its closing entry.
std::vector<Entry> list_of(const NoteArray& notes, int bar) {
    // An empty list means that the first entry already closes the bar. Entries behind the closing
    // one are not looked at.
    std::vector<Entry> list;
    for (int entry = 1; entry <= kNoteEntries && notes(bar, entry, 0) != 0; ++entry) {
        list.push_back({notes(bar, entry, 0), notes(bar, entry, 1), notes(bar, entry, 2)});
    }
    return list;
}

// The score is the caller's and is often used for several imports in a row. The tests rely on a
// successful import replacing what an earlier one left there.
MidiImport import_file(const std::string& name, Score& score, MidiImportOptions options = {}) {
    return import_midi(test::read_bytes(test::fixture("midi/" + name)), options, score);
}

MidiImportOptions fitting() {
    MidiImportOptions options;
    options.fit = true;
    return options;
}
// Tracks are numbered from 1 as in the file, the tempo track included. The order of the list
// matters: its first member becomes score track 0 and its second track 1.
MidiImportOptions from_tracks(std::vector<int> tracks) {
    MidiImportOptions options;
    options.tracks = std::move(tracks);
    return options;
}
// Channels are numbered from 1 to 16, although the status bytes of a file count them from 0. As
// with tracks, the order of the list decides the score track.
MidiImportOptions from_channels(std::vector<int> channels) {
    MidiImportOptions options;
    options.channels = std::move(channels);
    return options;
}

TEST(MidiImport, TwoTracksWithATempoChangeThreeFourSixEightACrossingNoteAndAChord) {
    Score score;
    const MidiImport result = import_file("two_tracks.mid", score);
    // The message shows the error or else the first problem, since a failed import may report
    // through either one.
    ASSERT_TRUE(result.ok) << result.error
                           << (result.problems.empty() ? "" : result.problems.front());
    EXPECT_TRUE(result.problems.empty());
    EXPECT_TRUE(result.notices.empty());
    // Two bars of 3/4 and two of 6/8, which is 3 quarter-note beats.
    ASSERT_EQ(score.LAST, 4);
    for (int bar = 1; bar <= 4; ++bar) EXPECT_EQ(score.NUME(bar), 3) << bar;
    EXPECT_EQ(score.TEMPO(1), 120);
    // A tempo mark's index runs on by 40 for each bar, even for these bars of 24 steps, so 2 x 40
    // + 1 is step 1 of bar 3.
    EXPECT_EQ(score.TEMPO(2 * 40 + 1), 150);
    // Counting the marks in all 160 places shows that there is none besides the two checked above.
    int marks = 0;
    for (int i = 1; i <= 4 * 40; ++i) marks += score.TEMPO(i) != 0;
    EXPECT_EQ(marks, 2);
    // Ticks 478 and 481 at 480 a quarter lie nearest steps 8 and 8 (a half up);
    // the note from step 21 for 8 steps crosses into bar 2 and is split there;
    // the chord sorts by pitch.
    EXPECT_EQ(list_of(score.A, 1), (std::vector<Entry>{{1, 8, 25}, {9, 8, 29}, {21, 4, 32}}));
    // The first entry is the rest of the note split at the bar line: of its 8 steps from step 21,
    // bar 1 of 24 steps holds 4, and the other 4 become a note of their own at step 1.
    EXPECT_EQ(list_of(score.A, 2),
              (std::vector<Entry>{{1, 4, 32}, {9, 8, 37}, {9, 8, 41}, {9, 8, 44}}));
    EXPECT_EQ(list_of(score.A, 3), (std::vector<Entry>{{1, 12, 25}}));
    EXPECT_EQ(list_of(score.A, 4), (std::vector<Entry>{}));
    EXPECT_EQ(list_of(score.B, 1), (std::vector<Entry>{{1, 24, 13}}));
    EXPECT_EQ(list_of(score.B, 2), (std::vector<Entry>{}));
    EXPECT_EQ(list_of(score.B, 4), (std::vector<Entry>{{1, 12, 15}}));

    // The score file written of it reads back to the same score.
    const std::string file = FormatScoreFile(score);
    Score again;
    ASSERT_EQ(
        ReadScoreFile({reinterpret_cast<const std::uint8_t*>(file.data()), file.size()}, again)
            .status,
        ScoreReadStatus::kOk);
    // The texts are compared and not the two scores, so the check covers everything the score file
    // stores.
    EXPECT_EQ(FormatScoreFile(again), file);
}

TEST(MidiImport, NotesOutOfRangeStopTheImportOrFoldByOctavesWithFit) {
    Score score;
    // Without --fit a note outside the range is neither moved nor dropped: the import fails and
    // lists every such note, not just the first.
    const MidiImport refused = import_file("out_of_range.mid", score);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.problems,
              (std::vector<std::string>{
                  "bar 1, step 1, track 0, note C1 (MIDI 24): below the lowest pitch C2",
                  "bar 1, step 9, track 0, note C9 (MIDI 120): above the highest pitch B7",
              }));
    const MidiImport fitted = import_file("out_of_range.mid", score, fitting());
    ASSERT_TRUE(fitted.ok);
    // Each line repeats the problem and adds what was done about it. Whole octaves keep the name
    // of the note: 24 + 12 is MIDI 36, pitch 1, and 120 - 24 is MIDI 96, pitch 61.
    EXPECT_EQ(fitted.changes, (std::vector<std::string>{
                                  "bar 1, step 1, track 0, note C1 (MIDI 24): below the lowest "
                                  "pitch C2: moved 1 octave up to C2",
                                  "bar 1, step 9, track 0, note C9 (MIDI 120): above the highest "
                                  "pitch B7: moved 2 octaves down to C7",
                              }));
    // The third note was in range all along and keeps its pitch.
    EXPECT_EQ(list_of(score.A, 1), (std::vector<Entry>{{1, 8, 1}, {9, 8, 61}, {17, 8, 25}}));
}

TEST(MidiImport, FitMergesANoteMovedByOctavesOntoOneOfItsNewPitchSoundingInTheTrack) {
    // C7 (MIDI 96) is in range; C8 (MIDI 108) lies above it and moves down
    // an octave onto C7, pitch 61. 96 ticks a quarter note, 12 a step.
    struct Case {
        const char* name;
        // The events of the track without its end, each one a time since the event before, a
        // status byte, a key and a velocity.
        Bytes events;
        std::vector<Entry> list;
        std::vector<std::string> changes;  // in the order of the music
    };
    const std::string moved =
        ", track 0, note C8 (MIDI 108): above the highest pitch B7: moved 1 octave down to C7";
    // In these bytes 0x30 is 48 ticks, or 4 steps. In the first case C8 ends at tick 48 and C7 at
    // 96, so the longer C7 remains. In the second the lengths are swapped and the moved note
    // remains. In the third C8 begins at step 5, so C7 is shortened to 4 steps and both stay.
    const std::vector<Case> cases = {
        {"together, the one in range longer",
         {0x00, 0x90, 96, 100, 0x00, 0x90, 108, 100, 0x30, 0x80, 108, 0, 0x30, 0x80, 96, 0},
         {{1, 8, 61}},
         {"bar 1, step 1" + moved,
          "bar 1, step 1, track 0, note C8 (MIDI 108): sounds at once with note C7 (MIDI 96), "
          "both C7 in the score: merged into the other, which is as long or longer"}},
        {"together, the one moved longer",
         {0x00, 0x90, 96, 100, 0x00, 0x90, 108, 100, 0x30, 0x80, 96, 0, 0x30, 0x80, 108, 0},
         {{1, 8, 61}},
         {"bar 1, step 1" + moved,
          "bar 1, step 1, track 0, note C7 (MIDI 96): sounds at once with note C8 (MIDI 108), "
          "both C7 in the score: merged into the other, which is as long or longer"}},
        {"the one moved beginning while the other sounds",
         {0x00, 0x90, 96, 100, 0x30, 0x90, 108, 100, 0x30, 0x80, 96, 0, 0x30, 0x80, 108, 0},
         {{1, 4, 61}, {5, 8, 61}},
         {"bar 1, step 1, track 0, note C7 (MIDI 96): sounds at once with note C8 (MIDI 108), "
          "both C7 in the score: ended at bar 1, step 5, where the other begins",
          "bar 1, step 5" + moved}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // with_end supplies the end-of-track event that the case leaves out.
        const Bytes file = midi_file(0, 1, 96, {with_end(c.events)});
        Score score;
        // Without --fit the C8 alone is enough to refuse the file. The clash arises only once it
        // has been moved.
        EXPECT_FALSE(import_midi(file, {}, score).ok);
        const MidiImport fitted = import_midi(file, fitting(), score);
        ASSERT_TRUE(fitted.ok) << (fitted.problems.empty() ? "" : fitted.problems.front());
        EXPECT_EQ(list_of(score.A, 1), c.list);
        // The changes are compared in order. In the third case the shortened note at step 1 is
        // listed before the move at step 5 that caused it.
        EXPECT_EQ(fitted.changes, c.changes);
        // The summary counts changes by kind, so it is the same for all three cases although the
        // merges went differently.
        EXPECT_EQ(fitted.summary,
                  (std::vector<std::string>{
                      "1 note moved down an octave",
                      "1 note merged with a note of the same pitch sounding at the same time"}));
    }

    // The same key on two channels of one track is refused, not kept twice,
    // and merged with --fit.
    const Bytes doubled = midi_file(0, 1, 96,
                                    {with_end({0x00, 0x90, 60, 100, 0x00, 0x91, 60, 100, 0x60, 0x80,
                                               60, 0, 0x00, 0x81, 60, 0})});
    Score score;
    // The track is asked for by number so that both channels end up in one voice. By default the
    // sources of a format 0 file are its channels, and the two notes would go to different score
    // tracks.
    const MidiImport refused = import_midi(doubled, from_tracks({1}), score);
    EXPECT_FALSE(refused.ok);
    // Tells the caller that --fit would solve every problem found, which is what the command's
    // hint depends on.
    EXPECT_TRUE(refused.fit_mends_all);
    EXPECT_EQ(refused.problems,
              std::vector<std::string>{"bar 1, step 1, track 0, note C4 (MIDI 60): sounds at once "
                                       "with another of its pitch"});
    MidiImportOptions fit_tracks = from_tracks({1});
    fit_tracks.fit = true;
    ASSERT_TRUE(import_midi(doubled, fit_tracks, score).ok);
    // Two equal notes of 96 ticks leave one of 8 steps.
    EXPECT_EQ(list_of(score.A, 1), (std::vector<Entry>{{1, 8, 25}}));
}

TEST(MidiImport, ABar131StopsTheImportOrIsCutWithFit) {
    Score score;
    const MidiImport refused = import_file("bars_131.mid", score);
    EXPECT_FALSE(refused.ok);
    // The notes beyond the limit are reported once for the bar with their number, not one line for
    // each note.
    EXPECT_EQ(refused.problems,
              std::vector<std::string>{"bar 131: a score has at most 130 bars (1 note there)"});
    const MidiImport fitted = import_file("bars_131.mid", score, fitting());
    ASSERT_TRUE(fitted.ok);
    EXPECT_EQ(fitted.changes, std::vector<std::string>{
                                  "bar 131: a score has at most 130 bars (1 note there): cut"});
    // The score keeps all 130 bars it can hold. The last of them is empty, because the only other
    // note was in the bar cut off.
    EXPECT_EQ(score.LAST, 130);
    EXPECT_EQ(list_of(score.A, 1), (std::vector<Entry>{{1, 8, 25}}));
    EXPECT_EQ(list_of(score.A, 130), (std::vector<Entry>{}));
}

// A track of `count` notes of one step on a channel (counted from 0), each a
// step after the one before, starting with a track name when one is given.
Bytes notes_track(int channel, int key, int count, const std::string& name = "") {
    Bytes events;
    if (!name.empty()) {
        // The bytes are a time of 0, the meta event for a track name and its length. The length is
        // written as a single byte, so a name must stay below 128 characters.
        events.insert(events.end(), {0x00, 0xFF, 0x03, static_cast<std::uint8_t>(name.size())});
        events.insert(events.end(), name.begin(), name.end());
    }
    for (int i = 0; i < count; ++i) {
        // Each note begins at once and its note-off follows 12 ticks later, one step at 96 ticks a
        // quarter, so note i starts on step i + 1. The low half of the status byte is the channel:
        // 9 here is channel 10 in the messages.
        events.insert(
            events.end(),
            {0x00, static_cast<std::uint8_t>(0x90 | channel), static_cast<std::uint8_t>(key), 100,
             12, static_cast<std::uint8_t>(0x80 | channel), static_cast<std::uint8_t>(key), 0});
    }
    return with_end(events);
}

TEST(MidiImport, SourcesAreTheFirstTwoPitchedOnesAndPercussionOnlyWhenAsked) {
    Score score;
    // Format 0: channels 1, 3 and 10 hold notes; 10 is percussion.
    const MidiImport first = import_file("channels.mid", score);
    ASSERT_TRUE(first.ok);
    EXPECT_EQ(first.choice,
              (std::vector<std::string>{
                  "channel 1 (1 note): taken as track 0", "channel 3 (1 note): taken as track 1",
                  "channel 10 (1 note): left out, percussion (--channels takes it)"}));
    EXPECT_EQ(list_of(score.A, 1), (std::vector<Entry>{{1, 8, 25}}));
    EXPECT_EQ(list_of(score.B, 1), (std::vector<Entry>{{1, 16, 13}}));

    // Asking for channel 10 first makes the percussion score track 0 and moves channel 1 to track
    // 1, against their order in the file.
    const MidiImport chosen = import_file("channels.mid", score, from_channels({10, 1}));
    ASSERT_TRUE(chosen.ok);
    EXPECT_EQ(list_of(score.A, 1), (std::vector<Entry>{{1, 4, 3}}));
    EXPECT_EQ(list_of(score.B, 1), (std::vector<Entry>{{1, 8, 25}}));
    // The sources taken are listed before those left out, so the last line is about channel 3.
    EXPECT_EQ(chosen.choice.back(), "channel 3 (1 note): left out, not asked for");

    // Format 1: tracks counted from 1, the tempo track first, named.
    const MidiImport both = import_file("two_tracks.mid", score);
    EXPECT_EQ(both.choice, (std::vector<std::string>{
                               "track 2 \"Melody\" (channel 1, 7 notes): taken as track 0",
                               "track 3 \"Bass\" (channel 2, 2 notes): taken as track 1"}));
    // The only track asked for becomes score track 0, even though it was track 1 by default.
    const MidiImport bass_only = import_file("two_tracks.mid", score, from_tracks({3}));
    ASSERT_TRUE(bass_only.ok);
    EXPECT_EQ(bass_only.choice,
              (std::vector<std::string>{
                  "track 3 \"Bass\" (channel 2, 2 notes): taken as track 0",
                  "track 2 \"Melody\" (channel 1, 7 notes): left out, not asked for"}));
    EXPECT_EQ(list_of(score.A, 1), (std::vector<Entry>{{1, 24, 13}}));
    // The import before this one filled B of the same score, so an empty list shows that old notes
    // do not stay behind.
    EXPECT_EQ(list_of(score.B, 1), (std::vector<Entry>{}));
    // A request for a track the file does not have is an error of its own and not one of the
    // problems --fit could solve.
    EXPECT_EQ(import_file("two_tracks.mid", score, from_tracks({2, 4})).error,
              "has 3 tracks; there is no track 4");

    // Drums first, then a melody, a count-in of two notes, a bass and a third
    // voice: the melody and the bass are the tune.
    const Bytes band = midi_file(1, 5, 96,
                                 {notes_track(9, 36, 40, "Drums"), notes_track(0, 72, 30, "Lead"),
                                  notes_track(2, 84, 2, "Count"), notes_track(1, 48, 30, "Bass"),
                                  notes_track(3, 60, 30, "Pad\x1b]0;x\x07")});
    // Track 1 is left out as percussion although it has the most notes, and track 3 because its 2
    // notes are few beside the 30 of the others. That leaves tracks 2, 4 and 5, of which the first
    // two are taken.
    const MidiImport tune = import_midi(band, {}, score);
    ASSERT_TRUE(tune.ok) << tune.error;
    // The control bytes in the last name appear as the readable text \x1b and \x07, so printing
    // the list does not send them to a terminal.
    EXPECT_EQ(
        tune.choice,
        (std::vector<std::string>{
            "track 2 \"Lead\" (channel 1, 30 notes): taken as track 0",
            "track 4 \"Bass\" (channel 2, 30 notes): taken as track 1",
            "track 1 \"Drums\" (channel 10, 40 notes): left out, percussion (--tracks takes it)",
            "track 3 \"Count\" (channel 3, 2 notes): left out, fewer notes (--tracks takes it)",
            "track 5 \"Pad\\x1b]0;x\\x07\" (channel 4, 30 notes): left out, beyond two (--tracks "
            "takes it)"}));
    // MIDI 72 is pitch 37 and MIDI 48 is pitch 13, which tells the lead and the bass apart.
    EXPECT_EQ(list_of(score.A, 1).front(), (Entry{1, 1, 37}));
    EXPECT_EQ(list_of(score.B, 1).front(), (Entry{1, 1, 13}));
    // Asked for, the drums come in as they are.
    const MidiImport drums = import_midi(band, from_tracks({1, 2}), score);
    ASSERT_TRUE(drums.ok);
    // Key 36 of the drums is the lowest pitch, 1, converted like any other note.
    EXPECT_EQ(list_of(score.A, 1).front(), (Entry{1, 1, 1}));

    // A track taken by default leaves its notes on channel 10 out and says so.
    Bytes mixed_events = notes_track(0, 72, 3);
    // The last four bytes are the end-of-track event. It has to go before more events are added,
    // as nothing may follow it in a track; the appended drum notes bring their own.
    mixed_events.erase(mixed_events.end() - 4, mixed_events.end());
    const Bytes drum_notes = notes_track(9, 40, 2);
    mixed_events.insert(mixed_events.end(), drum_notes.begin(), drum_notes.end());
    const MidiImport mixed =
        import_midi(midi_file(1, 2, 96, {mixed_events, notes_track(1, 48, 3)}), {}, score);
    ASSERT_TRUE(mixed.ok);
    // The count of 5 includes the 2 percussion notes, since it describes the track in the file.
    // Only the 3 notes of channel 1 reach the score.
    EXPECT_EQ(mixed.choice.front(), "track 1 (channels 1, 10, 5 notes): taken as track 0");
    EXPECT_EQ(mixed.notices, (std::vector<std::string>{
                                 "2 notes on channel 10 of the tracks taken left out, percussion "
                                 "(--tracks takes them)"}));
    EXPECT_EQ(list_of(score.A, 1).size(), 3U);
}

TEST(MidiImport, MoreThan32NotesInABarStopTheImportOrTheLastAreDroppedWithFit) {
    // A chord of 33 notes of one step, MIDI 40 to 72, at 96 ticks a quarter.
    Bytes events;
    for (int i = 0; i < 33; ++i)
        events.insert(events.end(), {0x00, 0x90, static_cast<std::uint8_t>(40 + i), 100});
    // Only the first note-off carries a time, 12 ticks. The others follow with 0, so all 33 notes
    // end together after one step.
    for (int i = 0; i < 33; ++i) {
        events.insert(events.end(), {static_cast<std::uint8_t>(i == 0 ? 12 : 0), 0x80,
                                     static_cast<std::uint8_t>(40 + i), 0});
    }
    const Bytes file = midi_file(0, 1, 96, {with_end(events)});
    Score score;
    const MidiImport refused = import_midi(file, {}, score);
    EXPECT_FALSE(refused.ok);
    // A bar's notes are sorted by start and then by pitch, so the one too many in this chord is
    // the highest, MIDI 72, and only that one is reported.
    EXPECT_EQ(refused.problems,
              std::vector<std::string>{
                  "bar 1, step 1, track 0, note C5 (MIDI 72): more than 32 notes in the bar"});
    const MidiImport fitted = import_midi(file, fitting(), score);
    ASSERT_TRUE(fitted.ok);
    EXPECT_EQ(
        fitted.changes,
        std::vector<std::string>{
            "bar 1, step 1, track 0, note C5 (MIDI 72): more than 32 notes in the bar: dropped"});
    const std::vector<Entry> list = list_of(score.A, 1);
    ASSERT_EQ(list.size(), 32U);
    // The last note kept is MIDI 71, and subtracting 35 turns a MIDI number into a score pitch.
    EXPECT_EQ(list.back(), (Entry{1, 1, 71 - 35}));
}

TEST(MidiImport, TimeSignaturesBecomeBarLengthsInQuarterBeats) {
    // Events of a track: time signatures at given times (variable-length
    // deltas written out), then the end of the track.
    const auto signature = [](Bytes delta, std::uint8_t numerator, std::uint8_t power) {
        // The denominator is written as a power of two: 2 stands for quarters and 3 for eighths.
        // The signature 12, 3 is therefore 12/8.
        delta.insert(delta.end(), {0xFF, 0x58, 4, numerator, power, 24, 8});
        return delta;
    };
    // These files have no notes, so the time of the end-of-track event alone decides how many bars
    // the score gets.
    const auto file_of = [](std::initializer_list<Bytes> parts, Bytes end_delta) {
        Bytes events;
        for (const Bytes& part : parts) events.insert(events.end(), part.begin(), part.end());
        events.insert(events.end(), end_delta.begin(), end_delta.end());
        events.insert(events.end(), {0xFF, 0x2F, 0});
        return midi_file(0, 1, 96, {events});
    };
    Score score;
    // 2/2 is 4 beats: two bars of it (768 ticks), then 5/4 for one bar of
    // 480 ticks.
    ASSERT_TRUE(
        import_midi(file_of({signature({0}, 2, 1), signature({0x86, 0x00}, 5, 2)}, {0x83, 0x60}),
                    {}, score)
            .ok);
    // The times are variable-length numbers with 7 bits to a byte: 0x86 0x00 is 6 x 128 = 768
    // ticks and 0x83 0x60 is 3 x 128 + 96 = 480. That gives two bars of 384 ticks and one of 480.
    EXPECT_EQ(score.LAST, 3);
    EXPECT_EQ(score.NUME(1), 4);
    EXPECT_EQ(score.NUME(2), 4);
    EXPECT_EQ(score.NUME(3), 5);

    // 12/8 is 6 beats: refused, or each bar split into 3 + 3 with --fit.
    const Bytes twelve_eight = file_of({signature({0}, 12, 3)}, {0x84, 0x40});  // 576 ticks
    // Without --fit a signature too long for a bar stops the import, even though the file has no
    // notes at all.
    const MidiImport refused = import_midi(twelve_eight, {}, score);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.problems,
              std::vector<std::string>{
                  "bar 1, step 1: time signature 12/8 has 6 beats; a bar has 1 to 5"});
    const MidiImport split = import_midi(twelve_eight, fitting(), score);
    ASSERT_TRUE(split.ok);
    EXPECT_EQ(split.changes,
              std::vector<std::string>{
                  "bar 1, step 1: time signature 12/8 has 6 beats; a bar has 1 to 5: "
                  "each of its bars split into bars of 3 + 3 beats"});
    // The one bar of 576 ticks becomes two of 288, each with 3 beats.
    EXPECT_EQ(score.LAST, 2);
    EXPECT_EQ(score.NUME(1), 3);
    EXPECT_EQ(score.NUME(2), 3);

    // 7/8 is three and a half beats: even --fit cannot make that a bar.
    const MidiImport half = import_midi(file_of({signature({0}, 7, 3)}, {10}), fitting(), score);
    // Splitting helps only with whole beats. No set of bars adds up to three and a half, so this
    // fails even though --fit was given.
    EXPECT_FALSE(half.ok);
    EXPECT_EQ(half.problems,
              std::vector<std::string>{
                  "bar 1, step 1: time signature 7/8 is not a whole number of quarter-note beats"});

    // A signature inside a bar takes effect at the next bar line with --fit.
    const Bytes inside = file_of({signature({0}, 4, 2), signature({0x60}, 3, 2)}, {0x86, 0x00});
    // 0x60 is 96 ticks, one beat after the start, which is step 9 of a bar running to step 32.
    EXPECT_EQ(import_midi(inside, {}, score).problems,
              std::vector<std::string>{"bar 1, step 9: time signature 3/4 inside a bar"});
    const MidiImport moved = import_midi(inside, fitting(), score);
    ASSERT_TRUE(moved.ok);
    EXPECT_EQ(moved.changes,
              std::vector<std::string>{
                  "bar 1, step 9: time signature 3/4 inside a bar: moved to the start of bar 2"});
    // 864 ticks: a bar of 4 beats, then 3-beat bars: 384 + 288 + 192 (counted whole).
    EXPECT_EQ(score.LAST, 3);
    // The first bar keeps its 4 beats although the new signature was placed inside it, and the 3
    // beats apply from bar 2 on.
    EXPECT_EQ(score.NUME(1), 4);
    EXPECT_EQ(score.NUME(2), 3);
}

TEST(MidiImport, TempoEventsBecomeMarksInWholeBeatsAMinuteAndTooFastOnesAreHeldWithFit) {
    // 0.631579 s a quarter is 94.99999 beats a minute, read as 95; 1 ms a
    // quarter is 60,000, more than a mark holds; the file lasts one bar.
    const Bytes events = {0x00, 0xFF, 0x51, 3,    0x09, 0xA3, 0x2B, 0x60, 0xFF, 0x51,
                          3,    0x00, 0x03, 0xE8, 0x82, 0x20, 0xFF, 0x2F, 0x00};
    const Bytes file = midi_file(0, 1, 96, {events});
    Score score;
    const MidiImport refused = import_midi(file, {}, score);
    // The second tempo comes 0x60 = 96 ticks after the first, one beat in, hence step 9. The first
    // tempo is no problem, because rounding it to whole beats is always allowed.
    EXPECT_EQ(
        refused.problems,
        std::vector<std::string>{
            "bar 1, step 9: tempo 60000 beats a minute is above the highest tempo mark, 32767"});
    const MidiImport held = import_midi(file, fitting(), score);
    ASSERT_TRUE(held.ok);
    EXPECT_EQ(score.LAST, 1);
    // The tempo is rounded to the nearest whole number. Cutting off the fraction would give 94.
    EXPECT_EQ(score.TEMPO(1), 95);
    // With --fit a tempo beyond the range is held at the highest mark instead of being dropped.
    EXPECT_EQ(score.TEMPO(9), 32767);
}

TEST(MidiImport, DamagedFilesAreRefusedBeforeTheLibraryReadsThem) {
    const Bytes note = {0x00, 0x90, 60, 100, 0x60, 0x80, 60, 0};
    struct Case {
        const char* name;
        Bytes file;
        const char* error;
    };
    // The length bytes 0x7FFFFFFF are 2147483647, while only 6 bytes follow them. The file must be
    // refused by comparing the two, without making room for the length claimed.
    Bytes huge_header = {'M', 'T', 'h', 'd', 0x7F, 0xFF, 0xFF, 0xFF, 0, 1, 0, 1, 0, 96};
    // The positions in the messages count from 0. The header takes 14 bytes and the track's chunk
    // header 8, so the events begin at byte 22. The meta length case has its time at 22, 0xFF at
    // 23, the type at 24 and the length at 25, the byte reported.
    const std::vector<Case> cases = {
        {"not MIDI",
         {'R', 'I', 'F', 'F', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         "is not a MIDI file (no MThd header)"},
        {"short", {'M', 'T', 'h', 'd', 0, 0, 0, 6}, "is not a MIDI file (no MThd header)"},
        {"header length", huge_header, "the header chunk claims 2147483647 bytes"},
        {"format 2", midi_file(2, 1, 96, {with_end(note)}),
         "is a MIDI file of format 2; only formats 0 and 1 are read"},
        {"format 0 of 2 tracks", midi_file(0, 2, 96, {kEndOfTrack, kEndOfTrack}),
         "the header of a format 0 file announces 2 tracks"},
        {"SMPTE", midi_file(1, 1, 0xE728, {kEndOfTrack}),
         "counts time in SMPTE frames, not in beats"},
        {"65535 tracks", midi_file(1, 65535, 96, {kEndOfTrack}),
         "the header announces 65535 tracks, the file holds 1"},
        {"five-byte time", midi_file(0, 1, 96, {{0x81, 0x81, 0x81, 0x81, 0x01, 0xFF, 0x2F, 0}}),
         "track 1: an event time at byte 22 runs past its chunk or takes more than 4 bytes"},
        {"meta length", midi_file(0, 1, 96, {{0x00, 0xFF, 0x01, 0x8F, 0xFF, 0xFF, 0x7F, 'x'}}),
         "track 1: a meta event at byte 25 runs past its chunk"},
        {"sysex length", midi_file(0, 1, 96, {{0x00, 0xF0, 0xFF, 0xFF, 0xFF, 0x7F, 0xF7}}),
         "track 1: a system exclusive message at byte 24 runs past its chunk"},
        {"running status at the start",
         midi_file(0, 1, 96, {{0x00, 0xFF, 0x01, 0x01, 'x', 0x00, 60, 100}}),
         "track 1: data byte at byte 28 without a status byte"},
        {"cut in a chunk of another kind",
         [] {
             // With no track the file is just its 14-byte header, so the added chunk starts at
             // byte 14. It claims 9 bytes but has 1.
             Bytes cut = midi_file(1, 1, 96, {});
             cut.insert(cut.end(), {'X', 'F', 'I', 'H', 0, 0, 0, 9, 1});
             return cut;
         }(),
         "a chunk at byte 14 claims 9 bytes, 1 follow"},
        {"cut message", midi_file(0, 1, 96, {{0x00, 0x90, 60}}),
         "track 1: a channel message at byte 24 runs past its chunk"},
        {"short tempo",
         midi_file(0, 1, 96, {{0x00, 0xFF, 0x51, 0x02, 0x07, 0xA1, 0x00, 0xFF, 0x2F, 0x00}}),
         "track 1: a tempo event at byte 26 holds 2 bytes"},
        {"system message", midi_file(0, 1, 96, {{0x00, 0xF8, 0x00, 0xFF, 0x2F, 0x00}}),
         "track 1: status byte 248 at byte 23 has no place in a MIDI file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Score score;
        const MidiImport result = import_midi(c.file, {}, score);
        EXPECT_FALSE(result.ok);
        // The whole message is compared, so each case has to fail for its own reason and not at
        // some earlier check.
        EXPECT_EQ(result.error, c.error);
    }
    // A file above the bound is refused by its size alone.
    Bytes big = midi_file(0, 1, 96, {with_end(note)});
    // One byte above the limit. Apart from its size the file begins as a valid one, so the message
    // below can only come from the size.
    big.resize(kMaxMidiFileBytes + 1);
    MidiFile read;
    std::string error;
    // The reader is called directly here, without the import around it.
    EXPECT_FALSE(read_midi_file(big, read, error));
    EXPECT_EQ(error, "is larger than 4 MiB");
}

TEST(MidiImport, ALongTextAndASystemExclusiveMessageAreLeftOutWithTheirTimeKept) {
    // The first message is system exclusive with 3 bytes, the second a text event. Its length 0x81
    // 0x00 is a two-byte number, 1 x 128 + 0, which is the case wanted here.
    Bytes events = {0x00, 0xF0, 0x03, 0x7E, 0x7F, 0xF7, 0x00, 0xFF, 0x01, 0x81, 0x00};
    events.insert(events.end(), 128, 'x');
    // Running status for the note off, 96 ticks after a text of 128 bytes.
    events.insert(events.end(), {0x60, 0x90, 60, 100, 0x60, 60, 0});
    Score score;
    const MidiImport result = import_midi(midi_file(0, 1, 96, {with_end(events)}), {}, score);
    ASSERT_TRUE(result.ok) << result.error;
    // The note-on comes 0x60 = 96 ticks after the text and so starts on step 9. Had a skipped
    // message lost or added time, the step would differ. The note ends through a note-on of
    // velocity 0, which counts as a note-off.
    EXPECT_EQ(list_of(score.A, 1), (std::vector<Entry>{{9, 8, 25}}));
}

// Running status kept across a meta event, and a last chunk whose length runs
// past the end of a cut-short file, are read as midicsv reads them: the notes
// up to the last whole event, each leniency said.
TEST(MidiImport, WhatOtherReadersAcceptIsReadAsTheyReadItAndSaid) {
    Score score;
    // After the text event the last three bytes are a time, a key and a velocity with no status
    // byte. The MIDI file standard ends running status at a meta event, so a strict reader would
    // stop there. Here the bytes are read with 0x90, and velocity 0 ends the note.
    const Bytes running = midi_file(
        0, 1, 96, {with_end({0x00, 0x90, 60, 100, 0x00, 0xFF, 0x01, 0x01, 'x', 0x60, 60, 0})});
    const MidiImport kept = import_midi(running, {}, score);
    ASSERT_TRUE(kept.ok) << kept.error;
    EXPECT_EQ(list_of(score.A, 1), (std::vector<Entry>{{1, 8, 25}}));
    EXPECT_EQ(kept.notices, (std::vector<std::string>{
                                "track 1: running status continues after a meta event or system "
                                "exclusive message at byte 32; read as the channel message "
                                "before it"}));

    // The last event is a note-off that lacks its velocity byte, so the chunk stops in the middle
    // of an event.
    Bytes cut = midi_file(
        0, 1, 96, {{0x00, 0x90, 60, 100, 0x60, 0x80, 60, 0, 0x00, 0x90, 62, 100, 0x60, 0x80, 62}});
    // Byte 18 is where the chunk's length begins, after the 14 bytes of the header and the 4
    // letters of the chunk's name. Setting its two low bytes to 0x10 gives 0x1010, or 4112.
    cut[18 + 3] = 0x10;  // the chunk claims 4,112 bytes; 15 follow
    cut[18 + 2] = 0x10;
    const MidiImport read = import_midi(cut, {}, score);
    ASSERT_TRUE(read.ok) << read.error;
    // The second note is kept although its note-off is incomplete. Its 8 steps are the 96 ticks
    // that stand before the broken event.
    EXPECT_EQ(list_of(score.A, 1), (std::vector<Entry>{{1, 8, 25}, {9, 8, 27}}));
    EXPECT_EQ(read.notices,
              (std::vector<std::string>{"the file ends 15 bytes into track 1, whose chunk claims "
                                        "4112; read up to its last whole event"}));
}

// On, on, off, off of one key, as older exports wrote a note of 16 steps with
// one of 4 inside it: a synthesizer ends the first at the second note-on and
// the second at the first note-off, and so does the import; an off at the
// very tick a new note began after ending an older one is the older one's.
TEST(MidiImport, ANoteOffEndsTheNoteOfItsKeyThatIsSounding) {
    struct Case {
        const char* name;
        Bytes events;
        std::vector<Entry> notes;
    };
    // In the first case the note-ons are at ticks 0 and 48 and the note-offs at 96 and 192. The
    // second note-on ends the first note after 4 steps, the first note-off ends the second, and
    // the last finds nothing sounding and is ignored. A note whose off comes at its own tick still
    // gets one step, as a length of 0 would be no note.
    const std::vector<Case> cases = {
        {"inside",
         {0x00, 0x90, 64, 100, 0x30, 0x90, 64, 100, 0x30, 0x80, 64, 0, 0x60, 0x80, 64, 0},
         {{1, 4, 29}, {5, 4, 29}}},
        {"overlapping",
         {0x00, 0x90, 64, 100, 0x30, 0x90, 64, 100, 0x30, 0x80, 64, 0, 0x30, 0x80, 64, 0},
         {{1, 4, 29}, {5, 4, 29}}},
        {"new note before the old one's off at one tick",
         {0x00, 0x90, 64, 100, 0x30, 0x90, 64, 100, 0x00, 0x80, 64, 0, 0x30, 0x80, 64, 0},
         {{1, 4, 29}, {5, 4, 29}}},
        {"one of no length", {0x00, 0x90, 64, 100, 0x00, 0x80, 64, 0}, {{1, 1, 29}}},
        {"an off with nothing sounding",
         {0x00, 0x80, 64, 0, 0x00, 0x90, 64, 100, 0x60, 0x80, 64, 0},
         {{1, 8, 29}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Score score;
        const MidiImport result = import_midi(midi_file(0, 1, 96, {with_end(c.events)}), {}, score);
        ASSERT_TRUE(result.ok) << result.error;
        EXPECT_EQ(list_of(score.A, 1), c.notes);
    }
}

// A tempo of 100.5 beats a minute (597,015 microseconds) for 400 beats is
// read as 100, which ends the piece 1.194 s later: said.
TEST(MidiImport, RoundingTheTemposSaysHowFarItMovesTheEnd) {
    const Bytes events = {0x00, 0xFF, 0x51, 3, 0x09, 0x1C, 0x17,
                          // 400 beats of 96 ticks: 38,400 = 0x82 0xAC 0x00.
                          0x82, 0xAC, 0x00, 0xFF, 0x2F, 0x00};
    Score score;
    const MidiImport result = import_midi(midi_file(0, 1, 96, {events}), {}, score);
    ASSERT_TRUE(result.ok) << result.error;
    // The tempo is really 100.49999, just below the half, so it rounds down and not up to 101.
    EXPECT_EQ(score.TEMPO(1), 100);
    // 400 beats of 0.597015 s are 238.806 s, and at 100 beats a minute they take 240 s. The notice
    // gives both lengths and their difference.
    EXPECT_EQ(result.notices, (std::vector<std::string>{
                                  "the tempos as whole beats a minute end the piece 1.194 s later "
                                  "than the file does (240.000 s against 238.806 s)"}));
    // 120 exactly moves nothing.
    const Bytes exact = {0x00, 0xFF, 0x51, 3, 0x07, 0xA1, 0x20, 0x82, 0xAC, 0x00, 0xFF, 0x2F, 0x00};
    // 0x07A120 is 500,000 microseconds, exactly 120 beats a minute, so there is nothing to report.
    EXPECT_TRUE(import_midi(midi_file(0, 1, 96, {exact}), {}, score).notices.empty());
}

// The import's work grows with the file and nothing else: no lookup of the
// tempo map an event, no scan of the tracks a track.
TEST(MidiImport, TheWorkGrowsWithTheEventsAndChunksAlone) {
    // The three sizes share the same bounds for each event. Work that grew with the square of the
    // events might pass at 1,000 but would exceed the bound at 249,990.
    for (const int events : {1'000, 10'000, 249'990}) {
        SCOPED_TRACE(events);
        const Bytes file = tempo_and_note_events(events);
        Score score;
        const MidiImport result = import_midi(file, {}, score);
        // Notes a tick apart, many to a bar: refused, after all of it was read.
        ASSERT_FALSE(result.ok);
        EXPECT_TRUE(result.fit_mends_all);
        // The import counts its own steps, so the limit does not depend on how fast the machine
        // is. At most 8 steps an event are allowed.
        EXPECT_LE(result.work, 4U * 2 * static_cast<std::size_t>(events));
        // The lower bound makes sure that the counter is really kept and that a refused file was
        // still read to its end.
        EXPECT_GE(result.work, 2U * static_cast<std::size_t>(events));
        // Fitting has to stay within the same bound, although it has notes to merge and drop.
        const MidiImport fitted = import_midi(file, fitting(), score);
        ASSERT_TRUE(fitted.ok);
        EXPECT_LE(fitted.work, 4U * 2 * static_cast<std::size_t>(events));
    }
    // 65,535 empty track chunks, the most a header announces.
    Bytes chunks = midi_file(1, 65535, 96, {});
    // Each chunk is only its 8-byte header with a length of 0, without even an end-of-track event.
    for (int i = 0; i < 65535; ++i) chunks.insert(chunks.end(), {'M', 'T', 'r', 'k', 0, 0, 0, 0});
    Score score;
    const MidiImport empty = import_midi(chunks, {}, score);
    ASSERT_TRUE(empty.ok) << empty.error;
    // A file without any events is accepted and gives a score of no bars.
    EXPECT_EQ(score.LAST, 0);
    // Three steps a chunk leave no room for going through the other tracks once for each track.
    EXPECT_LE(empty.work, 3U * 65535);
}

// Imported beside their inputs or into a folder, scores get names the DOS
// drive shows as they are, each said; -o names its file as it is, and the
// export of a score keeps its name for today's tools.
TEST(MidiImportCommand, ScoresAreNamedAsTheDosDriveShowsThem) {
    test::TempDir dir;
    const std::vector<std::uint8_t> midi = test::read_bytes(test::fixture("midi/two_tracks.mid"));
    for (const char* name : {"Frère Jacques.mid", "Frère Jacques 2.mid", "twinkle.mid"})
        test::write_bytes(dir.file(name), midi);
    // Leaves out the lines about the choice of tracks, which every import prints, so that the
    // comparison below is about the names only.
    const auto err_lines_without_choice = [](const std::string& err) {
        std::string kept;
        std::istringstream in(err);
        for (std::string line; std::getline(in, line);)
            if (line.find(": taken as track") == std::string::npos) kept += line + "\n";
        return kept;
    };
    const test::RunResult beside = test::run_program(
        {ZRKFILE_BIN, "import", "Frère Jacques.mid", "Frère Jacques 2.mid", "twinkle.mid"},
        dir.path());
    EXPECT_EQ(beside.status, 0) << beside.err;
    // Accent and space are dropped, the letters put in capitals and cut to 8, giving FREREJAC. The
    // second file comes to the same name and gets FREREJ~1. The name twinkle already fits, keeps
    // its small letters and is not mentioned.
    EXPECT_EQ(err_lines_without_choice(beside.err),
              "zrkfile: Frère Jacques.mid: written as FREREJAC.ZRK, a name made for the DOS "
              "drive\n"
              "zrkfile: Frère Jacques 2.mid: written as FREREJ~1.ZRK, a name made for the DOS "
              "drive\n");
    EXPECT_TRUE(test::file_exists(dir.file("FREREJAC.ZRK")));
    EXPECT_TRUE(test::file_exists(dir.file("FREREJ~1.ZRK")));
    EXPECT_TRUE(test::file_exists(dir.file("twinkle.ZRK")));
    // Again: the names are taken, so the next free one is made; with
    // --force the first is replaced.
    EXPECT_NE(test::run_program({ZRKFILE_BIN, "import", "Frère Jacques.mid"}, dir.path())
                  .err.find("written as FREREJ~2.ZRK"),
              std::string::npos);
    // With --force the number is not counted up any further: the plain name is used again and its
    // file replaced.
    EXPECT_NE(test::run_program({ZRKFILE_BIN, "import", "Frère Jacques.mid", "--force"}, dir.path())
                  .err.find("written as FREREJAC.ZRK"),
              std::string::npos);
    std::filesystem::create_directory(dir.file("out"));
    // Names are made unique within the folder written to. FREREJAC is still free in out, so no
    // number is added.
    const test::RunResult folder =
        test::run_program({ZRKFILE_BIN, "import", "Frère Jacques.mid", "-o", "out/"}, dir.path());
    EXPECT_EQ(folder.status, 0) << folder.err;
    EXPECT_TRUE(test::file_exists(dir.file("out/FREREJAC.ZRK")));
    const test::RunResult named = test::run_program(
        {ZRKFILE_BIN, "import", "Frère Jacques.mid", "-o", "Frère Jacques.ZRK"}, dir.path());
    EXPECT_EQ(named.status, 0) << named.err;
    // A file name given with -o is the user's own choice, so it is neither shortened nor commented
    // on.
    EXPECT_EQ(named.err.find("a name made"), std::string::npos);
    EXPECT_TRUE(test::file_exists(dir.file("Frère Jacques.ZRK")));
    const test::RunResult exported =
        test::run_program({ZRKFILE_BIN, "export", "Frère Jacques.ZRK", "-o", "out/"}, dir.path());
    EXPECT_EQ(exported.status, 0) << exported.err;
    // The export keeps the accent and the space, as only score names are made for the DOS drive.
    EXPECT_TRUE(test::file_exists(dir.file("out/Frère Jacques.mid")));
}

// info of a MIDI file lists its sources and which the import would take, as
// text and as JSON.
TEST(MidiInfoCommand, ListsTheSourcesAndTheOnesImportWouldTake) {
    test::TempDir dir;
    // The macro has to be a string literal, since it is joined to the text after it by the
    // compiler.
    const std::string data = ZRK_TEST_DATA_DIR "/midi/";
    const test::RunResult text = test::run_program(
        {ZRKFILE_BIN, "info", data + "channels.mid", data + "two_tracks.mid"}, dir.path());
    EXPECT_EQ(text.status, 0) << text.err;
    // The facts go to standard output, with an empty line between two files. The tempo track of
    // two_tracks.mid has no notes and is not listed as a source. The wording of each source is the
    // same as in the import's choice.
    EXPECT_EQ(text.out, data +
                            "channels.mid (MIDI file, format 0, 1 track, 96 ticks a quarter "
                            "note)\n"
                            "  channel 1 (1 note): taken as track 0\n"
                            "  channel 3 (1 note): taken as track 1\n"
                            "  channel 10 (1 note): left out, percussion (--channels takes it)\n"
                            "\n" +
                            data +
                            "two_tracks.mid (MIDI file, format 1, 3 tracks, 480 ticks a "
                            "quarter note)\n"
                            "  track 2 \"Melody\" (channel 1, 7 notes): taken as track 0\n"
                            "  track 3 \"Bass\" (channel 2, 2 notes): taken as track 1\n");
    const test::RunResult json =
        test::run_program({ZRKFILE_BIN, "info", "--json", data + "debian/smile.mid"}, dir.path());
    EXPECT_EQ(json.status, 0) << json.err;
    const nlohmann::json facts = nlohmann::json::parse(json.out);
    EXPECT_EQ(facts["kind"], "midi");
    EXPECT_EQ(facts["tracks"], 5);
    // The sources are what the import can choose from, so their number can be smaller than that of
    // the tracks. The check also guards the indices used below.
    ASSERT_EQ(facts["sources"].size(), 4U);
    EXPECT_EQ(facts["sources"][1]["name"], "Drum");
    EXPECT_EQ(facts["sources"][1]["channels"], nlohmann::json::array({10}));
    EXPECT_EQ(facts["sources"][1]["choice"], "percussion");
    // The source after the drums takes the second place in the score: one that is left out uses up
    // no score track, and its own field is null.
    EXPECT_EQ(facts["sources"][2]["score_track"], 1);
    EXPECT_TRUE(facts["sources"][1]["score_track"].is_null());
}

TEST(MidiImportCommand, WritesOnlyWhenTheImportSucceedsAndReplacesOnlyWithForce) {
    test::TempDir dir;
    const std::string data = ZRK_TEST_DATA_DIR "/midi/";
    const test::RunResult refused = test::run_program(
        {ZRKFILE_BIN, "import", data + "out_of_range.mid", "-o", "OUT.ZRK"}, dir.path());
    EXPECT_EQ(refused.status, 1);
    // The choice of sources is printed even when the import fails. The hint about --fit appears
    // because it could solve all the problems listed.
    EXPECT_EQ(refused.err,
              "zrkfile: " + data + "out_of_range.mid: channel 1 (3 notes): taken as track 0\n" +
                  "zrkfile: " + data +
                  "out_of_range.mid: does not fit in a score file (--fit makes it fit):\n"
                  "  bar 1, step 1, track 0, note C1 (MIDI 24): below the lowest pitch C2\n"
                  "  bar 1, step 9, track 0, note C9 (MIDI 120): above the highest pitch B7\n");
    // A refused import must leave no file behind, not even an empty one.
    EXPECT_FALSE(test::file_exists(dir.file("OUT.ZRK")));

    // --fit says what it changed a line a kind, and each change with -v.
    const test::RunResult fitted = test::run_program(
        {ZRKFILE_BIN, "import", data + "out_of_range.mid", "-o", "OUT.ZRK", "--fit"}, dir.path());
    EXPECT_EQ(fitted.status, 0);
    const std::string name = "zrkfile: " + data + "out_of_range.mid: ";
    // The summary counts by kind and distance, so one octave up and two octaves down take separate
    // lines.
    EXPECT_EQ(fitted.err, name + "channel 1 (3 notes): taken as track 0\n" + name +
                              "1 note moved up an octave\n" + name +
                              "1 note moved down 2 octaves\n");
    // The next run has no --force and would be refused if the file were still there.
    std::filesystem::remove(dir.file("OUT.ZRK"));
    const test::RunResult listed = test::run_program(
        {ZRKFILE_BIN, "import", data + "out_of_range.mid", "-o", "OUT.ZRK", "--fit", "-v"},
        dir.path());
    EXPECT_EQ(listed.status, 0);
    EXPECT_NE(listed.err.find(name + "bar 1, step 9, track 0, note C9 (MIDI 120): above the "
                                     "highest pitch B7: moved 2 octaves down to C7\n"),
              std::string::npos)
        << listed.err;
    Score score;
    // The file on disk is read back, to show that the fitted notes were really written.
    ASSERT_EQ(ReadScoreFile(test::read_bytes(dir.file("OUT.ZRK")), score).status,
              ScoreReadStatus::kOk);
    EXPECT_EQ(list_of(score.A, 1), (std::vector<Entry>{{1, 8, 1}, {9, 8, 61}, {17, 8, 25}}));

    // OUT.ZRK is still there from the run above, which is what this run has to stumble on.
    const test::RunResult exists = test::run_program(
        {ZRKFILE_BIN, "import", data + "two_tracks.mid", "-o", "OUT.ZRK"}, dir.path());
    EXPECT_EQ(exists.status, 1);
    // The message stands alone, without the lines about the choice of tracks.
    EXPECT_EQ(exists.err,
              "zrkfile: " + data + "two_tracks.mid: OUT.ZRK exists; --force replaces it\n");
    const test::RunResult forced = test::run_program(
        {ZRKFILE_BIN, "import", data + "two_tracks.mid", "-o", "OUT.ZRK", "--force"}, dir.path());
    EXPECT_EQ(forced.status, 0) << forced.err;
    ASSERT_EQ(ReadScoreFile(test::read_bytes(dir.file("OUT.ZRK")), score).status,
              ScoreReadStatus::kOk);
    // The file now has the 4 bars of two_tracks.mid, so the earlier score was replaced.
    EXPECT_EQ(score.LAST, 4);

    // 3/8 is no whole number of beats, which --fit cannot mend: no hint.
    test::write_bytes(
        dir.file("three_eight.mid"),
        midi_file(0, 1, 96, {{0x00, 0xFF, 0x58, 4,    3,  3, 24,   8,    0x00, 0x90,
                              60,   100,  0x60, 0x80, 60, 0, 0x00, 0xFF, 0x2F, 0x00}}));
    // 3/8 is one and a half beats. The expected text matches the earlier refusal except for the
    // hint in brackets, which has to be absent.
    const test::RunResult three_eight =
        test::run_program({ZRKFILE_BIN, "import", "three_eight.mid"}, dir.path());
    EXPECT_EQ(three_eight.status, 1);
    EXPECT_EQ(three_eight.err,
              "zrkfile: three_eight.mid: channel 1 (1 note): taken as track 0\n"
              "zrkfile: three_eight.mid: does not fit in a score file:\n"
              "  bar 1, step 1: time signature 3/8 is not a whole number of quarter-note beats\n");

    // A damaged file: our message alone, nothing of the library's.
    test::write_bytes(dir.file("bad.mid"), midi_file(1, 3, 96, {kEndOfTrack}));
    const test::RunResult bad = test::run_program({ZRKFILE_BIN, "import", "bad.mid"}, dir.path());
    EXPECT_EQ(bad.status, 1);
    // This is the complete error output, so a line printed by the MIDI library would make the test
    // fail.
    EXPECT_EQ(bad.err, "zrkfile: bad.mid: the header announces 3 tracks, the file holds 1\n");
    EXPECT_FALSE(test::file_exists(dir.file("bad.ZRK")));

    // The four mistakes are tracks together with channels, a channel above 16, the same track
    // twice, and three tracks for a score that holds two.
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"--tracks", "1,2", "--channels", "1,2"},
                                               {"--channels", "17"},
                                               {"--tracks", "2,2"},
                                               {"--tracks", "1,2,3"}}) {
        std::vector<std::string> argv = {ZRKFILE_BIN, "import", data + "two_tracks.mid", "-o",
                                         "X.ZRK"};
        argv.insert(argv.end(), args.begin(), args.end());
        // Status 64 stands for a wrong command line. An input that cannot be imported gives 1, so
        // a script can tell them apart.
        EXPECT_EQ(test::run_program(argv, dir.path()).status, 64) << args.front();
    }
}

}  // namespace
}  // namespace zrk::music
