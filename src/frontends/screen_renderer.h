// Renders the machine's screen as a person sees it: the shown graphics page,
// the text layer over it, and the pointer on top.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <vector>

#include "frontends/unifont.h"
#include "machine/machine.h"

namespace zrk {

// The eight digital colours as 0x00RRGGBB: 0 black, 1 blue, 2 red, 3 magenta,
// 4 green, 5 cyan, 6 yellow, 7 white.
inline constexpr std::array<std::uint32_t, 8> kDigitalPalette{
    0x000000, 0x0000FF, 0xFF0000, 0xFF00FF, 0x00FF00, 0x00FFFF, 0xFFFF00, 0xFFFFFF};

inline constexpr int kCellWidthPx = 8;
// The pointer is drawn 16 pixels wide.
inline constexpr int kPointerWidthPx = 16;
inline constexpr int kCellHeightPx = 16;

constexpr std::size_t frame_index(int x, int y) {
    return static_cast<std::size_t>(y) * kScreenWidth + static_cast<std::size_t>(x);
}

// One flag for each text cell, row by row: the cells of a frame to draw again.
inline constexpr std::size_t kTextCells = static_cast<std::size_t>(kTextColumns) * kTextRows;
using CellMask = std::bitset<kTextCells>;

constexpr std::size_t cell_index(int col, int row) {
    return static_cast<std::size_t>(row) * kTextColumns + static_cast<std::size_t>(col);
}

class ScreenRenderer {
public:
    ScreenRenderer() : glyphs_(UnifontGlyphs::shared()) {}
    explicit ScreenRenderer(const UnifontGlyphs& glyphs) : glyphs_(glyphs) {}

    // Fills `frame` with kScreenWidth x kScreenHeight pixels, row by row, as
    // 0x00RRGGBB. Blinking cells are drawn only while `blink_phase_on`.
    void render(const Machine& machine, bool blink_phase_on,
                std::vector<std::uint32_t>& frame) const;
    std::vector<std::uint32_t> render(const Machine& machine, bool blink_phase_on) const;
    // Draws the marked cells of `frame`, a whole frame of the same screen,
    // again: each 8x16 pixels as render() draws them, with the graphics under
    // them, their text and the part of the pointer over them. The rest of the
    // frame stays as it is.
    void render_cells(const Machine& machine, bool blink_phase_on, const CellMask& cells,
                      std::vector<std::uint32_t>& frame) const;

private:
    void draw_graphics(const Graphics& graphics, std::vector<std::uint32_t>& frame) const;
    void draw_graphics_cell(const Graphics& graphics, int col, int row,
                            std::vector<std::uint32_t>& frame) const;
    // The text of one row, in the marked cells only when `cells` is given.
    void draw_text_row(const TextScreen& text, int row, bool blink_phase_on, const CellMask* cells,
                       std::vector<std::uint32_t>& frame) const;
    void draw_text(const TextScreen& text, bool blink_phase_on,
                   std::vector<std::uint32_t>& frame) const;
    // One cell: `glyph_column` is the first glyph column it shows (8 for the
    // second cell of a full-width character).
    void draw_cell(int col, int row, std::uint8_t attribute, char32_t code_point, int glyph_column,
                   int cells_wide, std::vector<std::uint32_t>& frame) const;
    // The pointer over the whole frame, or over the marked cells only.
    void draw_pointer(const Pointer& pointer, const CellMask* cells,
                      std::vector<std::uint32_t>& frame) const;

    const UnifontGlyphs& glyphs_;
};

}  // namespace zrk
