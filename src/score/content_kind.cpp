/*
 * Tells a file's kind from its bytes alone and gives that kind a wording for messages.
 * content_kind_of runs its tests in a fixed order and the first match decides, so a later test
 * sees only what the earlier ones refused. The tests written here check the length before they
 * index, so empty or very short input simply fails them.
 */
#include "score/content_kind.h"

#include "score/mdc_reader.h"
#include "score/score_file.h"

namespace zrk {

ContentKind content_kind_of(std::span<const std::uint8_t> bytes) {
    // From the strictest test to the loosest: a score's header line may
    // begin with anything, and a MusicXML file is only told by its first
    // character.
    if (music::has_mdc_header(bytes)) return ContentKind::kMdc;
    if (looks_like_midi(bytes)) return ContentKind::kMidi;
    if (HasScoreFileMarker(bytes)) return ContentKind::kScore;
    if (looks_like_musicxml(bytes)) return ContentKind::kMusicXml;
    return ContentKind::kOther;
}

const char* content_kind_name(ContentKind kind) {
    switch (kind) {
        case ContentKind::kScore:
            return "a score file";
        case ContentKind::kMdc:
            return "an .MDC file";
        case ContentKind::kMidi:
            return "a MIDI file";
        case ContentKind::kMusicXml:
            return "a MusicXML file";
        case ContentKind::kOther:
            break;
    }
    // Reached for kOther, and also for a value that is no enumerator.
    return "a file of no kind these tools read";
}

bool looks_like_midi(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= 4 && bytes[0] == 'M' && bytes[1] == 'T' && bytes[2] == 'h' &&
           bytes[3] == 'd';
}

// Matches the signature of a zip's first entry; an archive with no entries begins with other bytes
// and is not matched.
bool looks_like_zip(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= 4 && bytes[0] == 'P' && bytes[1] == 'K' && bytes[2] == 3 &&
           bytes[3] == 4;
}

// A broad test: another zip, or other markup such as HTML, passes too. EF BB BF 20 3C skips to
// index 4 and matches; a mark with nothing after it does not.
bool looks_like_musicxml(std::span<const std::uint8_t> bytes) {
    if (looks_like_zip(bytes)) return true;
    std::size_t at = 0;
    if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) at = 3;
    while (at < bytes.size() &&
           (bytes[at] == ' ' || bytes[at] == '\t' || bytes[at] == '\r' || bytes[at] == '\n'))
        ++at;
    return at < bytes.size() && bytes[at] == '<';
}

}  // namespace zrk
