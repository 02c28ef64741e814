// What kind of file an input of the file tools is, told by its first bytes
// rather than by its name, so that a file read from standard input, or one
// named with any extension, is read as what it is. It looks at the bytes
// only, so the converter, which reads nothing but scores, can say what else
// it was given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace zrk {

enum class ContentKind {
    kScore,     // a score file: a header line, then the marker line
    kMdc,       // the player's text: the three .MDC header lines
    kMidi,      // a Standard MIDI File: an MThd chunk first
    kMusicXml,  // a MusicXML document, or its compressed form (a zip archive)
    kOther,
};

ContentKind content_kind_of(std::span<const std::uint8_t> bytes);

// The kind as messages name it: "a score file", "an .MDC file", ...
const char* content_kind_name(ContentKind kind);

// A file starts as a MIDI file does.
bool looks_like_midi(std::span<const std::uint8_t> bytes);

// Whether bytes begin as a zip archive does.
bool looks_like_zip(std::span<const std::uint8_t> bytes);

// Whether bytes look like a MusicXML file: a zip archive, or text (after a
// byte order mark and blanks) that begins with "<".
bool looks_like_musicxml(std::span<const std::uint8_t> bytes);

}  // namespace zrk
