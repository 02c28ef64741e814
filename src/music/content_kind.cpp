#include "music/content_kind.h"

#include "music/midi_import.h"
#include "music/musicxml_import.h"
#include "score/mdc_reader.h"
#include "score/score_file.h"

namespace zrk::music {

ContentKind content_kind_of(std::span<const std::uint8_t> bytes) {
    // From the strictest test to the loosest: a score's header line may
    // begin with anything, and a MusicXML file is only told by its first
    // character.
    if (has_mdc_header(bytes)) return ContentKind::kMdc;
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
    return "a file of no kind these tools read";
}

}  // namespace zrk::music
