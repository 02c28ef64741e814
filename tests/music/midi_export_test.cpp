// The exported MIDI files, read back by an independent decoder (midicsv).
#include "music/midi_export.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>
#include <sstream>

#include "music/midi_import.h"
#include "music/musical_reading.h"
#include "support/test_support.h"

namespace zrk::music {
namespace {

using test::TempDir;

// midicsv's lines of a MIDI file, without the spaces after the commas.
std::vector<std::string> decode(const std::vector<std::uint8_t>& midi) {
    // midicsv is given a path, so the bytes go to disk before it can read them.
    TempDir dir;
    test::write_bytes(dir.file("in.mid"), midi);
    const test::RunResult r =
        test::run_program({"/usr/bin/midicsv", dir.file("in.mid")}, dir.path());
    // The EXPECT form is needed here: the ASSERT macros of googletest leave with a bare return,
    // which a function returning a value cannot do. After a failed run the caller still gets
    // whatever midicsv printed, so its own comparisons fail next.
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> lines;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) {
        // This takes out every space of a line, those inside quoted texts too. An expected string
        // in these tests therefore has no spaces, and a key text reads "KY2" whether or not the
        // file holds a space after KY.
        line.erase(std::remove(line.begin(), line.end(), ' '), line.end());
        lines.push_back(line);
    }
    return lines;
}

// Selects by midicsv's first column, the track number counted from 1; the header line carries 0.
// The comma belongs to the prefix, since "1" alone would also match track 10.
std::vector<std::string> lines_of_track(const std::vector<std::string>& lines, int track) {
    std::vector<std::string> out;
    const std::string prefix = std::to_string(track) + ",";
    for (const std::string& line : lines) {
        // rfind with position 0 can match only at the start of the line, so a number further along
        // never selects it.
        if (line.rfind(prefix, 0) == 0) out.push_back(line);
    }
    return out;
}

// A score that does not read is recorded as a failure, not stopped at, because the function has to
// return a value. The caller then goes on with the score as the reader left it.
Score read_score(const std::string& path) {
    Score score;
    EXPECT_EQ(ReadScoreFile(test::read_bytes(path), score).status, ScoreReadStatus::kOk);
    return score;
}

// The note events midicsv shows for the note lists of a score, sorted.
std::vector<std::string> expected_notes(const Score& score, int track, int transpose) {
    // The times are worked out here from the note lists alone, so that the exporter is checked
    // against a second calculation. Nothing is cut, merged or left out, so the result fits only
    // scores that export without warnings, which the demo score test checks first.
    std::vector<std::string> lines;
    const NoteArray& notes = track == 0 ? score.A : score.B;
    long bar_tick = 0;
    for (int bar = 1; bar <= score.LAST; ++bar) {
        // A start of 0 closes the list, as steps count from 1. The bound is tested first, so a
        // list that fills every entry is not read beyond its end.
        for (int entry = 1; entry <= kNoteEntries && notes(bar, entry, 0) != 0; ++entry) {
            // Steps count from 1 and ticks from 0, hence the minus one. With 12 ticks a step, step
            // 5 of a bar beginning at tick 384 sounds at 384 + 4 x 12 = 432.
            const long on = bar_tick + (notes(bar, entry, 0) - 1) * kTicksPerStep;
            const long off = on + notes(bar, entry, 1) * kTicksPerStep;
            const std::string key =
                std::to_string(midi_note_of_pitch(notes(bar, entry, 2), transpose));
            // Track 1 of the file is the tempo track, so score track 0 is file track 2. The
            // channel column stays the plain score track, 0 or 1.
            const std::string head = std::to_string(track + 2) + ",";
            lines.push_back(head + std::to_string(on) + ",Note_on_c," + std::to_string(track) +
                            "," + key + ",100");
            lines.push_back(head + std::to_string(off) + ",Note_off_c," + std::to_string(track) +
                            "," + key + ",64");
        }
        // A bar advances the time by its own length and not by the 40 steps it has room for: 4
        // beats are 32 steps, or 384 ticks.
        bar_tick += steps_of_bar(score.NUME(bar)) * kTicksPerStep;
    }
    // The order is that of text, not of time: "2,1000" comes before "2,96". That does no harm as
    // long as note_lines sorts the same way.
    std::sort(lines.begin(), lines.end());
    return lines;
}

// Takes the note-ons and note-offs of one file track and sorts them as expected_notes does. The
// comparison thus covers which events there are and how often, but not their order in the file.
std::vector<std::string> note_lines(const std::vector<std::string>& lines, int track) {
    std::vector<std::string> out;
    for (const std::string& line : lines_of_track(lines, track)) {
        if (line.find(",Note_") != std::string::npos) out.push_back(line);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// The tempo ticks can be traced from the bars. Bar 8 begins at 7 x 384 = 2688, and the mark at
// 3060 lies 372 ticks or 31 steps later, on step 32, the last of that bar. The next mark, at 3072,
// is the first step of bar 9.
TEST(MidiExport, TheDemoScoreDecodesToItsTempoTrackAndEveryNoteOfItsLists) {
    const Score score = read_score(test::fixture("TWINKLE.ZRK"));
    const MidiExport midi = export_midi(score);
    ASSERT_TRUE(midi.error.empty()) << midi.error;
    // Without warnings no note was altered or dropped, which is the condition for comparing with
    // expected_notes below.
    EXPECT_TRUE(midi.warnings.empty());
    const std::vector<std::string> lines = decode(midi.bytes);
    ASSERT_FALSE(lines.empty());
    // The last three columns say format 1, three tracks and 96 ticks a quarter note. With 8 steps
    // a beat that makes the 12 ticks a step used throughout.
    EXPECT_EQ(lines.front(), "0,0,Header,1,3,96");
    // Twelve bars of 4 beats and a last one of 2: 12 x 384 + 192 ticks.
    EXPECT_EQ(lines_of_track(lines, 1), (std::vector<std::string>{
                                            "1,0,Start_track",
                                            "1,0,Time_signature,4,2,24,8",
                                            "1,0,Text_t,\"KY0\"",
                                            "1,0,Tempo,500000",
                                            "1,1536,Tempo,600000",
                                            "1,3060,Tempo,666666",
                                            "1,3072,Tempo,500000",
                                            "1,4608,Time_signature,2,2,24,8",
                                            "1,4800,End_track",
                                        }));
    for (int track = 0; track < 2; ++track) {
        SCOPED_TRACE(track);
        EXPECT_EQ(note_lines(lines, track + 2), expected_notes(score, track, 0));
        // Both voices must end with the piece, even where the last note stops earlier.
        EXPECT_EQ(lines_of_track(lines, track + 2).back(),
                  std::to_string(track + 2) + ",4800,End_track");
    }
}

// A score of four bars whose last two are empty, with bar-length and key
// changes and notes that the file cannot carry as they stand.
Score small_score() {
    Score score;
    score.LAST = 4;
    // Bars count from 1, so index 0 is only a filler. The beats add up to 15, which is 120 steps
    // or 1440 ticks.
    const int beats[] = {0, 4, 3, 3, 5};
    // Only bars 1 and 2 bring a new key. Bars 3 and 4 repeat -1 and should add no key text to the
    // file.
    const int keys[] = {0, 2, -1, -1, -1};
    for (int bar = 1; bar <= 4; ++bar) {
        score.NUME(bar) = static_cast<std::int16_t>(beats[bar]);
        score.KY(bar) = static_cast<std::int16_t>(keys[bar]);
    }
    // Tempo marks lie 40 to a bar whatever the bar's length, so bar b, step s is index (b - 1) x
    // 40 + s. Index 64 is bar 2, step 24, at tick 384 + 23 x 12 = 660.
    score.TEMPO(1) = 90;
    score.TEMPO(40 + 24) = 200;  // bar 2, its last step
    score.TEMPO(40 + 30) = 100;  // bar 2, step 30: after the end of a 3-beat bar
    const auto note = [](NoteArray& notes, int bar, int entry, int start, int length, int pitch) {
        notes(bar, entry, 0) = static_cast<std::int16_t>(start);
        notes(bar, entry, 1) = static_cast<std::int16_t>(length);
        notes(bar, entry, 2) = static_cast<std::int16_t>(pitch);
    };
    // A chord at step 5 of bar 1, a note running past the bar line, a note
    // of length 0 and one that starts after its bar.
    note(score.A, 1, 1, 5, 3, 20);
    note(score.A, 1, 2, 5, 3, 27);
    // From step 30 for 10 steps is tick 348 to 468, while bar 2 begins at 384. The export writes
    // one unbroken note, as the bar line means nothing in a MIDI file.
    note(score.A, 1, 3, 30, 10, 72);
    note(score.A, 2, 1, 1, 0, 30);
    // Bar 2 has 3 beats and so 24 steps, which makes step 25 the first one outside it.
    note(score.A, 2, 2, 25, 2, 30);
    // Fills the whole bar of 32 steps, so its end at tick 384 falls exactly on the bar line and
    // needs no cut.
    note(score.B, 1, 1, 1, 32, 1);
    // The closing entry ends the list; what follows it is not music.
    note(score.B, 1, 3, 9, 4, 40);
    // Whatever is not set above has to be 0: entry 2 of bar 1 in B closes that list only because
    // it was left alone.
    return score;
}

TEST(MidiExport, NotesKeepTheirStepsAndLengthsAndEveryTrackEndsAtTheLastBar) {
    const MidiExport midi = export_midi(small_score(), 2);
    ASSERT_TRUE(midi.error.empty()) << midi.error;
    const std::vector<std::string> lines = decode(midi.bytes);
    // 4 + 3 + 3 + 5 beats: the empty bars 3 and 4 survive in the tracks' length.
    const std::string end = ",1440,End_track";
    // Signature and key text appear only where they change, so bar 3, again 3/4 in the same key,
    // adds nothing. The last signature stands at 384 + 288 + 288 = 960. The mark at bar 2, step 30
    // is absent here and turns up among the warnings.
    EXPECT_EQ(lines_of_track(lines, 1), (std::vector<std::string>{
                                            "1,0,Start_track",
                                            "1,0,Time_signature,4,2,24,8",
                                            "1,0,Text_t,\"KY2\"",
                                            "1,0,Tempo,666666",
                                            "1,384,Time_signature,3,2,24,8",
                                            "1,384,Text_t,\"KY-1\"",
                                            "1,660,Tempo,300000",
                                            "1,960,Time_signature,5,2,24,8",
                                            "1" + end,
                                        }));
    // Transposed by 2: pitch 20 is MIDI 57, 27 is 64, 72 is 109, 1 is 38.
    std::vector<std::string> want = {"2,48,Note_on_c,0,57,100",   "2,48,Note_on_c,0,64,100",
                                     "2,84,Note_off_c,0,57,64",   "2,84,Note_off_c,0,64,64",
                                     "2,348,Note_on_c,0,109,100", "2,468,Note_off_c,0,109,64"};
    // note_lines returns its lines in text order, so the list written by hand has to be put in
    // that order too.
    std::sort(want.begin(), want.end());
    EXPECT_EQ(note_lines(lines, 2), want);
    EXPECT_EQ(note_lines(lines, 3),
              (std::vector<std::string>{"3,0,Note_on_c,1,38,100", "3,384,Note_off_c,1,38,64"}));
    EXPECT_EQ(lines_of_track(lines, 2).back(), "2" + end);
    EXPECT_EQ(lines_of_track(lines, 3).back(), "3" + end);
    EXPECT_EQ(midi.warnings, (std::vector<std::string>{
                                 "bar 2, step 30: tempo mark 100 after the end of the bar left out",
                                 "bar 2, step 1, track 0: note 30 of length 0 left out",
                                 "bar 2, step 25, track 0: note 30 outside its bar left out",
                             }));
}

TEST(MidiExport, AScoreRunningPastItsEndOrOfBarsNoFileHoldsIsHandledWithoutLoss) {
    Score score = small_score();
    // With one bar left, the faults of bar 2 are no longer part of the score, and the single
    // warning expected below concerns the note changed next.
    score.LAST = 1;
    // The note would run from tick 348 to 588, but the piece ends at 384. In small_score a note
    // could cross its bar line because another bar followed.
    score.A(1, 3, 1) = 20;  // step 30 of a 32-step last bar, 20 steps long
    const MidiExport cut = export_midi(score);
    ASSERT_TRUE(cut.error.empty());
    EXPECT_EQ(cut.warnings, std::vector<std::string>{
                                "bar 1, step 30, track 0: note 72 cut at the end of the last bar"});
    EXPECT_EQ(lines_of_track(decode(cut.bytes), 2).back(), "2,384,End_track");

    // A bar plays as the player plays it: one of more than 5 beats its first
    // 5, one of none or fewer no time at all, its notes left out.
    for (const auto& [beats, end, says] :
         {std::tuple{6, 480,
                     "bar 1 has 6 beats; it plays its first 5, the 40 steps a bar holds, "
                     "as 5/4"},
          std::tuple{0, 0, "bar 1 has 0 beats; it plays no time and is left out"},
          std::tuple{-3, 0, "bar 1 has -3 beats; it plays no time and is left out"}}) {
        // The score is reused from one case to the next, and only the beats of bar 1 change.
        score.NUME(1) = static_cast<std::int16_t>(beats);
        const MidiExport played = export_midi(score);
        // A bar length no file can hold is reported as a warning. The error stays empty and the
        // file is still written.
        EXPECT_EQ(played.error, "") << beats;
        // The warning is searched for because others come with it: even in a bar of 5 beats, 480
        // ticks long, the note ending at tick 588 has to be cut.
        EXPECT_NE(std::find(played.warnings.begin(), played.warnings.end(), says),
                  played.warnings.end())
            << beats;
        EXPECT_EQ(lines_of_track(decode(played.bytes), 2).back(),
                  "2," + std::to_string(end) + ",End_track")
            << beats;
    }
}

// Readers of MIDI files show a tempo as beats a minute, some truncated and
// some rounded: each mark is written as the largest whole number of
// microseconds both read as the mark, wherever one exists.
TEST(MidiExport, EachTempoMarkIsTheLargestMicrosecondsThatTruncatingAndRoundingReadersReadAsIt) {
    // Integer division drops the fraction, which is how a truncating reader behaves. At 666,667
    // microseconds the tempo is 89.99996, which this one shows as 89 and the rounding one as 90.
    const auto truncated = [](long us) { return 60'000'000L / us; };
    const auto rounded = [](long us) {
        return std::lround(60'000'000.0 / static_cast<double>(us));
    };
    std::vector<int> not_exact;
    // 32767 is the largest mark a 16-bit score value can hold, so every possible positive mark is
    // tried.
    for (int mark = 1; mark <= 32767; ++mark) {
        const MidiTempoOfMark tempo = midi_tempo_of_mark(mark);
        // This has to hold before the two readers above are called, since they divide by the
        // microseconds.
        ASSERT_GE(tempo.microseconds, 1);
        ASSERT_LE(tempo.microseconds, kMaxMidiMicrosecondsPerQuarter);
        // The third reader is the project's own import, so an exact mark also survives an export
        // followed by an import.
        const bool reads_back = truncated(tempo.microseconds) == mark &&
                                rounded(tempo.microseconds) == mark &&
                                tempo_bpm_of_midi(tempo.microseconds) == mark;
        // The flag is compared in both directions: a mark called exact must read back, and one
        // that reads back must not be called inexact.
        ASSERT_EQ(tempo.exact, reads_back) << mark;
        if (!tempo.exact) {
            not_exact.push_back(mark);
            continue;
        }
        // One microsecond more reads as a slower tempo in one of them.
        ASSERT_TRUE(tempo.microseconds == kMaxMidiMicrosecondsPerQuarter ||
                    truncated(tempo.microseconds + 1) != mark ||
                    rounded(tempo.microseconds + 1) != mark)
            << mark;
    }
    EXPECT_EQ(midi_tempo_of_mark(90).microseconds, 666'666);
    EXPECT_EQ(midi_tempo_of_mark(120).microseconds, 500'000);
    // Keeps the iterator range and the index 3 below within the vector.
    ASSERT_GE(not_exact.size(), 4U);
    // Marks 1 to 3 would need 60, 30 and 20 million microseconds, more than the three bytes of a
    // MIDI tempo event can hold. Mark 4 needs 15 million and fits.
    EXPECT_EQ(std::vector<int>(not_exact.begin(), not_exact.begin() + 3),
              (std::vector<int>{1, 2, 3}));
    // Both readers agree on mark m only from m up to m + 0.5. Neighbouring microsecond values lie
    // about m x m / 60,000,000 beats a minute apart, which is 0.49996 at 5477 and 0.50014 at 5478.
    // Only above 5477 can a mark's half beat fall between two values.
    EXPECT_GT(not_exact[3], 5477);
    EXPECT_EQ(midi_tempo_of_mark(1).microseconds, kMaxMidiMicrosecondsPerQuarter);
}

// What midicsv shows of an export: the tempo track named after the score,
// the voices named and starting with the program asked for, and tempos that
// read back as the marks.
TEST(MidiExport, TracksAreNamedAndVoicesStartWithTheirProgramAsMidicsvReadsThem) {
    const Score score = read_score(test::fixture("TWINKLE.ZRK"));
    struct Case {
        // Programs are counted from 1 here and from 0 in the file, so 81 is written as 80. Without
        // a value no program event is written, and the third line of the track is already its
        // first note.
        std::optional<int> program;
        std::vector<std::string> track_2_start, track_3_start;
    };
    const std::vector<Case> cases = {
        {81,
         {"2,0,Start_track", "2,0,Title_t,\"Track1\"", "2,0,Program_c,0,80"},
         {"3,0,Start_track", "3,0,Title_t,\"Track2\"", "3,0,Program_c,1,80"}},
        {1,
         {"2,0,Start_track", "2,0,Title_t,\"Track1\"", "2,0,Program_c,0,0"},
         {"3,0,Start_track", "3,0,Title_t,\"Track2\"", "3,0,Program_c,1,0"}},
        {std::nullopt,
         {"2,0,Start_track", "2,0,Title_t,\"Track1\"", "2,0,Note_on_c,0,60,100"},
         {"3,0,Start_track", "3,0,Title_t,\"Track2\"", "3,0,Note_on_c,1,48,100"}},
    };
    for (const Case& c : cases) {
        MidiExportOptions options;
        options.title = "TWINKLE";
        options.program = c.program;
        const MidiExport midi = export_midi(score, options);
        ASSERT_TRUE(midi.error.empty());
        const std::vector<std::string> lines = decode(midi.bytes);
        const std::vector<std::string> tempo_track = lines_of_track(lines, 1);
        // Guards the index 1 on the next line.
        ASSERT_GE(tempo_track.size(), 2U);
        EXPECT_EQ(tempo_track[1], "1,0,Title_t,\"TWINKLE\"");
        // The mark 90 is 666,666 microseconds: 90.00009 beats a minute,
        // 90 truncated and rounded.
        EXPECT_NE(std::find(tempo_track.begin(), tempo_track.end(), "1,3060,Tempo,666666"),
                  tempo_track.end());
        const std::vector<std::string> two = lines_of_track(lines, 2);
        const std::vector<std::string> three = lines_of_track(lines, 3);
        // Three lines are enough, as the third is where the cases differ: a program change or the
        // first note.
        EXPECT_EQ(std::vector<std::string>(two.begin(), two.begin() + 3), c.track_2_start);
        EXPECT_EQ(std::vector<std::string>(three.begin(), three.begin() + 3), c.track_3_start);
    }
}

// Step 1 for 16 steps and step 5 for 4, both pitch 29, in one track: the
// first ends where the second begins, so that no reader has to guess which
// note-off ends which; notes that begin together keep the longest.
TEST(MidiExport, TwoNotesOfOnePitchNeverSoundAtOnceInAVoice) {
    Score score;
    score.LAST = 1;
    score.NUME(1) = 4;
    const auto note = [&](int entry, int start, int length, int pitch) {
        score.A(1, entry, 0) = static_cast<std::int16_t>(start);
        score.A(1, entry, 1) = static_cast<std::int16_t>(length);
        score.A(1, entry, 2) = static_cast<std::int16_t>(pitch);
    };
    note(1, 1, 16, 29);
    note(2, 5, 4, 29);
    // Entries 3 and 4 begin together, so neither can be ended at the start of the other. The one
    // of 2 steps goes and the one of 8 stays.
    note(3, 17, 2, 30);
    note(4, 17, 8, 30);
    const MidiExport midi = export_midi(score);
    EXPECT_EQ(midi.warnings,
              (std::vector<std::string>{
                  "bar 1, step 1, track 0: note 29 ended at bar 1, step 5, where the next note of "
                  "its pitch begins",
                  "bar 1, step 17, track 0: note 30 left out: a note of its pitch as long or "
                  "longer begins at the same step"}));
    const std::vector<std::string> lines = lines_of_track(decode(midi.bytes), 2);
    // Drops the three lines before the first note and the End_track line. The rest stays in file
    // order, unsorted, because the order is the point: at tick 48 the note-off has to come before
    // the note-on of the same key.
    const std::vector<std::string> notes(lines.begin() + 3, lines.end() - 1);
    EXPECT_EQ(notes,
              (std::vector<std::string>{"2,0,Note_on_c,0,64,100", "2,48,Note_off_c,0,64,64",
                                        "2,48,Note_on_c,0,64,100", "2,96,Note_off_c,0,64,64",
                                        "2,192,Note_on_c,0,65,100", "2,288,Note_off_c,0,65,64"}));
    Score back;
    // The import has to find the same notes again: 4 steps from step 1, 4 from step 5 and 8 from
    // step 17, then the closing entry.
    ASSERT_TRUE(import_midi(midi.bytes, {}, back).ok);
    EXPECT_EQ(back.A(1, 1, 1), 4);
    EXPECT_EQ(back.A(1, 2, 0), 5);
    EXPECT_EQ(back.A(1, 2, 1), 4);
    EXPECT_EQ(back.A(1, 3, 1), 8);
    EXPECT_EQ(back.A(1, 4, 0), 0);
}

// A transposition that takes notes out of MIDI or below hearing names them.
TEST(MidiExport, TransposedNotesOutOfRangeOrHearingAreNamed) {
    Score score;
    score.LAST = 1;
    score.NUME(1) = 4;
    score.A(1, 1, 0) = 1;
    score.A(1, 1, 1) = 8;
    score.A(1, 1, 2) = 1;  // MIDI 36
    score.A(1, 2, 0) = 9;
    score.A(1, 2, 1) = 8;
    score.A(1, 2, 2) = 12;  // MIDI 47
    // 36 - 40 is -4, which MIDI cannot express, so that note is dropped. 47 - 40 is 7, a valid
    // number, so the second note is kept and merely reported.
    const MidiExport low = export_midi(score, -40);
    EXPECT_EQ(low.warnings, (std::vector<std::string>{
                                "bar 1, step 1, track 0: note 1 is MIDI note -4, outside 0 to 127, "
                                "and left out",
                                "bar 1, step 9, track 0: note 12 is G-1 (MIDI 7), below what can "
                                "be heard"}));
}

TEST(MidiExport, KeyTextsReadBackAndNothingElseReadsAsOne) {
    // The last two keys are the limits of a 16-bit value, the widest a score can hold.
    for (const int key : {0, 7, -12, 32767, -32768}) EXPECT_EQ(key_of_text(key_text(key)), key);
    // Rejected are a missing number, a word in its place, a trailing space, lower case, a number
    // beyond 16 bits and a different word. An ordinary text in a file is thus not taken for a key
    // change.
    for (const char* text : {"KY", "KY ", "KY x", "KY 1 ", "ky 1", "KY 40000", "Key 1"}) {
        EXPECT_FALSE(key_of_text(text).has_value()) << text;
    }
}

TEST(MidiExportCommand, WritesOneFileAnInputAndReplacesOnlyWithForce) {
    TempDir dir;
    const std::string score = test::read_text(test::fixture("TWINKLE.ZRK"));
    test::write_text(dir.file("A.ZRK"), score);
    test::write_text(dir.file("B.ZRK"), score);
    std::filesystem::create_directory(dir.file("out"));
    // The command runs inside the temporary folder, so the relative names refer to it. The slash
    // in "out/" names a folder, and each output takes the name of its input.
    const test::RunResult first = test::run_program(
        {ZRKFILE_BIN, "export", "A.ZRK", "B.ZRK", "-o", "out/", "--transpose", "-3"}, dir.path());
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.err, "");
    const std::vector<std::uint8_t> a = test::read_bytes(dir.file("out/A.mid"));
    // Each file's tempo track is named after its score.
    MidiExportOptions options;
    // The options have to mirror the command line, because the files are compared byte for byte
    // with what the library makes of the same score.
    options.transpose_semitones = -3;
    options.title = "A";
    EXPECT_EQ(a, export_midi(read_score(dir.file("A.ZRK")), options).bytes);
    options.title = "B";
    EXPECT_EQ(test::read_bytes(dir.file("out/B.mid")),
              export_midi(read_score(dir.file("B.ZRK")), options).bytes);

    // A content no export could produce shows whether the refused run touched the file.
    test::write_text(dir.file("out/B.mid"), "keep");
    const test::RunResult again =
        test::run_program({ZRKFILE_BIN, "export", "B.ZRK", "-o", "out/"}, dir.path());
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(again.err, "zrkfile: B.ZRK: out/B.mid exists; --force replaces it\n");
    EXPECT_EQ(test::read_text(dir.file("out/B.mid")), "keep");
    EXPECT_EQ(
        test::run_program({ZRKFILE_BIN, "export", "B.ZRK", "-o", "out/", "--force"}, dir.path())
            .status,
        0);
    // The forced run had no --transpose, so the expected file is untransposed. The title is still
    // "B" from above.
    options.transpose_semitones = 0;
    EXPECT_EQ(test::read_bytes(dir.file("out/B.mid")),
              export_midi(read_score(dir.file("B.ZRK")), options).bytes);

    test::write_text(dir.file("bad.ZRK"), "not a score\r\n");
    // The bad input comes first to show that the command goes on to the next one after a failure,
    // while the status still reports it. Without -o the output lands beside its input.
    const test::RunResult bad =
        test::run_program({ZRKFILE_BIN, "export", "bad.ZRK", "A.ZRK"}, dir.path());
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(
        bad.err,
        "zrkfile: bad.ZRK: is neither a score file (no marker line) nor an .MDC file (no .MDC "
        "header)\n");
    EXPECT_TRUE(test::file_exists(dir.file("A.mid")));
    EXPECT_FALSE(test::file_exists(dir.file("bad.mid")));
    // Two inputs cannot share one output file. That is a mistake in the command line, with status
    // 64, unlike the 1 of a file that fails.
    EXPECT_EQ(
        test::run_program({ZRKFILE_BIN, "export", "A.ZRK", "B.ZRK", "-o", "one.mid"}, dir.path())
            .status,
        64);
}

}  // namespace
}  // namespace zrk::music
