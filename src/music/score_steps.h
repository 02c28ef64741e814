// The step stream a score gives the player: the score converted by the make
// command's own conversion into .MDC text, and that text read back.
#pragma once

#include <cstdint>
#include <vector>

#include "music/step_stream.h"
#include "scorefile/score_file.h"

namespace zrk::music {

// `sp` and `tp` choose the chord side and the pair order as `zrkfile convert
// --sp/--tp` take them. The text is written to a file in a folder of its own
// under the temporary directory, which is gone again on return; a conversion
// that cannot be written there throws std::runtime_error saying why.
// When `mdc_text` is given, it receives the .MDC text itself.
StepStream step_stream_of_score(const Score& score, int sp, int tp,
                                std::vector<std::uint8_t>* mdc_text = nullptr);

}  // namespace zrk::music
