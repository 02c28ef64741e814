// Reads the input as a MusicXML file from outside (a document or a
// compressed archive). Whatever the bytes, the import ends with a message
// or a score within the score file's limits, and a score imported exports
// to a document that imports again to the same score.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "fuzz_check.h"
#include "music/musical_reading.h"
#include "music/musicxml_export.h"
#include "music/musicxml_import.h"
#include "score/score_file.h"
#include "score_limits.h"

namespace {

void import_and_check(std::span<const std::uint8_t> bytes, bool fit) {
    zrk::music::MusicXmlImportOptions options;
    options.fit = fit;
    zrk::Score score;
    const zrk::music::MidiImport result = zrk::music::import_musicxml(bytes, options, score);
    if (!result.ok) {
        ZRK_FUZZ_CHECK(!result.error.empty() || !result.problems.empty());
        return;
    }
    zrk::fuzz::check_score_limits(score);
    if (score.LAST == 0) return;
    zrk::music::MusicXmlExportOptions exact;
    exact.exact = true;
    const zrk::music::MusicXmlExport xml = zrk::music::export_musicxml(score, exact);
    ZRK_FUZZ_CHECK(xml.error.empty());
    // The import leaves no two notes of one pitch sounding at once in a
    // track (--fit merges those its octave moves bring together), so the
    // export has nothing to cut or leave out.
    ZRK_FUZZ_CHECK(xml.warnings.empty());
    zrk::Score back;
    const zrk::music::MidiImport again = zrk::music::import_musicxml(
        {reinterpret_cast<const std::uint8_t*>(xml.xml.data()), xml.xml.size()}, {}, back);
    ZRK_FUZZ_CHECK(again.ok);
    ZRK_FUZZ_CHECK(zrk::FormatScoreFile(back) == zrk::FormatScoreFile(score));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    import_and_check(bytes, false);
    import_and_check(bytes, true);
    return 0;
}
