// A score as MusicXML 4.0 (partwise): one part a track, one measure a bar at
// 8 divisions a quarter note (a step is one division), written from the note
// lists themselves as the MIDI bridge reads them, so that a notation program
// shows and plays the tune the score holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "score/score_file.h"

namespace zrk::music {

// A step is one division: 8 to a quarter note.
inline constexpr int kMusicXmlDivisions = 8;
// A staff holds at most this many voices (notation programs play voices 1 to
// 4 of a staff); a track that needs more is written on further staves.
inline constexpr int kVoicesPerStaff = 4;
// Notation programs read at most four staves of a part: a part has at most
// 16 voices, and notes beyond them share a voice as tied chords.
inline constexpr int kMostStavesPerPart = 4;
inline constexpr std::size_t kMostVoicesPerPart = kVoicesPerStaff * kMostStavesPerPart;
// The lowest MIDI note notation writes: C0, octave 0.
inline constexpr int kLowestNotatedMidiNote = 12;

struct MusicXmlExportOptions {
    std::string title;  // the work title; usually the file's name
    std::string date;   // the encoding date, YYYY-MM-DD; left out when empty
    // Every length as the score holds it. Without it a note that ends one
    // step before the next note of its voice begins is written up to it.
    bool exact = false;
    int transpose_semitones = 0;
};

struct MusicXmlExport {
    std::string xml;  // the whole document, UTF-8
    // What the document could not carry as the score has it, one line each
    // ("bar 3, step 5, track 1: ..."); the rest of the score is written.
    std::vector<std::string> warnings;
    std::string error;  // set, and no document, when the score cannot be written
    // The notes written one step longer, up to the next note of their voice.
    long notes_lengthened = 0;
};

// The document of a score: parts "Track 1" and "Track 2", each with a treble
// clef, or a bass clef when most of its notes lie below middle C; the time
// signature NUME/4 at bar 1 and at every change; each tempo mark above 0 as
// a metronome mark with its playback tempo, and the key number as a hidden
// direction "KY n" at bar 1 and at every change, both in the first part.
MusicXmlExport export_musicxml(const Score& score, const MusicXmlExportOptions& options);

// The text of an XML document made fit to stand in one: bytes that are not
// UTF-8, and characters XML cannot hold, become U+FFFD.
std::string xml_safe_text(const std::string& text);

}  // namespace zrk::music
