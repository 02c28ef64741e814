// The machine's screen as the 80x25 cells of a character terminal: the text
// layer with reverse and blink, full-width characters over two cells, the
// graphics as braille dots in the cells that hold no text, and the pointer
// as a marked cell. Kept apart from the terminal itself so that what the
// terminal frontend shows can be checked without one.
#pragma once

#include <cstdint>
#include <vector>

#include "machine/machine.h"

namespace zrk {

struct TerminalCell {
    char32_t code_point = U' ';
    // 1 a half-width character, 2 the first cell of a full-width character,
    // 0 its second cell (nothing to draw there: the first cell covers it).
    int width = 1;
    bool reverse = false;
    bool blink = false;
    // The machine's pointer stands here. The terminal draws this cell in a
    // style of its own, so that the pointer shows on normal and reversed
    // text alike and leaves the cell's own attributes as they are.
    bool pointer = false;

    bool operator==(const TerminalCell&) const = default;
};

inline constexpr std::size_t kTerminalCellCount =
    static_cast<std::size_t>(kTextColumns) * kTextRows;

constexpr std::size_t terminal_cell_index(int col, int row) {
    return static_cast<std::size_t>(row) * kTextColumns + static_cast<std::size_t>(col);
}

// The braille pattern (U+2800 block) for the graphics under one cell: its
// 8x16 pixels as 2 columns by 4 rows of dots, each dot standing for 4x4
// pixels and set when any of them is lit. A cell without lit pixels reads
// as a blank, not as the empty braille pattern.
char32_t braille_for_cell(const Graphics& graphics, int col, int row);

// The braille layer of the whole shown graphics screen, one entry a cell.
// Reading every pixel is the costly part of a terminal redraw, so the
// frontend keeps this and rebuilds it only when the graphics change.
std::vector<char32_t> braille_layer(const Graphics& graphics);

// The cells the terminal shows: the text screen (hidden cells blank, Shift
// JIS pairs as one wide character), the braille layer in every blank cell
// that is not reversed, and the cell under the pointer's hot spot (both
// cells of a wide character) marked while the machine shows the pointer.
void compose_terminal_cells(const Machine& machine, const std::vector<char32_t>& braille,
                            std::vector<TerminalCell>& cells);

// The pixel a click on a cell stands for: the centre of the cell, the cell
// taken onto the machine's screen when it lies beyond it.
void pixel_for_cell(int col, int row, int& x, int& y);

}  // namespace zrk
