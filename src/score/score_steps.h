// The step stream a score gives the player: the score converted by the make
// command's own conversion into .MDC text, and that text read back.
#pragma once

#include <cstdint>
#include <vector>

#include "score/score.h"
#include "score/step_stream.h"

namespace zrk::music {

// `sp` and `tp` choose the chord side and the pair order as `zrkfile convert
// --sp/--tp` take them. The conversion is made in memory. When `mdc_text`
// is given, it receives the .MDC text itself.
StepStream step_stream_of_score(const Score& score, int sp, int tp,
                                std::vector<std::uint8_t>* mdc_text = nullptr);

}  // namespace zrk::music
