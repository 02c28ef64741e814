#include "frontends/screen_renderer.h"

#include <algorithm>

#include "frontends/text_decode.h"

namespace zrk {

namespace {

inline constexpr std::uint32_t kRgbMask = 0xFFFFFF;
inline constexpr int kPixelsPerByte = 8;

// A plane byte spread over eight bytes, one a pixel from the left, each 0 or
// 1: three of them shifted by their plane number and added give the colours
// of eight pixels at once.
constexpr std::array<std::uint64_t, 256> kSpreadBits = [] {
    std::array<std::uint64_t, 256> table{};
    for (unsigned value = 0; value < 256; ++value) {
        std::uint64_t spread = 0;
        for (unsigned bit = 0; bit < kPixelsPerByte; ++bit) {
            if (value & (0x80u >> bit)) spread |= std::uint64_t{1} << (8 * bit);
        }
        table[value] = spread;
    }
    return table;
}();

// The visible planes of the graphics, a plane nobody sees as zeros; all null
// when no plane is seen.
using VisiblePlanes = std::array<const std::uint8_t*, kPlaneCount>;

VisiblePlanes visible_planes(const Graphics& graphics) {
    static constexpr std::uint8_t kNone[kPlaneUsedBytes] = {};
    VisiblePlanes planes{};
    bool any = false;
    for (int plane = 0; plane < kPlaneCount; ++plane) {
        planes[static_cast<std::size_t>(plane)] = graphics.visible_plane(plane);
        any = any || planes[static_cast<std::size_t>(plane)] != nullptr;
    }
    if (!any) return VisiblePlanes{};
    for (auto& plane : planes) {
        if (plane == nullptr) plane = kNone;
    }
    return planes;
}

// Writes the eight pixels of plane byte `index` in their colours from `out`
// on, and returns where the next pixel goes.
inline std::uint32_t* expand_plane_byte(const VisiblePlanes& planes, int index,
                                        std::uint32_t* out) {
    const auto at = static_cast<std::size_t>(index);
    const std::uint64_t colours = kSpreadBits[planes[0][at]] | (kSpreadBits[planes[1][at]] << 1) |
                                  (kSpreadBits[planes[2][at]] << 2);
    for (int bit = 0; bit < kPixelsPerByte; ++bit) {
        *out++ = kDigitalPalette[static_cast<std::size_t>((colours >> (8 * bit)) & 0x7)];
    }
    return out;
}

// What stands in for a character the font has no glyph for: an outlined box
// over the character's cells, so that the user sees that something is there.
Glyph missing_glyph(int cells_wide) {
    Glyph box;
    box.width_px = cells_wide * kCellWidthPx;
    const int last_x = box.width_px - 2;
    for (int y = 1; y <= kGlyphHeight - 2; ++y) {
        std::uint16_t bits = 0;
        for (int x = 1; x <= last_x; ++x) {
            const bool edge = y == 1 || y == kGlyphHeight - 2 || x == 1 || x == last_x;
            if (edge) bits = static_cast<std::uint16_t>(bits | (0x8000u >> x));
        }
        box.rows[static_cast<std::size_t>(y)] = bits;
    }
    return box;
}

}  // namespace

std::vector<std::uint32_t> ScreenRenderer::render(const Machine& machine,
                                                  bool blink_phase_on) const {
    std::vector<std::uint32_t> frame;
    render(machine, blink_phase_on, frame);
    return frame;
}

void ScreenRenderer::render(const Machine& machine, bool blink_phase_on,
                            std::vector<std::uint32_t>& frame) const {
    frame.assign(static_cast<std::size_t>(kScreenWidth) * kScreenHeight, 0);
    draw_graphics(machine.graphics(), frame);
    draw_text(machine.text(), blink_phase_on, frame);
    draw_pointer(machine.pointer(), nullptr, frame);
}

void ScreenRenderer::render_cells(const Machine& machine, bool blink_phase_on,
                                  const CellMask& cells, std::vector<std::uint32_t>& frame) const {
    for (int row = 0; row < kTextRows; ++row) {
        bool any = false;
        for (int col = 0; col < kTextColumns; ++col) {
            if (!cells.test(cell_index(col, row))) continue;
            draw_graphics_cell(machine.graphics(), col, row, frame);
            any = true;
        }
        if (any) draw_text_row(machine.text(), row, blink_phase_on, &cells, frame);
    }
    draw_pointer(machine.pointer(), &cells, frame);
}

void ScreenRenderer::draw_graphics(const Graphics& graphics,
                                   std::vector<std::uint32_t>& frame) const {
    const VisiblePlanes planes = visible_planes(graphics);
    // The frame starts black, which is all a person sees of hidden graphics.
    if (planes[0] == nullptr) return;
    std::uint32_t* out = frame.data();
    for (int index = 0; index < kPlaneUsedBytes; ++index)
        out = expand_plane_byte(planes, index, out);
}

void ScreenRenderer::draw_graphics_cell(const Graphics& graphics, int col, int row,
                                        std::vector<std::uint32_t>& frame) const {
    const VisiblePlanes planes = visible_planes(graphics);
    const int left = col * kCellWidthPx;
    const int top = row * kCellHeightPx;
    for (int y = top; y < top + kCellHeightPx; ++y) {
        std::uint32_t* out = &frame[frame_index(left, y)];
        if (planes[0] == nullptr) {
            std::fill(out, out + kCellWidthPx, kDigitalPalette[0]);
        } else {
            // A cell is one plane byte wide.
            expand_plane_byte(planes, plane_byte_index(left, y), out);
        }
    }
}

void ScreenRenderer::draw_text(const TextScreen& text, bool blink_phase_on,
                               std::vector<std::uint32_t>& frame) const {
    for (int row = 0; row < kTextRows; ++row)
        draw_text_row(text, row, blink_phase_on, nullptr, frame);
}

void ScreenRenderer::draw_text_row(const TextScreen& text, int row, bool blink_phase_on,
                                   const CellMask* cells, std::vector<std::uint32_t>& frame) const {
    const auto codes = text_row_codes(text, row);
    const auto attributes = text_row_attributes(text, row);
    const std::vector<TextCell> decoded = decode_text_row(codes);
    for (int col = 0; col < kTextColumns; ++col) {
        if (cells != nullptr && !cells->test(cell_index(col, row))) continue;
        const std::uint8_t attribute = attributes[static_cast<std::size_t>(col)];
        if (!attr::visible(attribute)) continue;
        if (attr::blink(attribute) && !blink_phase_on) continue;
        // Each half of a full-width character is drawn with its own
        // cell's attribute, as the display does it cell by cell.
        const TextCell& cell = decoded[static_cast<std::size_t>(col)];
        const int cells_wide = cell.width == 1 ? 1 : 2;
        const int glyph_column = cell.width == 0 ? kCellWidthPx : 0;
        draw_cell(col, row, attribute, cell.code_point, glyph_column, cells_wide, frame);
    }
}

void ScreenRenderer::draw_cell(int col, int row, std::uint8_t attribute, char32_t code_point,
                               int glyph_column, int cells_wide,
                               std::vector<std::uint32_t>& frame) const {
    const std::uint32_t colour = kDigitalPalette[static_cast<std::size_t>(attr::colour(attribute))];
    const bool reverse = attr::reverse(attribute);
    const Glyph* glyph = nullptr;
    Glyph stand_in;
    if (code_point != U' ') {
        glyph = glyphs_.find(code_point);
        if (glyph == nullptr) {
            stand_in = missing_glyph(cells_wide);
            glyph = &stand_in;
        }
    }
    // A blank in normal video leaves the graphics as they are.
    if (glyph == nullptr && !reverse) return;
    const int left = col * kCellWidthPx;
    const int top = row * kCellHeightPx;
    for (int y = 0; y < kCellHeightPx; ++y) {
        // The glyph's row with the cell's first column in the top bit.
        const auto bits = static_cast<std::uint16_t>(
            glyph == nullptr || glyph_column >= glyph->width_px
                ? 0
                : glyph->rows[static_cast<std::size_t>(y)] << glyph_column);
        std::uint32_t* row_out = &frame[frame_index(left, top + y)];
        for (int x = 0; x < kCellWidthPx; ++x) {
            const bool ink = (bits & (0x8000u >> x)) != 0;
            std::uint32_t& out = row_out[x];
            // Reverse video paints the cell in the text colour and leaves the
            // strokes of the character black; normal text draws only its
            // strokes, so the graphics show around them.
            if (reverse) {
                out = ink ? kDigitalPalette[0] : colour;
            } else if (ink) {
                out = colour;
            }
        }
    }
}

void ScreenRenderer::draw_pointer(const Pointer& pointer, const CellMask* cells,
                                  std::vector<std::uint32_t>& frame) const {
    if (!pointer.visible()) return;
    const PointerShapeBits& shape = pointer.shape();
    const int left = pointer.x() - shape.hot_x;
    const int top = pointer.y() - shape.hot_y;
    for (int dy = 0; dy < kPointerRows; ++dy) {
        for (int dx = 0; dx < kPointerWidthPx; ++dx) {
            const int x = left + dx;
            const int y = top + dy;
            if (x < 0 || x >= kScreenWidth || y < 0 || y >= kScreenHeight) continue;
            // Outside the cells drawn again the frame holds the pointer
            // already.
            if (cells != nullptr && !cells->test(cell_index(x / kCellWidthPx, y / kCellHeightPx)))
                continue;
            // The pointer inverts what is under it, so it shows on any
            // background.
            if (shape.pixel_set(dx, dy)) frame[frame_index(x, y)] ^= kRgbMask;
        }
    }
}

}  // namespace zrk
