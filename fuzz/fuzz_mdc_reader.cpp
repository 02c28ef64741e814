// Reads the input as .MDC text. A refusal names a line and a byte inside the
// input; a file read whole holds only what the player can be given, and the
// same steps written out again as .MDC text read back to the same steps.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "fuzz_check.h"
#include "music/musical_reading.h"
#include "score/mdc_format.h"
#include "score/mdc_reader.h"

namespace {

std::span<const std::uint8_t> bytes_of(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

bool is_step_byte(std::uint8_t byte) {
    return byte == 'R' || zrk::music::pitch_of_step_byte(byte) != 0;
}

// The number texts of the format keep no sign, so 32768 is written as the
// 16-bit -32768 is.
std::int16_t as_written(int value) {
    return static_cast<std::int16_t>(value);
}

// The stream as the make command would lay it out, every bar-length change
// marked and every bar's pairs on one line.
std::string text_of(const zrk::music::StepStream& steps) {
    std::string out = zrk::mdc::header() +
                      zrk::mdc::initial_tempo_line(as_written(steps.initial_tempo)) +
                      zrk::mdc::initial_bar_length_line(as_written(steps.initial_beats));
    int beats = steps.initial_beats;
    for (std::size_t b = 0; b < steps.bars.size(); ++b) {
        const zrk::music::StepBar& bar = steps.bars[b];
        if (bar.beats != beats) out += zrk::mdc::bar_length_mark(as_written(bar.beats));
        beats = bar.beats;
        std::size_t next_change = 0;
        for (std::size_t s = 0; s < bar.voice1.size(); ++s) {
            while (next_change < bar.tempo_changes.size() &&
                   bar.tempo_changes[next_change].step == static_cast<int>(s)) {
                out += zrk::mdc::tempo_line(as_written(bar.tempo_changes[next_change++].tempo));
            }
            out += static_cast<char>(bar.voice1[s]);
            out += static_cast<char>(bar.voice2[s]);
        }
        out += "\r\n" + zrk::mdc::bar_separator(static_cast<std::int16_t>(b + 1));
    }
    return out + zrk::mdc::closing_block() + "\x1A";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    zrk::music::StepStream steps;
    std::string error;
    if (!zrk::music::read_mdc({data, size}, steps, error)) {
        ZRK_FUZZ_CHECK(steps.bars.empty());
        ZRK_FUZZ_CHECK(error.rfind("line ", 0) == 0 && error.find(", byte ") != std::string::npos);
        const long lines = 1 + std::count(data, data + size, '\n');
        ZRK_FUZZ_CHECK(std::stol(error.substr(5)) <= lines);
        return 0;
    }
    ZRK_FUZZ_CHECK(steps.bars.size() <= static_cast<std::size_t>(zrk::music::kMaxMdcBars));
    for (const zrk::music::StepBar& bar : steps.bars) {
        ZRK_FUZZ_CHECK(bar.voice1.size() == bar.voice2.size() && bar.voice1.size() <= 40);
        ZRK_FUZZ_CHECK(std::all_of(bar.voice1.begin(), bar.voice1.end(), is_step_byte));
        ZRK_FUZZ_CHECK(std::all_of(bar.voice2.begin(), bar.voice2.end(), is_step_byte));
        int last_step = -1;
        for (const zrk::music::TempoChange& change : bar.tempo_changes) {
            ZRK_FUZZ_CHECK(change.step > last_step &&
                           change.step < static_cast<int>(bar.voice1.size()));
            last_step = change.step;
        }
    }
    const std::string again = text_of(steps);
    zrk::music::StepStream reread;
    ZRK_FUZZ_CHECK(zrk::music::read_mdc(bytes_of(again), reread, error));
    ZRK_FUZZ_CHECK(reread == steps);
    return 0;
}
