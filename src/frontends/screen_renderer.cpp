#include "frontends/screen_renderer.h"

#include "frontends/text_decode.h"

namespace zrk {

namespace {

inline constexpr std::uint32_t kRgbMask = 0xFFFFFF;
inline constexpr int kPointerWidthPx = 16;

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
    draw_pointer(machine.pointer(), frame);
}

void ScreenRenderer::draw_graphics(const Graphics& graphics,
                                   std::vector<std::uint32_t>& frame) const {
    for (int y = 0; y < kScreenHeight; ++y) {
        for (int x = 0; x < kScreenWidth; ++x) {
            frame[frame_index(x, y)] =
                kDigitalPalette[static_cast<std::size_t>(graphics.visible_pixel(x, y))];
        }
    }
}

void ScreenRenderer::draw_text(const TextScreen& text, bool blink_phase_on,
                               std::vector<std::uint32_t>& frame) const {
    for (int row = 0; row < kTextRows; ++row) {
        const auto codes = text_row_codes(text, row);
        const auto attributes = text_row_attributes(text, row);
        const std::vector<TextCell> cells = decode_text_row(codes);
        for (int col = 0; col < kTextColumns; ++col) {
            const std::uint8_t attribute = attributes[static_cast<std::size_t>(col)];
            if (!attr::visible(attribute)) continue;
            if (attr::blink(attribute) && !blink_phase_on) continue;
            // Each half of a full-width character is drawn with its own
            // cell's attribute, as the display does it cell by cell.
            const TextCell& cell = cells[static_cast<std::size_t>(col)];
            const int cells_wide = cell.width == 1 ? 1 : 2;
            const int glyph_column = cell.width == 0 ? kCellWidthPx : 0;
            draw_cell(col, row, attribute, cell.code_point, glyph_column, cells_wide, frame);
        }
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
    const int left = col * kCellWidthPx;
    const int top = row * kCellHeightPx;
    for (int y = 0; y < kCellHeightPx; ++y) {
        for (int x = 0; x < kCellWidthPx; ++x) {
            const bool ink = glyph != nullptr && glyph->pixel(glyph_column + x, y);
            std::uint32_t& out = frame[frame_index(left + x, top + y)];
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

void ScreenRenderer::draw_pointer(const Pointer& pointer, std::vector<std::uint32_t>& frame) const {
    if (!pointer.visible()) return;
    const PointerShapeBits& shape = pointer.shape();
    const int left = pointer.x() - shape.hot_x;
    const int top = pointer.y() - shape.hot_y;
    for (int dy = 0; dy < kPointerRows; ++dy) {
        for (int dx = 0; dx < kPointerWidthPx; ++dx) {
            const int x = left + dx;
            const int y = top + dy;
            if (x < 0 || x >= kScreenWidth || y < 0 || y >= kScreenHeight) continue;
            // The pointer inverts what is under it, so it shows on any
            // background.
            if (shape.pixel_set(dx, dy)) frame[frame_index(x, y)] ^= kRgbMask;
        }
    }
}

}  // namespace zrk
