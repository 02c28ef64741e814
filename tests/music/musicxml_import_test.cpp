// MusicXML documents read back into scores: the export's own documents come
// back exactly, documents as other programs write them are fitted by the
// MIDI import's rules, and damaged or hostile ones are refused with the place.
#include "music/musicxml_import.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <random>

#include "music/musicxml_container.h"
#include "music/musicxml_export.h"
#include "music/random_score.h"
#include "support/test_support.h"

namespace zrk::music {
namespace {

// The span only points into the string's own buffer, so the string has to outlive it. import_text
// meets this because its text argument lives until the import call has returned.
std::span<const std::uint8_t> bytes_of(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The importer's result is returned and the notes go into score. The defaults ask for no mending
// and name no parts, so the importer makes its own choice of parts. Part numbers in parts count
// from 1.
MidiImport import_text(const std::string& text, Score& score, bool fit = false,
                       std::vector<int> parts = {}) {
    MusicXmlImportOptions options;
    options.fit = fit;
    options.parts = std::move(parts);
    return import_musicxml(bytes_of(text), options, score);
}

// Every line gets a newline, the last one too, so an exact comparison with the result must end in
// "\n". An empty list gives an empty string.
std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

// A partwise document of parts, each a list of measure bodies.
std::string document(const std::vector<std::vector<std::string>>& parts,
                     const std::vector<std::string>& names = {}) {
    std::string text = "<?xml version=\"1.0\"?>\n<score-partwise version=\"4.0\"><part-list>";
    for (std::size_t p = 0; p < parts.size(); ++p) {
        // The ids P1, P2 and so on must match those written on the part elements below, as they
        // tie a name to its music. A part beyond the end of names gets an empty name, so names may
        // be shorter than parts.
        text += "<score-part id=\"P" + std::to_string(p + 1) + "\"><part-name>" +
                (p < names.size() ? names[p] : "") + "</part-name></score-part>";
    }
    text += "</part-list>\n";
    for (std::size_t p = 0; p < parts.size(); ++p) {
        text += "<part id=\"P" + std::to_string(p + 1) + "\">\n";
        // Measures are numbered from 1 in each part, and the import's messages are expected to use
        // these numbers, such as "measure 3 plays 1.5 quarter notes".
        for (std::size_t m = 0; m < parts[p].size(); ++m)
            text +=
                "<measure number=\"" + std::to_string(m + 1) + "\">" + parts[p][m] + "</measure>\n";
        text += "</part>\n";
    }
    return text + "</score-partwise>\n";
}

// The duration counts divisions, not steps, and is written unchecked so that tests can pass
// negative or huge values. The extra elements, chord and tie marks among them, land after the
// duration, so the importer must find them there.
std::string note(const char* step, int octave, int duration, const std::string& extra = "") {
    return "<note><pitch><step>" + std::string(step) + "</step><octave>" + std::to_string(octave) +
           "</octave></pitch><duration>" + std::to_string(duration) + "</duration>" + extra +
           "</note>";
}
// A rest moves the position on without adding a note. The tests use it to fill a measure to its
// length or to reach a later beat after a backup.
std::string rest(int duration) {
    return "<note><rest/><duration>" + std::to_string(duration) + "</duration></note>";
}
// With 2 divisions a quarter note, and 8 steps a beat in the score, one unit of duration is 4
// steps. So note("C", 4, 8) fills the 4/4 bar: 8 units, 4 beats, 32 steps.
const std::string kFourFour =
    "<attributes><divisions>2</divisions><time><beats>4</beats><beat-type>4</beat-type></time>"
    "</attributes>";

// The members stand in the order of the fields 0, 1 and 2 of a note entry. A start counts steps
// from 1 within the bar, and a pitch counts semitones with C4 at 25, so D4 is 27, G4 is 32 and C5
// is 37.
struct Entry {
    int start, length, pitch;
    bool operator==(const Entry&) const = default;
};
// Nothing is sorted here, so comparing the result also checks the order the importer stores: by
// start, then by pitch among notes that start together.
std::vector<Entry> entries(const NoteArray& notes, int bar) {
    std::vector<Entry> list;
    // Entries count from 1, and a start of 0 marks the end of the list. The bound is tested first,
    // so a full bar is not read past its last entry.
    for (int e = 1; e <= kNoteEntries && notes(bar, e, 0) != 0; ++e)
        list.push_back({notes(bar, e, 0), notes(bar, e, 1), notes(bar, e, 2)});
    return list;
}

TEST(MusicXmlImport, AnExactExportComesBackWholeFromItsDocumentAndItsArchive) {
    std::vector<Score> scores;
    Score twinkle;
    ASSERT_EQ(
        ReadScoreFile(zrk::test::read_bytes(zrk::test::fixture("TWINKLE.ZRK")), twinkle).status,
        ScoreReadStatus::kOk);
    scores.push_back(twinkle);
    // The fixed seed gives the same scores on every run, so the score number in a failure message
    // can be found again.
    std::mt19937 rng(20261231);
    for (int i = 0; i < 120; ++i) {
        // The first random score has the full kMaxBars bars to cover the longest score; the others
        // stay at 1 to 16 bars to keep the test short. Every second one is dense.
        const int bars = i == 0 ? kMaxBars : std::uniform_int_distribution<int>(1, 16)(rng);
        scores.push_back(zrk::test::random_score(rng, bars, /*dense=*/i % 2 == 0));
    }
    MusicXmlExportOptions exact;
    exact.exact = true;
    for (std::size_t i = 0; i < scores.size(); ++i) {
        const Score& score = scores[i];
        const MusicXmlExport xml = export_musicxml(score, exact);
        ASSERT_TRUE(xml.error.empty()) << xml.error;
        // A warning would mean the export had something to say about this score, so the test stops
        // before it compares anything.
        ASSERT_TRUE(xml.warnings.empty()) << xml.warnings.front();
        std::string text = xml.xml;
        // Of the 121 scores, those at 3, 13, 23 and so on up to 113 also go through the compressed
        // form, 12 in all.
        if (i % 10 == 3) {
            std::vector<std::uint8_t> archive;
            std::string error;
            ASSERT_TRUE(pack_mxl(xml.xml, archive, error)) << error;
            // The string serves as a plain byte carrier here, zero bytes included. import_text
            // passes no hint of the format, so the importer has to tell an archive from a document
            // by its bytes.
            text.assign(archive.begin(), archive.end());
        }
        Score back;
        const MidiImport imported = import_text(text, back);
        ASSERT_TRUE(imported.ok) << "score " << i << ": " << imported.error
                                 << joined(imported.problems);
        // A document of our own must need neither mending nor remarks. Comparing the scores alone
        // would miss an importer that reports changes it did not need to make.
        EXPECT_TRUE(imported.changes.empty()) << joined(imported.changes);
        EXPECT_TRUE(imported.notices.empty()) << joined(imported.notices);
        // Note lists, bar lengths, keys and tempo marks: the whole score file.
        ASSERT_EQ(FormatScoreFile(back), FormatScoreFile(score)) << "score " << i;
    }
}

TEST(MusicXmlImport, MeasuresTiesVoicesAndMarksAsOtherProgramsWriteThem) {
    // A pickup of one beat, then a 4/4 bar with a chord, a second voice, a
    // note tied over the bar line (split there, as MIDI import splits), a
    // tie inside the bar (joined), a metronome mark without a playback
    // tempo, and a hidden key number.
    const std::string text = document({{
        "<attributes><divisions>2</divisions><time><beats>4</beats><beat-type>4</beat-type>"
        "</time></attributes>" +
            note("G", 4, 2),
        "<direction><direction-type><metronome><beat-unit>half</beat-unit>"
        "<per-minute>45</per-minute></metronome></direction-type></direction>"
        "<direction><direction-type><other-direction print-object=\"no\">KY 7</other-direction>"
        "</direction-type></direction>" +
            note("C", 4, 2, "<tie type=\"start\"/>") + note("C", 4, 2, "<tie type=\"stop\"/>") +
            note("E", 4, 4, "<chord/>") + note("D", 4, 4, "<tie type=\"start\"/>") +
            "<backup><duration>8</duration></backup>" + rest(4) + note("A", 3, 4),
        note("D", 4, 2, "<tie type=\"stop\"/>") + rest(6),
    }});
    Score score;
    const MidiImport imported = import_text(text, score);
    ASSERT_TRUE(imported.ok) << imported.error << joined(imported.problems);
    // Three measures give three bars. The first holds only 2 units, one beat, though its time
    // signature says 4/4, so the bar length comes from what is played and not from the signature.
    EXPECT_EQ(score.LAST, 3);
    EXPECT_EQ(score.NUME(1), 1) << "the pickup keeps the length it is played with";
    EXPECT_EQ(score.NUME(2), 4);
    EXPECT_EQ(score.NUME(3), 4);
    // The key number stands in the second measure, so bar 1 keeps 0. It is read although the
    // direction is marked as not printed.
    EXPECT_EQ(score.KY(1), 0);
    EXPECT_EQ(score.KY(2), 7);
    EXPECT_EQ(score.TEMPO(ScoreArrays::tempo_index(2, 1)), 90)
        << "a half note at 45 is 90 quarters";
    EXPECT_EQ(entries(score.A, 1), (std::vector<Entry>{{1, 8, 32}}));
    // C4 8+8 joined, E4 of the chord 16 (the chord starts with the second C),
    // D4 to the bar's end, A3 of the other voice.
    EXPECT_EQ(entries(score.A, 2),
              (std::vector<Entry>{{1, 16, 25}, {9, 16, 29}, {17, 16, 22}, {17, 16, 27}}));
    // The tied D4 becomes two entries, 16 steps in bar 2 and these 8 in bar 3, as a note entry
    // belongs to one bar.
    EXPECT_EQ(entries(score.A, 3), (std::vector<Entry>{{1, 8, 27}}));
    // A document with a single part fills track A and leaves track B empty.
    EXPECT_EQ(entries(score.B, 1), (std::vector<Entry>{}));
}

TEST(MusicXmlImport, PartsAreChosenAndWhatIsLeftOutIsSaid) {
    // An unpitched note has no step and octave to turn into a score pitch, and it makes its part
    // count as percussion.
    const std::string drums =
        "<note><unpitched><display-step>C</display-step><display-octave>5</display-octave>"
        "</unpitched><duration>8</duration></note>";
    const std::string text = document({{kFourFour + drums},
                                       {kFourFour + note("C", 4, 8)},
                                       {kFourFour + note("E", 4, 8)},
                                       {kFourFour + note("G", 4, 8)}},
                                      {"Drums", "Piano", "Flute", "Oboe"});
    Score score;
    // With no parts named, the drums are passed over and the next two parts, piano and flute,
    // become tracks A and B. The oboe finds no track left.
    MidiImport imported = import_text(text, score);
    ASSERT_TRUE(imported.ok) << imported.error;
    EXPECT_EQ(entries(score.A, 1), (std::vector<Entry>{{1, 32, 25}}));
    EXPECT_EQ(entries(score.B, 1), (std::vector<Entry>{{1, 32, 29}}));
    // The choice must name both parts left out, give the reason for the drums, and mention the
    // option that chooses otherwise.
    const std::string choice = joined(imported.choice);
    EXPECT_NE(choice.find("part #1 \"Drums\""), std::string::npos) << choice;
    EXPECT_NE(choice.find("percussion"), std::string::npos) << choice;
    EXPECT_NE(choice.find("part #4 \"Oboe\""), std::string::npos) << choice;
    EXPECT_NE(choice.find("--parts"), std::string::npos) << choice;

    // The order of the numbers decides the tracks: part 4, the oboe's G4, goes to A and part 2,
    // the piano's C4, to B.
    imported = import_text(text, score, false, {4, 2});
    ASSERT_TRUE(imported.ok) << imported.error;
    EXPECT_EQ(entries(score.A, 1), (std::vector<Entry>{{1, 32, 32}}));
    EXPECT_EQ(entries(score.B, 1), (std::vector<Entry>{{1, 32, 25}}));
    // The whole message is compared. It starts with no line number, since the fault lies in the
    // option and not at a place in the document.
    EXPECT_EQ(import_text(text, score, false, {5}).error, "has 4 parts; there is no part #5");

    // Grace notes and notes off the step grid are said, with the part.
    const std::string triplets =
        document({{"<attributes><divisions>3</divisions></attributes>"
                   "<note><grace/><pitch><step>D</step><octave>4</octave></pitch></note>" +
                   note("C", 4, 1) + note("D", 4, 1) + note("E", 4, 1) + note("F", 4, 9)}},
                 {"Lead"});
    // One unit is 8/3 steps here, so the notes begin 0, 2.67, 5.33 and 8 steps into the bar, which
    // round to 0, 3, 5 and 8. Starts and ends are rounded alike, so the notes still meet: lengths
    // 3, 2, 3 and 24. Rounding the length 2.67 by itself would give 3 for the middle note and make
    // it overlap the next.
    imported = import_text(triplets, score);
    ASSERT_TRUE(imported.ok) << imported.error;
    const std::string notices = joined(imported.notices);
    EXPECT_NE(notices.find("part #1 \"Lead\": 1 grace note left out"), std::string::npos)
        << notices;
    // The first note begins on the grid but ends off it, and it counts too. The last note, from
    // step 8 to 32, is on the grid at both ends.
    EXPECT_NE(notices.find("3 notes off the step grid"), std::string::npos) << notices;
    // A third of a beat is 2.67 steps: the triplet starts at steps 1, 4 and 6.
    EXPECT_EQ(entries(score.A, 1),
              (std::vector<Entry>{{1, 3, 25}, {4, 2, 27}, {6, 3, 29}, {9, 24, 30}}));
}

TEST(MusicXmlImport, WhatDoesNotFitIsListedAndFitMendsItAsForMidi) {
    // A measure of 6 beats and a note above the highest pitch.
    const std::string text = document({{
        "<attributes><divisions>1</divisions><time><beats>6</beats><beat-type>4</beat-type>"
        "</time></attributes>" +
            note("C", 9, 6),
    }});
    Score score;
    MidiImport imported = import_text(text, score);
    // Without fit the import fails but lists everything that does not fit in one go, and
    // fit_mends_all tells the caller that a second try with fit would succeed.
    EXPECT_FALSE(imported.ok);
    EXPECT_TRUE(imported.fit_mends_all);
    const std::string problems = joined(imported.problems);
    EXPECT_NE(problems.find("has 6 beats; a bar has 1 to 5"), std::string::npos) << problems;
    EXPECT_NE(problems.find("above the highest pitch"), std::string::npos) << problems;
    imported = import_text(text, score, true);
    ASSERT_TRUE(imported.ok) << joined(imported.problems);
    EXPECT_EQ(score.LAST, 2);
    // The 6 beats become two even bars of 3, not a full bar of 5 and a rest of 1.
    EXPECT_EQ(score.NUME(1), 3);
    EXPECT_EQ(score.NUME(2), 3);
    // C9 comes down by two octaves to C7, pitch 61, as C8 is still too high. The note lasts 6
    // beats, 48 steps, so the split of the bar leaves 24 steps in each half.
    EXPECT_EQ(entries(score.A, 1), (std::vector<Entry>{{1, 24, 61}}));
    EXPECT_EQ(entries(score.A, 2), (std::vector<Entry>{{1, 24, 61}}));
}

TEST(MusicXmlImport, FitMergesANoteMovedOntoAChordNoteOfItsNewPitch) {
    // A chord of C7 and C8: C8 moves down an octave onto C7, and the two
    // become one note, which the export then writes without a word.
    const std::string text =
        document({{kFourFour + note("C", 7, 8) + note("C", 8, 4, "<chord/>")}});
    Score score;
    const MidiImport imported = import_text(text, score, true);
    ASSERT_TRUE(imported.ok) << joined(imported.problems);
    // C7 lasts 8 units and C8 only 4, so the merged note keeps the longer length of 32 steps.
    EXPECT_EQ(entries(score.A, 1), (std::vector<Entry>{{1, 32, 61}}));
    EXPECT_EQ(joined(imported.summary),
              "1 note moved down an octave\n"
              "1 note merged with a note of the same pitch sounding at the same time\n");
    // Exporting again proves that no two notes of one pitch are left sounding together, which the
    // export would otherwise warn about.
    MusicXmlExportOptions exact;
    exact.exact = true;
    const MusicXmlExport exported = export_musicxml(score, exact);
    EXPECT_TRUE(exported.warnings.empty()) << joined(exported.warnings);
}

TEST(MusicXmlImport, AMeasureOfPartOfABeatIsMadeWholeBeatsByFit) {
    // A pickup of an eighth note, a bar of 4/4, and a last measure of a
    // beat and a half.
    const std::string text = document({{
        "<attributes><divisions>2</divisions><time><beats>4</beats><beat-type>4</beat-type>"
        "</time></attributes>" +
            note("G", 4, 1),
        note("C", 5, 8),
        note("E", 5, 3),
    }});
    Score score;
    MidiImport imported = import_text(text, score);
    EXPECT_FALSE(imported.ok);
    EXPECT_TRUE(imported.fit_mends_all);
    // Only measures 1 and 3 are named. Measure 2 plays its 8 units, 4 whole beats, so it must not
    // appear.
    EXPECT_EQ(joined(imported.problems),
              "measure 1 plays 0.5 quarter notes, not a whole number of beats\n"
              "measure 3 plays 1.5 quarter notes, not a whole number of beats\n");
    imported = import_text(text, score, true);
    ASSERT_TRUE(imported.ok) << joined(imported.problems);
    // The rest goes on the side where it does least harm: before a pickup, so that it still runs
    // straight into the next bar, and after the music in the last measure.
    EXPECT_EQ(joined(imported.changes),
              "measure 1 plays 0.5 quarter notes, not a whole number of beats: lengthened to 1 "
              "beat with a rest at its start\n"
              "measure 3 plays 1.5 quarter notes, not a whole number of beats: lengthened to 2 "
              "beats with a rest at its end\n");
    EXPECT_EQ(score.LAST, 3);
    EXPECT_EQ(score.NUME(1), 1);
    EXPECT_EQ(score.NUME(2), 4);
    // The 3 units of the last measure are 12 steps, which need 2 beats, 16 steps. In the first, 1
    // unit is 4 steps, so a rest of 4 steps puts the G4 at step 5.
    EXPECT_EQ(score.NUME(3), 2);
    // The pickup leads into bar 2; the last notes start where they stood.
    EXPECT_EQ(entries(score.A, 1), (std::vector<Entry>{{5, 4, 32}}));
    EXPECT_EQ(entries(score.A, 2), (std::vector<Entry>{{1, 32, 37}}));
    EXPECT_EQ(entries(score.A, 3), (std::vector<Entry>{{1, 12, 41}}));
}

TEST(MusicXmlImport, NotesOfOnePitchFromTwoVoicesAreReadAsAMidiFileHoldsThem) {
    // A unison of two voices, one longer, and a note its own pitch overlaps.
    const std::string text = document({{kFourFour + note("C", 4, 4) + note("E", 4, 4) +
                                        "<backup><duration>8</duration></backup>" +
                                        note("C", 4, 2) + rest(4) + note("E", 4, 2)}});
    Score score;
    // The first voice holds C4 for steps 1 to 16 and E4 for 17 to 32. The second holds C4 for 1 to
    // 8 and, after the rest, E4 for 25 to 32. Read into one track, the shorter C4 is dropped and
    // the first E4 is cut at step 25 to 8 steps.
    const MidiImport imported = import_text(text, score);
    ASSERT_TRUE(imported.ok) << imported.error << joined(imported.problems);
    // C4 once, the longer; the first E4 ends where the second begins.
    EXPECT_EQ(entries(score.A, 1), (std::vector<Entry>{{1, 16, 25}, {17, 8, 29}, {25, 8, 29}}));
    // Both repairs are notices and not problems, so the import succeeds without fit, but each must
    // be counted for the user.
    const std::string notices = joined(imported.notices);
    EXPECT_NE(notices.find("1 note ended where the next note of its pitch begins"),
              std::string::npos)
        << notices;
    EXPECT_NE(notices.find("1 note left out where a note of its pitch as long or longer begins"),
              std::string::npos)
        << notices;
}

TEST(MusicXmlImport, ATimewiseDocumentReadsAsItsPartwiseForm) {
    const std::string text =
        "<score-timewise version=\"4.0\"><part-list><score-part id=\"A\"><part-name>A</part-name>"
        "</score-part><score-part id=\"B\"><part-name>B</part-name></score-part></part-list>"
        "<measure number=\"1\"><part id=\"A\">" +
        kFourFour + note("C", 4, 8) + "</part><part id=\"B\">" + kFourFour + note("C", 3, 8) +
        "</part></measure><measure number=\"2\"><part id=\"A\">" + note("D", 4, 8) +
        "</part><part id=\"B\">" + note("D", 3, 8) + "</part></measure></score-timewise>";
    Score score;
    // Here the measures enclose the parts, so each part's music has to be gathered across measures
    // by its id. The second measure states no divisions, so each part must carry its own on from
    // the first.
    const MidiImport imported = import_text(text, score);
    ASSERT_TRUE(imported.ok) << imported.error;
    EXPECT_EQ(score.LAST, 2);
    EXPECT_EQ(entries(score.A, 2), (std::vector<Entry>{{1, 32, 27}}));
    EXPECT_EQ(entries(score.B, 2), (std::vector<Entry>{{1, 32, 15}}));
}

// Builds a zip archive of one entry wholly in memory with libzip, so that tests can give the
// importer archives pack_mxl would not make.
std::vector<std::uint8_t> zip_of(const std::string& name, const std::string& data) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    // Closing the archive gives up its hold on the source. This extra reference keeps the buffer
    // alive so that the finished bytes can be read afterwards; zip_source_free drops it at the
    // end.
    zip_source_keep(buffer);
    zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    // The entry's source points at data without copying it, and libzip reads it only in zip_close,
    // so data must stay alive until then.
    zip_file_add(archive, name.c_str(), zip_source_buffer(archive, data.data(), data.size(), 0), 0);
    zip_close(archive);
    zip_source_open(buffer);
    // Seeking to the end and asking for the position gives the size of the archive, which sizes
    // the vector before the bytes are read from the start.
    zip_source_seek(buffer, 0, SEEK_END);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(zip_source_tell(buffer)));
    zip_source_seek(buffer, 0, SEEK_SET);
    zip_source_read(buffer, bytes.data(), bytes.size());
    zip_source_close(buffer);
    zip_source_free(buffer);
    return bytes;
}

TEST(MusicXmlImport, DamagedAndHostileFilesAreRefusedWithThePlaceInBoundedTime) {
    const std::string good = document({{kFourFour + note("C", 4, 8)}});
    std::string laughs = "<?xml version=\"1.0\"?>\n<!DOCTYPE lolz [\n<!ENTITY lol \"lol\">\n";
    for (int i = 1; i < 10; ++i) {
        laughs += "<!ENTITY lol" + std::to_string(i) + " \"";
        // Each entity holds ten of the one before it, with lol1 built on the plain lol. So lol9
        // stands for a thousand million copies of "lol", about 3 GB of text, and must be refused
        // before it is expanded.
        for (int j = 0; j < 10; ++j)
            laughs += "&lol" + (i == 1 ? std::string() : std::to_string(i - 1)) + ";";
        laughs += "\">\n";
    }
    laughs +=
        "]>\n<score-partwise><part-list/><part id=\"P1\"><measure>&lol9;</measure></part>"
        "</score-partwise>";
    // All 100,000 elements are properly closed, so the document is well-formed and the depth limit
    // is what refuses it.
    std::string deep = "<score-partwise>";
    for (int i = 0; i < 100'000; ++i) deep += "<a>";
    for (int i = 0; i < 100'000; ++i) deep += "</a>";
    deep += "</score-partwise>";
    struct Case {
        const char* name;
        std::string text;
        const char* expected;  // in the error
    };
    const std::string zero_divisions =
        document({{"<attributes><divisions>0</divisions></attributes>" + note("C", 4, 8)}});
    // The endless music case uses the longest duration allowed for one note, 4096 quarter notes,
    // in each of 20,000 measures. No single note is refused, so the limit on the running total has
    // to stop it.
    const std::vector<Case> cases = {
        {"truncated", good.substr(0, good.size() / 2), "not well-formed XML"},
        {"billion laughs", laughs, "line 2, column 11: the DOCTYPE declares entities"},
        {"external entity",
         "<?xml version=\"1.0\"?>\n<!DOCTYPE s [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>\n"
         "<score-partwise>&x;</score-partwise>",
         "the DOCTYPE declares entities"},
        {"deep", deep, "nested more than 64 deep"},
        {"not a score", "<html><body/></html>", "line 1, column 2: the document is <html>"},
        {"zero divisions", zero_divisions, "divisions 0 are not a number above 0"},
        {"absurd divisions",
         document({{"<attributes><divisions>1e300</divisions></attributes>" + note("C", 4, 8)}}),
         "divisions 1e300"},
        {"absurd duration",
         document(
             {{"<attributes><divisions>1</divisions></attributes>" + note("C", 4, 1'000'000'000)}}),
         "duration 1000000000 at 1 divisions a quarter note is not 0 to 4096"},
        {"negative duration", document({{kFourFour + note("C", 4, -8)}}), "duration -8"},
        {"endless music",
         document({std::vector<std::string>(
             20'000, "<attributes><divisions>1</divisions></attributes>" + note("C", 4, 4096))}),
         "the music runs past"},
        {"bad pitch", document({{kFourFour + note("H", 4, 8)}}), "pitch H octave 4 cannot be read"},
        {"bad octave", document({{kFourFour + note("C", 12, 8)}}), "octave 12 cannot be read"},
    };
    for (const Case& c : cases) {
        // Fit mends music that does not suit a score, not a document that cannot be read, so the
        // same error is expected with it and without it.
        for (const bool fit : {false, true}) {
            Score score;
            const MidiImport imported = import_text(c.text, score, fit);
            EXPECT_FALSE(imported.ok) << c.name;
            EXPECT_NE(imported.error.find(c.expected), std::string::npos)
                << c.name << ": " << imported.error;
            // Searching backwards from position 0 can match only at the very start, so this checks
            // that the message opens with its line number.
            EXPECT_EQ(imported.error.rfind("line ", 0), 0u) << c.name << ": " << imported.error;
        }
    }
}

TEST(MusicXmlImport, AnArchiveIsMeasuredBeforeItIsUnpacked) {
    Score score;
    // A zip bomb: 64 MiB of zeros in a few kilobytes.
    const std::vector<std::uint8_t> bomb = zip_of("score.musicxml", std::string(64u << 20, '\0'));
    // The bomb must really be small, or the test would not show that the unpacked size is checked
    // apart from the size of the archive.
    ASSERT_LT(bomb.size(), 1u << 20);
    MidiImport imported = import_musicxml(bomb, {}, score);
    // 64 shifted left by 20 is 67108864, the size the archive states for the entry. The message
    // names the entry, as there is no line to point to before anything is unpacked.
    EXPECT_EQ(imported.error, "entry score.musicxml unpacks to 67108864 bytes; at most " +
                                  std::to_string(kMaxMusicXmlBytes) + " are read");
    // No container and no document; a container naming what is not there.
    imported = import_musicxml(zip_of("notes.txt", "x"), {}, score);
    EXPECT_NE(imported.error.find("no META-INF/container.xml and no document"), std::string::npos)
        << imported.error;
    // The container is the one entry in this archive, so the path it names leads nowhere, and the
    // message must give that path.
    imported = import_musicxml(
        zip_of("META-INF/container.xml",
               "<container><rootfiles><rootfile full-path=\"gone.xml\"/></rootfiles></container>"),
        {}, score);
    EXPECT_EQ(imported.error, "the container names gone.xml, which the archive does not hold");
    // A damaged archive.
    std::vector<std::uint8_t> cut = zip_of("score.musicxml", document({{kFourFour}}));
    // A zip archive keeps its directory of entries at the end, so cutting off the second half
    // loses it, and the bytes no longer open as an archive.
    cut.resize(cut.size() / 2);
    imported = import_musicxml(cut, {}, score);
    EXPECT_NE(imported.error.find("is not a readable zip archive"), std::string::npos)
        << imported.error;
    // A document without a container is found at the top of the archive.
    imported =
        import_musicxml(zip_of("song.xml", document({{kFourFour + note("C", 4, 8)}})), {}, score);
    EXPECT_TRUE(imported.ok) << imported.error;
}

}  // namespace
}  // namespace zrk::music
