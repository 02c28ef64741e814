// A score from a MusicXML file (.musicxml or .xml, or the compressed .mxl),
// partwise or timewise: two parts become score tracks 0 and 1, their staves
// and voices merged, tied notes joined, times rounded to steps, each measure
// a bar of the length it is played with, tempo marks from the playback tempo
// or the metronome marks, and the key number from the hidden "KY n"
// direction the export writes. The music goes through the MIDI import's
// fitting, so the limits, messages and --fit rules are the same.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "music/midi_import.h"
#include "score/score_file.h"

namespace zrk::music {

// What a MusicXML document may be: its bytes (unpacked, for .mxl), its
// elements, and how deep they nest. The export of the largest score is
// about a fifth of the byte bound.
inline constexpr std::size_t kMaxMusicXmlBytes = 48u << 20;
inline constexpr std::size_t kMaxMusicXmlElements = 2'000'000;
inline constexpr int kMaxMusicXmlDepth = 64;
// A compressed file is read only up to this size.
inline constexpr std::size_t kMaxMxlBytes = 16u << 20;
// Durations above this many quarter notes, and divisions above this many a
// quarter note, are no music.
inline constexpr double kMaxMusicXmlNoteQuarters = 4096;
inline constexpr double kMaxMusicXmlDivisions = 16'777'216;
// The music may last at most this many quarter notes (over 6,000 bars of
// 5 beats; a score holds 130).
inline constexpr std::int64_t kMaxMusicXmlQuarters = 32'768;

struct MusicXmlImportOptions {
    std::vector<int> parts;  // counted from 1, for score tracks 0 and 1
    bool fit = false;        // as the MIDI import's --fit
};

// Reads a document or a compressed file (told apart by their bytes) into
// `score`. The report is the MIDI import's; `error` names the place ("line
// 12, column 5: ...") when the document cannot be read, and the parts taken
// and left out are listed in `choice`.
MidiImport import_musicxml(std::span<const std::uint8_t> bytes,
                           const MusicXmlImportOptions& options, Score& score);

}  // namespace zrk::music
