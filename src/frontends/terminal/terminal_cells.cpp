/*
 * Builds the grid a character terminal shows from the machine's text, graphics and pointer, and
 * maps a clicked cell back to a pixel. Graphics are first reduced to a braille layer, which the
 * caller passes to the composing step on each redraw. That step lays down text, fills blanks from
 * the layer and marks the pointer last, since each stage reads what the one before left in the
 * cells.
 */
#include "frontends/terminal/terminal_cells.h"

#include <algorithm>

#include "frontends/screen_renderer.h"
#include "frontends/text_decode.h"

namespace zrk {

namespace {

inline constexpr char32_t kBrailleBase = 0x2800;
inline constexpr int kDotColumns = 2;
inline constexpr int kDotRows = 4;
inline constexpr int kDotWidthPx = kCellWidthPx / kDotColumns;  // 4
inline constexpr int kDotHeightPx = kCellHeightPx / kDotRows;   // 4

// The bit of each dot in the braille block, by dot row and column: dots 1-3
// and 4-6 run down the two columns, dots 7 and 8 form the bottom row.
inline constexpr std::uint8_t kDotBits[kDotRows][kDotColumns] = {
    {0x01, 0x08}, {0x02, 0x10}, {0x04, 0x20}, {0x40, 0x80}};

bool dot_lit(const Graphics& graphics, int left, int top) {
    for (int y = top; y < top + kDotHeightPx; ++y) {
        for (int x = left; x < left + kDotWidthPx; ++x) {
            if (graphics.visible_pixel(x, y) != 0) return true;
        }
    }
    return false;
}

}  // namespace

// A pixel lit at (21, 30) falls in column 2, row 1, whose corner is (16, 16). It is 5 across and
// 14 down, so dot column 1, dot row 3, bit 0x80: alone it gives U+2880.
char32_t braille_for_cell(const Graphics& graphics, int col, int row) {
    std::uint8_t bits = 0;
    for (int dot_row = 0; dot_row < kDotRows; ++dot_row) {
        for (int dot_col = 0; dot_col < kDotColumns; ++dot_col) {
            if (dot_lit(graphics, col * kCellWidthPx + dot_col * kDotWidthPx,
                        row * kCellHeightPx + dot_row * kDotHeightPx)) {
                bits = static_cast<std::uint8_t>(bits | kDotBits[dot_row][dot_col]);
            }
        }
    }
    return bits == 0 ? U' ' : kBrailleBase + bits;
}

std::vector<char32_t> braille_layer(const Graphics& graphics) {
    std::vector<char32_t> layer(kTerminalCellCount, U' ');
    // Hidden graphics still give a full layer of blanks, because the redraw takes an empty layer
    // as not yet built.
    if (!graphics.shown()) return layer;
    for (int row = 0; row < kTextRows; ++row) {
        for (int col = 0; col < kTextColumns; ++col) {
            layer[terminal_cell_index(col, row)] = braille_for_cell(graphics, col, row);
        }
    }
    return layer;
}

void compose_terminal_cells(const Machine& machine, const std::vector<char32_t>& braille,
                            std::vector<TerminalCell>& cells) {
    cells.assign(kTerminalCellCount, TerminalCell{});
    const TextScreen& text = machine.text();
    for (int row = 0; row < kTextRows; ++row) {
        const auto codes = text_row_codes(text, row);
        const auto attributes = text_row_attributes(text, row);
        const std::vector<TextCell> decoded = decode_text_row(codes);
        for (int col = 0; col < kTextColumns; ++col) {
            const auto i = static_cast<std::size_t>(col);
            const std::uint8_t a = attributes[i];
            TerminalCell& cell = cells[terminal_cell_index(col, row)];
            if (!attr::visible(a)) continue;  // a hidden cell holds no text
            cell.reverse = attr::reverse(a);
            cell.blink = attr::blink(a);
            const TextCell& source = decoded[i];
            if (source.width == 1) {
                cell.code_point = source.code_point;
            } else if (source.width == 2) {
                // A terminal cannot show half a character: a pair with a
                // hidden half shows as blanks, as the text dumps do.
                const bool both_shown =
                    i + 1 < attributes.size() && attr::visible(attributes[i + 1]);
                // When either half is hidden the first cell stays blank but keeps its attributes,
                // and the loop visits the second column on its own.
                if (both_shown) {
                    cell.code_point = source.code_point;
                    cell.width = 2;
                    TerminalCell& second = cells[terminal_cell_index(col + 1, row)];
                    second = cell;
                    second.width = 0;
                    // Visiting the second half would replace the reverse and blink just copied
                    // from the first.
                    ++col;
                }
            }
        }
    }
    // Cells without text show the graphics under them.
    for (std::size_t i = 0; i < cells.size() && i < braille.size(); ++i) {
        TerminalCell& cell = cells[i];
        if (cell.width == 1 && cell.code_point == U' ' && !cell.reverse) {
            cell.code_point = braille[i];
            // The blink belonged to the blank text and would make the graphics flash.
            cell.blink = false;
        }
    }
    const Pointer& pointer = machine.pointer();
    if (pointer.visible()) {
        int col = pointer.x() / kCellWidthPx;
        const int row = pointer.y() / kCellHeightPx;
        // Drawing skips cells of width 0, so the mark must start at the first half. With a wide
        // character in columns 9 and 10, a pointer at x = 87 gives column 10 and steps back to 9.
        if (cells[terminal_cell_index(col, row)].width == 0) --col;
        TerminalCell& marked = cells[terminal_cell_index(col, row)];
        marked.pointer = true;
        if (marked.width == 2) cells[terminal_cell_index(col + 1, row)].pointer = true;
    }
}

// Column 95 becomes 79 and x = 636, which divides by 8 back to 79, so the pointer mark lands on
// the clicked cell.
void pixel_for_cell(int col, int row, int& x, int& y) {
    col = std::clamp(col, 0, kTextColumns - 1);
    row = std::clamp(row, 0, kTextRows - 1);
    x = col * kCellWidthPx + kCellWidthPx / 2;
    y = row * kCellHeightPx + kCellHeightPx / 2;
}

}  // namespace zrk
