/*
 * Cuts texts to the session's length limit and supplies the bar table's subscript error and
 * zeroing.
 */
#include "handoff/session.h"

#include <cstring>

namespace zrk {

std::string clip_text(std::string text) {
    if (text.size() > kMaxTextBytes) text.resize(kMaxTextBytes);
    return text;
}

void BarTable::out_of_range() { throw std::out_of_range("bar event table subscript out of range"); }

void BarTable::clear() {
    // Two bytes a cell: 2 x 41 x 73 = 5,986 bytes.
    std::memset(memory_.data() + cell_address(0, 0), 0, 2u * kBarTableSteps * kBarTablePitches);
}

}  // namespace zrk
