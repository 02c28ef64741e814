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
#include "scorefile/score_file.h"

namespace {

void check_limits(const zrk::Score& score) {
    ZRK_FUZZ_CHECK(score.LAST >= 0 && score.LAST <= zrk::kMaxBars);
    for (int bar = 1; bar <= score.LAST; ++bar) {
        const int beats = score.NUME(bar);
        ZRK_FUZZ_CHECK(beats >= 1 && beats <= 5);
        const int steps = zrk::music::steps_of_bar(beats);
        for (const zrk::NoteArray* notes : {&score.A, &score.B}) {
            for (int entry = 1; entry <= zrk::kNoteEntries && (*notes)(bar, entry, 0) != 0;
                 ++entry) {
                const int start = (*notes)(bar, entry, 0);
                const int length = (*notes)(bar, entry, 1);
                const int pitch = (*notes)(bar, entry, 2);
                ZRK_FUZZ_CHECK(start >= 1 && length >= 1 && start + length - 1 <= steps);
                ZRK_FUZZ_CHECK(pitch >= 1 && pitch <= zrk::kPitches);
            }
        }
    }
}

void import_and_check(std::span<const std::uint8_t> bytes, bool fit) {
    zrk::music::MusicXmlImportOptions options;
    options.fit = fit;
    zrk::Score score;
    const zrk::music::MidiImport result = zrk::music::import_musicxml(bytes, options, score);
    if (!result.ok) {
        ZRK_FUZZ_CHECK(!result.error.empty() || !result.problems.empty());
        return;
    }
    check_limits(score);
    if (score.LAST == 0) return;
    zrk::music::MusicXmlExportOptions exact;
    exact.exact = true;
    const zrk::music::MusicXmlExport xml = zrk::music::export_musicxml(score, exact);
    ZRK_FUZZ_CHECK(xml.error.empty() && xml.warnings.empty());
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
