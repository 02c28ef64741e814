// How the bytes of the text screen read as characters: ASCII, half-width
// katakana, and Shift JIS pairs that stand in two neighbouring cells of a row.
// The screen renderer and the text dumps share it, so what a dump says is
// what the screen shows.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "machine/text_screen.h"

namespace zrk {

struct TextCell {
    char32_t code_point = U' ';
    // 1 a half-width character, 2 the first cell of a full-width character,
    // 0 its second cell (which carries the same code point).
    int width = 1;
};

// Decodes one row of character codes. A byte that forms no character (a
// control code, half a Shift JIS pair, a pair without a Unicode form) reads
// as a blank.
std::vector<TextCell> decode_text_row(std::span<const std::uint8_t> codes);

// The row as UTF-8 text, one character a cell and one a full-width pair.
// Hidden cells read as blanks; a pair with a hidden half reads as two blanks,
// since half a character cannot be written.
std::string text_row_utf8(std::span<const std::uint8_t> codes,
                          std::span<const std::uint8_t> attributes);

// The character codes and attribute bytes of one row of the screen.
std::array<std::uint8_t, kTextColumns> text_row_codes(const TextScreen& text, int row);
std::array<std::uint8_t, kTextColumns> text_row_attributes(const TextScreen& text, int row);

void append_utf8(std::string& out, char32_t code_point);

}  // namespace zrk
