#include "handoff/session.h"

namespace zrk {

std::string clip_text(std::string text) {
    if (text.size() > kMaxTextBytes) text.resize(kMaxTextBytes);
    return text;
}

std::int16_t BarTable::get(int step, int pitch) const {
    if (!in_bounds(step, pitch)) throw std::out_of_range("bar event table subscript out of range");
    return static_cast<std::int16_t>(memory_.read_u16le(cell_address(step, pitch)));
}

void BarTable::set(int step, int pitch, std::int16_t value) {
    if (!in_bounds(step, pitch)) throw std::out_of_range("bar event table subscript out of range");
    memory_.write_u16le(cell_address(step, pitch), static_cast<std::uint16_t>(value));
}

void BarTable::clear() {
    for (int p = 0; p < kBarTablePitches; ++p) {
        for (int s = 0; s < kBarTableSteps; ++s) memory_.write_u16le(cell_address(s, p), 0);
    }
}

}  // namespace zrk
