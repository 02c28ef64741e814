// Shift JIS, the machine's character set for text.
#pragma once

#include <string>
#include <string_view>

namespace zrk {

constexpr bool sjis_lead_byte(unsigned char b) {
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}
constexpr bool sjis_trail_byte(unsigned char b) {
    return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC);
}
constexpr bool sjis_half_width_katakana(unsigned char b) {
    return b >= 0xA1 && b <= 0xDF;
}

// Decodes Shift JIS bytes to UTF-8. Bytes that form no character (half a
// pair, control codes) become blanks, so the result never holds garbage.
std::string sjis_to_utf8(std::string_view bytes);

}  // namespace zrk
