// The 80x25 text screen as the machine holds it: character codes at
// A000:0000 (two bytes a cell, the code in the low byte), attribute bytes
// 2000h above them (one byte used a cell), and the console that prints into
// it with a cursor, a scroll window and a current attribute.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "machine/memory.h"

namespace zrk {

inline constexpr int kTextColumns = 80;
inline constexpr int kTextRows = 25;

// Bits of a text attribute byte.
namespace attr {
inline constexpr std::uint8_t kVisible = 0x01;
inline constexpr std::uint8_t kBlink = 0x02;
inline constexpr std::uint8_t kReverse = 0x04;
inline constexpr std::uint8_t kColourMask = 0xE0;  // bits 5-7: blue, red, green
inline constexpr std::uint8_t kWhite = 0xE0;

constexpr bool visible(std::uint8_t a) {
    return (a & kVisible) != 0;
}
constexpr bool blink(std::uint8_t a) {
    return (a & kBlink) != 0;
}
constexpr bool reverse(std::uint8_t a) {
    return (a & kReverse) != 0;
}
// The colour number 0-7 of the attribute (1 blue, 2 red, 4 green).
constexpr int colour(std::uint8_t a) {
    return ((a >> 5) & 1) | (((a >> 6) & 1) << 1) | (((a >> 7) & 1) << 2);
}
}  // namespace attr

// The text colour codes of the monochrome attribute mode: 0 normal, 1 hidden,
// 2 blinking, 4 reverse, 6 reverse blinking. Other codes combine the same bits.
namespace text_code {
inline constexpr int kNormal = 0;
inline constexpr int kHidden = 1;
inline constexpr int kBlinking = 2;
inline constexpr int kReverse = 4;
inline constexpr int kReverseBlinking = 6;
}  // namespace text_code

constexpr std::uint8_t attribute_for_code(int code) {
    std::uint8_t a = attr::kWhite;
    if ((code & 1) == 0) a |= attr::kVisible;
    if (code & 2) a |= attr::kBlink;
    if (code & 4) a |= attr::kReverse;
    return a;
}

constexpr std::uint16_t text_char_offset(int col, int row) {
    return static_cast<std::uint16_t>(2 * col + 160 * row);
}
constexpr std::uint16_t text_attr_offset(int col, int row) {
    return static_cast<std::uint16_t>(kTextAttributeOffset + text_char_offset(col, row));
}

// One row of text memory: two bytes for each of its cells, in the character
// codes and again in the attributes.
inline constexpr std::size_t kTextRowBytes = 2 * kTextColumns;
constexpr std::uint32_t text_char_address(int col, int row) {
    return linear_address(kTextSegment, text_char_offset(col, row));
}
constexpr std::uint32_t text_attr_address(int col, int row) {
    return linear_address(kTextSegment, text_attr_offset(col, row));
}

class TextScreen {
public:
    explicit TextScreen(Memory& memory) : memory_(memory) {}

    std::uint8_t char_at(int col, int row) const;
    std::uint8_t attr_at(int col, int row) const;
    void set_char(int col, int row, std::uint8_t code);
    void set_attr(int col, int row, std::uint8_t value);

    // Console.
    void locate(int col, int row);
    int cursor_col() const { return col_; }
    int cursor_row() const { return row_; }
    void set_attr_code(int code) { current_attr_ = attribute_for_code(code); }
    std::uint8_t current_attr() const { return current_attr_; }
    // Prints bytes from the cursor with the current attribute. A byte that
    // passes column 79 wraps to the next row; a row past the scroll window
    // scrolls the window up. CR LF in the text moves to the next line.
    void print(std::string_view bytes);
    void new_line();
    void set_scroll_window(int first_row, int rows);
    int scroll_first_row() const { return scroll_first_; }
    int scroll_rows() const { return scroll_rows_; }

    void clear();
    void set_area_attr(int col1, int row1, int col2, int row2, std::uint8_t value);

private:
    void put_byte(std::uint8_t b);
    void scroll_up();
    bool in_bounds(int col, int row) const {
        return col >= 0 && col < kTextColumns && row >= 0 && row < kTextRows;
    }

    Memory& memory_;
    int col_ = 0;
    int row_ = 0;
    bool wrap_pending_ = false;
    int scroll_first_ = 0;
    int scroll_rows_ = kTextRows;
    std::uint8_t current_attr_ = attribute_for_code(0);
};

}  // namespace zrk
