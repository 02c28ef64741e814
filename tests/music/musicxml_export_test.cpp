// The MusicXML document of small scores, read back with an XML library: how
// lengths become note values, how chords, voices and staves are laid out,
// and where marks stand.
#include "music/musicxml_export.h"

#include <gtest/gtest.h>

#include <pugixml.hpp>
#include <set>

#include "music/musical_reading.h"

namespace zrk::music {
namespace {

struct NoteSpec {
    int start, length, pitch;
};

// A score of one bar of `beats` beats with the given notes on track 0.
Score one_bar(int beats, const std::vector<NoteSpec>& notes, int bars = 1) {
    Score score;
    score.LAST = static_cast<std::int16_t>(bars);
    for (int bar = 1; bar <= bars; ++bar) score.NUME(bar) = static_cast<std::int16_t>(beats);
    score.TEMPO(1) = 120;
    for (std::size_t i = 0; i < notes.size(); ++i) {
        const int entry = static_cast<int>(i) + 1;
        score.A(1, entry, 0) = static_cast<std::int16_t>(notes[i].start);
        score.A(1, entry, 1) = static_cast<std::int16_t>(notes[i].length);
        score.A(1, entry, 2) = static_cast<std::int16_t>(notes[i].pitch);
    }
    return score;
}

MusicXmlExportOptions exact_options() {
    MusicXmlExportOptions options;
    options.exact = true;
    return options;
}

MusicXmlExportOptions titled(const std::string& title) {
    MusicXmlExportOptions options;
    options.title = title;
    return options;
}

pugi::xml_document parse(const MusicXmlExport& result) {
    pugi::xml_document document;
    EXPECT_TRUE(document.load_string(result.xml.c_str()));
    return document;
}

// The notes of a measure of part P1 in a short form: "C4 q" a quarter C4,
// "8." a dotted eighth, "~" tied on, "+" a chord note, "r" a rest, "/v2" its
// voice when not 1, "<" a backup; each separated by a blank.
std::string measure_text(const MusicXmlExport& result, int measure, const char* part = "P1") {
    const pugi::xml_document document = parse(result);
    const pugi::xml_node m =
        document.child("score-partwise")
            .find_child_by_attribute("part", "id", part)
            .find_child_by_attribute("measure", "number", std::to_string(measure).c_str());
    std::string text;
    for (const pugi::xml_node node : m.children()) {
        std::string item;
        if (std::string(node.name()) == "backup") {
            item = "<";
        } else if (std::string(node.name()) == "note") {
            if (node.child("chord")) item += "+";
            if (node.child("rest")) {
                item += node.child("rest").attribute("measure") ? "R" : "r";
            } else {
                const pugi::xml_node pitch = node.child("pitch");
                item += pitch.child_value("step");
                if (pitch.child("alter").text().as_int() == 1) item += "#";
                item += pitch.child_value("octave");
            }
            const std::string type = node.child_value("type");
            const std::string shortened = type == "quarter"  ? "q"
                                          : type == "half"   ? "h"
                                          : type == "whole"  ? "w"
                                          : type == "eighth" ? "8"
                                          : type == "16th"   ? "16"
                                          : type == "32nd"   ? "32"
                                                             : "";
            if (!shortened.empty()) item += " " + shortened;
            for (const pugi::xml_node dot : node.children("dot")) {
                (void)dot;
                item += ".";
            }
            for (const pugi::xml_node tie : node.children("tie")) {
                if (std::string(tie.attribute("type").value()) == "start") item += "~";
            }
            const int voice = node.child("voice").text().as_int();
            if (voice != 1) item += "/v" + std::to_string(voice);
            const int staff = node.child("staff").text().as_int();
            if (staff > 1) item += "/s" + std::to_string(staff);
        } else {
            continue;
        }
        text += (text.empty() ? "" : " | ") + item;
    }
    return text;
}

TEST(MusicXmlExport, LengthsAreWrittenAsTiedStandardValuesThatShowTheBeats) {
    struct Case {
        int beats;
        NoteSpec note;
        const char* expected;
    };
    // Pitch 25 is C4; the rests fill the rest of the bar the same way.
    const Case cases[] = {
        {4, {1, 8, 25}, "C4 q | r q | r h"},
        {4, {1, 12, 25}, "C4 q. | r 8 | r h"},
        {4, {1, 24, 25}, "C4 h. | r q"},
        {4, {1, 32, 25}, "C4 w"},
        {3, {1, 24, 25}, "C4 h."},
        {5, {1, 40, 25}, "C4 w~ | C4 q"},
        // Off the beat: an eighth tied over the beat, not a hidden one.
        {4, {5, 8, 25}, "r 8 | C4 8~ | C4 8 | r 8 | r h"},
        // A note from beat 2 to the end: a quarter tied to a half.
        {4, {9, 24, 25}, "r q | C4 q~ | C4 h"},
        {2, {1, 7, 26}, "C#4 8.. | r 32 | r q"},
        {2, {2, 7, 25}, "r 32 | C4 32~ | C4 16~ | C4 8 | r q"},
        {1, {1, 6, 25}, "C4 8. | r 16"},
        {1, {3, 6, 25}, "r 16 | C4 16~ | C4 8"},
    };
    for (const Case& c : cases) {
        const MusicXmlExport result = export_musicxml(one_bar(c.beats, {c.note}), exact_options());
        ASSERT_TRUE(result.error.empty()) << result.error;
        EXPECT_EQ(measure_text(result, 1), c.expected)
            << c.beats << " beats, note at step " << c.note.start << " of length " << c.note.length;
    }
}

TEST(MusicXmlExport, ChordsShareAVoiceAndOverlapsTakeFurtherVoicesAndStaves) {
    // A chord, then a note overlapping it with another end: a second voice.
    const MusicXmlExport two =
        export_musicxml(one_bar(2, {{1, 8, 25}, {1, 8, 29}, {5, 12, 32}}), exact_options());
    EXPECT_EQ(measure_text(two, 1), "C4 q | +E4 q | r q | < | r 8/v2 | G4 8~/v2 | G4 q/v2");

    // Five notes sounding at once with five different ends need five
    // voices: four on the first staff, the fifth on a second.
    std::vector<NoteSpec> five;
    five.reserve(5);
    for (int i = 0; i < 5; ++i) five.push_back({1, 8 + i, 25 + i});
    const MusicXmlExport staves = export_musicxml(one_bar(4, five), exact_options());
    const pugi::xml_document document = parse(staves);
    const pugi::xml_node part = document.child("score-partwise").child("part");
    EXPECT_EQ(part.child("measure").child("attributes").child("staves").text().as_int(), 2);
    int highest_voice = 0;
    for (const pugi::xml_node note : part.child("measure").children("note")) {
        const int voice = note.child("voice").text().as_int();
        const int staff = note.child("staff").text().as_int();
        EXPECT_EQ(staff, (voice - 1) / kVoicesPerStaff + 1);
        highest_voice = std::max(highest_voice, voice);
    }
    EXPECT_EQ(highest_voice, 5);

    // Thirty-two notes at once, each of another length: sixteen voices on
    // four staves, the most a notation program reads of a part; the other
    // notes share voices as chords tied over where one of them ends.
    std::vector<NoteSpec> all;
    all.reserve(kNoteEntries);
    for (int i = 0; i < kNoteEntries; ++i) all.push_back({1, i + 1, 10 + 2 * i});
    const MusicXmlExport dense = export_musicxml(one_bar(5, all), exact_options());
    const pugi::xml_document dense_document = parse(dense);
    const pugi::xml_node measure =
        dense_document.child("score-partwise").child("part").child("measure");
    EXPECT_EQ(measure.child("attributes").child("staves").text().as_int(), kMostStavesPerPart);
    std::set<int> voices;
    std::set<int> pitches_begun;
    for (const pugi::xml_node note : measure.children("note")) {
        voices.insert(note.child("voice").text().as_int());
        bool tied_in = false;
        for (const pugi::xml_node tie : note.children("tie"))
            tied_in = tied_in || std::string(tie.attribute("type").value()) == "stop";
        if (note.child("pitch") && !tied_in) {
            const pugi::xml_node pitch = note.child("pitch");
            pitches_begun.insert(pitch.child("octave").text().as_int() * 12 +
                                 std::string("C D EF G A B").find(pitch.child_value("step")[0]) +
                                 pitch.child("alter").text().as_int());
        }
    }
    EXPECT_EQ(voices.size(), kMostVoicesPerPart);
    EXPECT_EQ(pitches_begun.size(), static_cast<std::size_t>(kNoteEntries))
        << "every note begins once, the rest of it tied";
}

TEST(MusicXmlExport, AOneStepGapIsClosedUnlessExact) {
    // A gap of one step before the next note is closed; one of two steps,
    // and the end of the last note, are not.
    const Score score = one_bar(2, {{1, 7, 25}, {9, 7, 27}});
    const MusicXmlExport closed = export_musicxml(score, {});
    EXPECT_EQ(measure_text(closed, 1), "C4 q | D4 8.. | r 32");
    EXPECT_EQ(closed.notes_lengthened, 1);
    EXPECT_EQ(measure_text(export_musicxml(score, exact_options()), 1),
              "C4 8.. | r 32 | D4 8.. | r 32");
    const MusicXmlExport two_steps = export_musicxml(one_bar(2, {{1, 6, 25}, {9, 8, 27}}), {});
    EXPECT_EQ(measure_text(two_steps, 1), "C4 8. | r 16 | D4 q");
    EXPECT_EQ(two_steps.notes_lengthened, 0);
    // Only the next chord of the same voice counts: the short E4 reaches the
    // F#4 after it, the long C4 of the second voice is not lengthened by the
    // first voice's D4.
    const MusicXmlExport voices =
        export_musicxml(one_bar(2, {{1, 7, 25}, {1, 3, 29}, {5, 4, 31}, {9, 8, 27}}), {});
    EXPECT_EQ(measure_text(voices, 1), "E4 8 | F#4 8 | D4 q | < | C4 8../v2 | r 32/v2 | r q/v2");
    EXPECT_EQ(voices.notes_lengthened, 1);
}

TEST(MusicXmlExport, NotesOfOnePitchThatOverlapAreReadAsTheMidiExportReadsThem) {
    const MusicXmlExport result = export_musicxml(
        one_bar(2, {{1, 16, 25}, {5, 4, 25}, {1, 8, 27}, {1, 4, 27}}), exact_options());
    // C4 ends where the next C4 begins; of the two D4 the longer is kept.
    EXPECT_EQ(measure_text(result, 1), "C4 8 | C4 8 | r q | < | D4 q/v2 | r q/v2");
    ASSERT_EQ(result.warnings.size(), 2u);
    EXPECT_EQ(result.warnings[0],
              "bar 1, step 1, track 0: note 25 ended at bar 1, step 5, where the next note of its "
              "pitch begins");
    EXPECT_EQ(result.warnings[1],
              "bar 1, step 1, track 0: note 27 left out: a note of its pitch as long or longer "
              "begins at the same step");
}

TEST(MusicXmlExport, ANoteLongerThanItsBarIsTiedIntoTheNext) {
    const MusicXmlExport result = export_musicxml(one_bar(2, {{9, 16, 25}}, 2), exact_options());
    EXPECT_EQ(measure_text(result, 1), "r q | C4 q~");
    EXPECT_EQ(measure_text(result, 2), "C4 q | r q");
    EXPECT_TRUE(result.warnings.empty());
    // Past the last bar it is cut, and said so.
    const MusicXmlExport cut = export_musicxml(one_bar(2, {{9, 16, 25}}), exact_options());
    ASSERT_EQ(cut.warnings.size(), 1u);
    EXPECT_EQ(cut.warnings[0], "bar 1, step 9, track 0: note 25 cut at the end of the last bar");
}

TEST(MusicXmlExport, ClefTimeTempoAndKeyStandWhereTheScoreHasThem) {
    Score score = one_bar(4, {{1, 8, 10}, {9, 8, 12}, {17, 8, 40}}, 3);
    score.NUME(3) = 3;
    score.KY(2) = -5;
    score.KY(3) = -5;
    score.TEMPO(ScoreArrays::tempo_index(2, 9)) = 90;
    score.TEMPO(ScoreArrays::tempo_index(3, 30)) = 77;  // after the end of a bar of 24 steps
    const MusicXmlExport result = export_musicxml(score, {.title = "Song", .date = "2026-01-02"});
    const pugi::xml_document document = parse(result);
    const pugi::xml_node root = document.child("score-partwise");
    EXPECT_STREQ(root.child("work").child_value("work-title"), "Song");
    EXPECT_STREQ(root.child("identification").child("encoding").child_value("encoding-date"),
                 "2026-01-02");
    const pugi::xml_node p1 = root.find_child_by_attribute("part", "id", "P1");
    const pugi::xml_node p2 = root.find_child_by_attribute("part", "id", "P2");
    EXPECT_STREQ(p1.child("measure").child("attributes").child("clef").child_value("sign"), "F");
    EXPECT_STREQ(p2.child("measure").child("attributes").child("clef").child_value("sign"), "G");
    const pugi::xml_node bar2 = p1.find_child_by_attribute("measure", "number", "2");
    EXPECT_FALSE(bar2.child("attributes")) << "4/4 again is no change";
    EXPECT_STREQ(bar2.child("direction").child("direction-type").child_value("other-direction"),
                 "KY -5");
    EXPECT_STREQ(bar2.child("direction")
                     .child("direction-type")
                     .child("other-direction")
                     .attribute("print-object")
                     .value(),
                 "no");
    // The tempo mark at step 9 stands just before the note that begins one
    // beat into the bar, in the first voice.
    long before = 0;
    pugi::xml_node tempo;
    for (const pugi::xml_node node : bar2.children()) {
        if (std::string(node.name()) == "direction" && node.child("sound")) {
            tempo = node;
            break;
        }
        if (std::string(node.name()) == "note" && !node.child("chord"))
            before += node.child("duration").text().as_int();
    }
    ASSERT_TRUE(tempo);
    EXPECT_EQ(before, 8);
    EXPECT_EQ(tempo.child("sound").attribute("tempo").as_int(), 90);
    EXPECT_EQ(tempo.child("direction-type").child("metronome").child("per-minute").text().as_int(),
              90);
    EXPECT_STREQ(tempo.next_sibling().name(), "note");
    EXPECT_FALSE(bar2.child("forward"));
    const pugi::xml_node bar3 = p1.find_child_by_attribute("measure", "number", "3");
    EXPECT_EQ(bar3.child("attributes").child("time").child("beats").text().as_int(), 3);
    EXPECT_FALSE(bar3.child("direction")) << "no key change, and the mark past the bar is left out";
    ASSERT_EQ(result.warnings.size(), 1u);
    EXPECT_EQ(result.warnings[0],
              "bar 3, step 30: tempo mark 77 after the end of the bar left out");
    EXPECT_FALSE(p2.find_child_by_attribute("measure", "number", "2").child("direction"))
        << "marks stand in the first part only";
}

TEST(MusicXmlExport, TextsFromOutsideAreMadeFitForXml) {
    EXPECT_EQ(xml_safe_text("Twinkle"), "Twinkle");
    EXPECT_EQ(xml_safe_text("caf\xC3\xA9"), "caf\xC3\xA9");
    EXPECT_EQ(xml_safe_text("a\x01"
                            "b"),
              "a\xEF\xBF\xBD"
              "b");
    EXPECT_EQ(xml_safe_text("\xFF\xC3"), "\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(xml_safe_text("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD") << "an overlong form";
    EXPECT_EQ(xml_safe_text("\xED\xA0\x80"), "\xEF\xBF\xBD") << "a surrogate";
    const MusicXmlExport result = export_musicxml(one_bar(1, {}), titled("<&\x02>"));
    EXPECT_STREQ(parse(result).child("score-partwise").child("work").child_value("work-title"),
                 "<&\xEF\xBF\xBD>");
}

TEST(MusicXmlExport, AScoreWithoutBarsOrWithABarOfNoTimeIsRefused) {
    Score empty;
    EXPECT_FALSE(export_musicxml(empty, {}).error.empty());
    // A bar of no time has no measure; one of more than 5 beats plays its
    // first 5, as the player plays it.
    EXPECT_EQ(export_musicxml(one_bar(0, {}), {}).error,
              "bar 1 has 0 beats; it plays no time; a measure has 1 to 5");
    const MusicXmlExport cut = export_musicxml(one_bar(6, {}), {});
    EXPECT_EQ(cut.error, "");
    EXPECT_EQ(cut.warnings.front(),
              "bar 1 has 6 beats; it plays its first 5, the 40 steps a bar holds, as 5/4");
}

}  // namespace
}  // namespace zrk::music
