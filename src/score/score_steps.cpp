#include "score/score_steps.h"

#include <stdexcept>
#include <string>
#include <vector>

#include "score/mdc_conversion.h"
#include "score/mdc_reader.h"

namespace zrk::music {

StepStream step_stream_of_score(const Score& score, int sp, int tp,
                                std::vector<std::uint8_t>* mdc_text) {
    std::vector<std::uint8_t> bytes =
        MdcFileOfScore(score, static_cast<std::int16_t>(sp), static_cast<std::int16_t>(tp));
    StepStream steps;
    std::string error;
    // The conversion's own text always reads back; a refusal here is a fault
    // of the reader or of the conversion, not of the score.
    if (!read_mdc(bytes, steps, error)) {
        throw std::logic_error("the conversion's text does not read back: " + error);
    }
    if (mdc_text != nullptr) *mdc_text = std::move(bytes);
    return steps;
}

}  // namespace zrk::music
