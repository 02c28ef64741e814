/*
 * Keeps the text screen in machine memory and prints into it. Printed bytes go one at a time
 * through the bounds-checked cell writers, and line ends and wraps meet in new_line, which decides
 * between stepping down and scrolling. The object itself holds just the cursor, the pending wrap,
 * the scroll window and the current attribute.
 */
#include "machine/text_screen.h"

#include <algorithm>

namespace zrk {

std::uint8_t TextScreen::char_at(int col, int row) const {
    if (!in_bounds(col, row)) return 0x20;
    return memory_.read_u8(SegOff{kTextSegment, text_char_offset(col, row)});
}

std::uint8_t TextScreen::attr_at(int col, int row) const {
    if (!in_bounds(col, row)) return 0;
    return memory_.read_u8(SegOff{kTextSegment, text_attr_offset(col, row)});
}

void TextScreen::set_char(int col, int row, std::uint8_t code) {
    if (!in_bounds(col, row)) return;
    // The 16-bit write also zeroes the cell's high byte.
    memory_.write_u16le(SegOff{kTextSegment, text_char_offset(col, row)}, code);
}

void TextScreen::set_attr(int col, int row, std::uint8_t value) {
    if (!in_bounds(col, row)) return;
    memory_.write_u8(SegOff{kTextSegment, text_attr_offset(col, row)}, value);
}

void TextScreen::locate(int col, int row) {
    col_ = std::clamp(col, 0, kTextColumns - 1);
    row_ = std::clamp(row, 0, kTextRows - 1);
    // A wrap left pending would send the next byte to the row below the new position.
    wrap_pending_ = false;
}

void TextScreen::scroll_up() {
    const int first = scroll_first_;
    const int last = scroll_first_ + scroll_rows_ - 1;
    // The rows below the first move up a whole row at a time, characters
    // and attributes alike, as the machine's own scroll moves them.
    if (last > first) {
        // The two ranges overlap in all but one row. For the full screen, 24 rows of 160 bytes
        // move, 3840 in all.
        const std::size_t size_bytes = static_cast<std::size_t>(last - first) * kTextRowBytes;
        memory_.move_block(text_char_address(0, first), text_char_address(0, first + 1),
                           size_bytes);
        memory_.move_block(text_attr_address(0, first), text_attr_address(0, first + 1),
                           size_bytes);
    }
    for (int c = 0; c < kTextColumns; ++c) {
        set_char(c, last, 0x20);
        set_attr(c, last, attribute_for_code(0));
    }
}

void TextScreen::new_line() {
    wrap_pending_ = false;
    col_ = 0;
    const int last = scroll_first_ + scroll_rows_ - 1;
    // Rows outside the window do not scroll: the cursor steps down, and on row 24 it stays there.
    if (row_ == last) {
        scroll_up();
    } else if (row_ < kTextRows - 1) {
        ++row_;
    }
}

void TextScreen::put_byte(std::uint8_t b) {
    if (wrap_pending_) new_line();
    set_char(col_, row_, b);
    set_attr(col_, row_, current_attr_);
    // The wrap waits for the next byte, so exactly 80 bytes fill the bottom row without scrolling
    // it, and a line end after them advances one row, not two.
    if (col_ == kTextColumns - 1) {
        wrap_pending_ = true;
    } else {
        ++col_;
    }
}

void TextScreen::print(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<std::uint8_t>(bytes[i]);
        if (b == 0x0D) {
            if (i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
            new_line();
        } else if (b == 0x0A) {
            new_line();
        } else {
            put_byte(b);
        }
    }
}

void TextScreen::set_scroll_window(int first_row, int rows) {
    first_row = std::clamp(first_row, 0, kTextRows - 1);
    // A window starting at row 20 with 10 rows asked for is cut to 5. At least one row remains,
    // which scroll_up relies on.
    rows = std::clamp(rows, 1, kTextRows - first_row);
    scroll_first_ = first_row;
    scroll_rows_ = rows;
}

void TextScreen::clear() {
    for (int r = 0; r < kTextRows; ++r) {
        for (int c = 0; c < kTextColumns; ++c) {
            set_char(c, r, 0x20);
            set_attr(c, r, attribute_for_code(0));
        }
    }
    col_ = 0;
    row_ = 0;
    wrap_pending_ = false;
}

void TextScreen::set_area_attr(int col1, int row1, int col2, int row2, std::uint8_t value) {
    // The corners may come in either order; set_attr drops cells off the screen.
    for (int r = std::min(row1, row2); r <= std::max(row1, row2); ++r) {
        for (int c = std::min(col1, col2); c <= std::max(col1, col2); ++c) set_attr(c, r, value);
    }
}

}  // namespace zrk
