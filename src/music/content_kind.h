// What kind of file an input of the file tools is, told by its first bytes
// rather than by its name, so that a file read from standard input, or one
// named with any extension, is read as what it is.
#pragma once

#include <cstdint>
#include <span>

namespace zrk::music {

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

}  // namespace zrk::music
