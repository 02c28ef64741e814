// Reads the input as a MIDI file from outside. Whatever the bytes, the
// structure check and the import end with a message or a score within the
// score file's limits; a score imported reads back from its score file, and
// its own MIDI file imports again to the same bars.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "fuzz_check.h"
#include "music/midi_export.h"
#include "music/midi_file_reader.h"
#include "music/midi_import.h"
#include "music/musical_reading.h"
#include "score/score_file.h"
#include "score_limits.h"

namespace {

void import_and_check(std::span<const std::uint8_t> bytes, bool fit) {
    zrk::music::MidiImportOptions options;
    options.fit = fit;
    zrk::Score score;
    const zrk::music::MidiImport result = zrk::music::import_midi(bytes, options, score);
    if (!result.ok) {
        ZRK_FUZZ_CHECK(!result.error.empty() || !result.problems.empty());
        return;
    }
    zrk::fuzz::check_score_limits(score);
    const std::string file = zrk::FormatScoreFile(score);
    zrk::Score again;
    ZRK_FUZZ_CHECK(
        zrk::ReadScoreFile({reinterpret_cast<const std::uint8_t*>(file.data()), file.size()}, again)
            .status == zrk::ScoreReadStatus::kOk);
    ZRK_FUZZ_CHECK(zrk::FormatScoreFile(again) == file);

    // Its own MIDI file imports again, tempo marks and all.
    const zrk::music::MidiExport midi = zrk::music::export_midi(score);
    ZRK_FUZZ_CHECK(midi.error.empty());
    for (const std::string& warning : midi.warnings) {
        ZRK_FUZZ_CHECK(warning.find(": tempo mark ") != std::string::npos);
    }
    zrk::music::MidiImportOptions again_options;
    again_options.fit = true;
    zrk::Score back;
    const zrk::music::MidiImport reimported =
        zrk::music::import_midi(midi.bytes, again_options, back);
    ZRK_FUZZ_CHECK(reimported.ok);
    ZRK_FUZZ_CHECK(back.LAST == score.LAST && back.NUME == score.NUME && back.KY == score.KY);
    ZRK_FUZZ_CHECK(reimported.changes.empty() && back.TEMPO == score.TEMPO);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    zrk::music::MidiFile read;
    std::string error;
    if (zrk::music::read_midi_file(bytes, read, error)) {
        // Every note ends at or after its start, and the work stays within
        // a few steps a byte.
        for (const zrk::music::MidiNote& note : read.notes)
            ZRK_FUZZ_CHECK(note.off_tick >= note.on_tick && note.on_tick <= read.end_tick);
        ZRK_FUZZ_CHECK(read.work <= 4 * size + 16);
    } else {
        ZRK_FUZZ_CHECK(!error.empty());
    }
    import_and_check(bytes, false);
    import_and_check(bytes, true);
    return 0;
}
