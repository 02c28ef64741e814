#include "music/score_steps.h"

#include <stdexcept>
#include <string>
#include <vector>

#include "filetools/batch_convert.h"
#include "music/mdc_reader.h"

namespace zrk::music {

StepStream step_stream_of_score(const Score& score, int sp, int tp,
                                std::vector<std::uint8_t>* mdc_text) {
    std::vector<std::uint8_t> bytes;
    std::string error;
    if (!mdc_file_of_score(score, sp, tp, bytes, error))
        throw std::runtime_error("the conversion " + error);
    StepStream steps;
    // The conversion's own text always reads back; a refusal here is a fault
    // of the reader or of the conversion, not of the score.
    if (!read_mdc(bytes, steps, error)) {
        throw std::logic_error("the conversion's text does not read back: " + error);
    }
    if (mdc_text != nullptr) *mdc_text = std::move(bytes);
    return steps;
}

}  // namespace zrk::music
