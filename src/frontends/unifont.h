// Glyphs of the text screen from the unifont bitmap font: 8x16 glyphs for
// half-width characters, 16x16 for full-width ones, read from the font's
// ".hex" file (one "CODE:BITS" line a glyph, 32 hex digits for 8 pixels wide
// and 64 for 16).
#pragma once

#include <array>
#include <cstdint>
#include <istream>
#include <string>
#include <vector>

namespace zrk {

inline constexpr int kGlyphHeight = 16;

struct Glyph {
    int width_px = 0;  // 8 or 16; 0 when the font has no glyph for the code
    // One row a line, the leftmost pixel in bit 15 for both widths.
    std::array<std::uint16_t, kGlyphHeight> rows{};

    bool pixel(int x, int y) const {
        if (x < 0 || x >= width_px || y < 0 || y >= kGlyphHeight) return false;
        return ((rows[static_cast<std::size_t>(y)] >> (15 - x)) & 1) != 0;
    }
};

// The glyphs of the Basic Multilingual Plane, which holds every character the
// text screen can show.
class UnifontGlyphs {
public:
    UnifontGlyphs();

    // The table for the frontends: loaded on first use from the font
    // directory, preferring the Japanese glyph forms. When no font file can
    // be read the table is empty and `error()` says why.
    static const UnifontGlyphs& shared();

    // Reads ".hex" lines; lines that are no glyph of the plane are skipped.
    // Returns the number of glyphs read.
    int load_hex(std::istream& in);
    // Reads the first of the font files in the directory that opens.
    bool load_directory(const std::string& dir);

    // The glyph of a code point, or nullptr when the font has none.
    const Glyph* find(char32_t code_point) const;
    bool empty() const { return glyph_count_ == 0; }
    const std::string& error() const { return error_; }

private:
    std::vector<Glyph> glyphs_;  // indexed by code point
    int glyph_count_ = 0;
    std::string error_;
};

}  // namespace zrk
