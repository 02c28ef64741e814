/*
 * Draws a framed title into a private emulated memory and returns the bytes of its display planes
 * as one flat buffer. Each title character is looked up in a small bitmap font, and its set pixels
 * are painted as enlarged squares through the graphics layer. Only after all drawing is done are
 * the planes copied out of memory, one after another.
 */
#include "app/start_picture.h"

#include <array>
#include <string_view>

#include "machine/graphics.h"
#include "machine/memory.h"

namespace zrk {

namespace {

struct Glyph {
    char c;
    // Each row must hold at least five characters, since the drawing loop indexes columns 0 to 4
    // unchecked.
    std::array<std::string_view, 7> rows;
};

// A 5x7 face for the letters of the title.
constexpr std::array<Glyph, 14> kFont{{
    {'Z', {"#####", "    #", "   # ", "  #  ", " #   ", "#    ", "#####"}},
    {'R', {"#### ", "#   #", "#   #", "#### ", "# #  ", "#  # ", "#   #"}},
    {'K', {"#   #", "#  # ", "# #  ", "##   ", "# #  ", "#  # ", "#   #"}},
    {'F', {"#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#    "}},
    {'I', {"#####", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", "#####"}},
    {'L', {"#    ", "#    ", "#    ", "#    ", "#    ", "#    ", "#####"}},
    {'E', {"#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#####"}},
    {'C', {" ####", "#    ", "#    ", "#    ", "#    ", "#    ", " ####"}},
    {'O', {" ### ", "#   #", "#   #", "#   #", "#   #", "#   #", " ### "}},
    {'M', {"#   #", "## ##", "# # #", "#   #", "#   #", "#   #", "#   #"}},
    {'P', {"#### ", "#   #", "#   #", "#### ", "#    ", "#    ", "#    "}},
    {'A', {" ### ", "#   #", "#   #", "#####", "#   #", "#   #", "#   #"}},
    {'N', {"#   #", "##  #", "# # #", "#  ##", "#   #", "#   #", "#   #"}},
    {' ', {"     ", "     ", "     ", "     ", "     ", "     ", "     "}},
}};

// Scans the font in order and returns a pointer into the static table, so the caller owns nothing;
// a character without a glyph gives null.
const Glyph* glyph_for(char c) {
    for (const Glyph& g : kFont) {
        if (g.c == c) return &g;
    }
    return nullptr;
}

// The strip that survives the start-up erase is y 50-75 after a roll of -54
// rows, so the picture draws its title 54 rows lower.
constexpr int kRollRows = 54;
constexpr int kStripTop = 50;
constexpr int kStripBottom = 75;

}  // namespace

std::vector<std::uint8_t> build_start_picture() {
    Memory memory;
    Graphics graphics(memory);
    // 50 + 54 = 104, so the frame's top edge at row 105 lands on row 51 after the roll.
    const int top = kStripTop + kRollRows;
    // A frame around the strip, staff-like rules, then the title twice the
    // size of the face.
    graphics.draw_box(2, top + 1, 313, top + kStripBottom - kStripTop - 1, 5);
    constexpr std::string_view kTitle = "ZRK FILE COMPANION";
    constexpr int kScale = 2;
    int x = 12;
    const int y = top + 6;
    for (const char c : kTitle) {
        if (const Glyph* g = glyph_for(c)) {
            for (int row = 0; row < 7; ++row) {
                for (int col = 0; col < 5; ++col) {
                    if (g->rows[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)] ==
                        '#') {
                        // Both corners belong to the square, hence the - 1: column 1 of the first
                        // letter covers x 14 to 15.
                        graphics.fill_box(x + col * kScale, y + row * kScale,
                                          x + col * kScale + kScale - 1,
                                          y + row * kScale + kScale - 1, 7);
                    }
                }
            }
        }
        // Advances even when no glyph was found, leaving a gap. At 16 pixels a character, the 18th
        // starts at 284 and ends at 293, inside the frame's right edge at 313.
        x += 6 * kScale + 4;
    }
    std::vector<std::uint8_t> planes;
    planes.reserve(kPlaneCount * kPlaneSpanBytes);
    // The order of the segments fixes the order of the planes in the result.
    for (const std::uint16_t segment : kPlaneSegments) {
        const std::uint32_t start = linear_address(segment, 0);
        for (std::uint32_t i = 0; i < kPlaneSpanBytes; ++i)
            planes.push_back(memory.read_u8(start + i));
    }
    return planes;
}

}  // namespace zrk
