/*
 * Moves a score into the session by copy or by swap, and holds the bar table's out-of-line parts
 * and the text cut.
 */
#include "handoff/session.h"

#include <cstring>
#include <utility>

namespace zrk {

std::string clip_text(std::string text) {
    if (text.size() > kMaxTextBytes) text.resize(kMaxTextBytes);
    return text;
}

void BarTable::out_of_range() {
    throw std::out_of_range("bar event table subscript out of range");
}

void BarTable::clear() {
    std::memset(memory_.data() + cell_address(0, 0), 0, 2u * kBarTableSteps * kBarTablePitches);
}

void PutScoreInSession(const Score& score, Session& s) {
    s.LAST = score.LAST;
    // This assigns only the ScoreArrays part, so the session's working variables stay as they
    // were.
    static_cast<ScoreArrays&>(s) = score;
}

void SwapScoreIntoSession(Score& score, Session& s) {
    s.LAST = score.LAST;
    s.NUME = score.NUME;
    s.KY = score.KY;
    s.TEMPO = score.TEMPO;
    std::swap(s.A, score.A);
    std::swap(s.B, score.B);
}

}  // namespace zrk
