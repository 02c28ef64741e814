// Glyphs of the text screen from the unifont bitmap font: 8x16 glyphs for
// half-width characters, 16x16 for full-width ones, read from the font's
// ".hex" file (one "CODE:BITS" line a glyph, 32 hex digits for 8 pixels wide
// and 64 for 16).
//
// The font file is 3.8 MB of text, and a screen shows a few dozen different
// characters, so the table does not decode the file when it is loaded: it maps
// the file, notes in one pass where each code point's line starts, and turns a
// line into pixels the first time that character is asked for.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <istream>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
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
    ~UnifontGlyphs();
    UnifontGlyphs(UnifontGlyphs&& other) noexcept;
    UnifontGlyphs& operator=(UnifontGlyphs&& other) noexcept;
    UnifontGlyphs(const UnifontGlyphs&) = delete;
    UnifontGlyphs& operator=(const UnifontGlyphs&) = delete;

    // The table for the frontends: loaded on first use from the font
    // directory, preferring the Japanese glyph forms. When no font file can
    // be read the table is empty and `error()` says why.
    static const UnifontGlyphs& shared();

    // Reads ".hex" lines; lines that are no glyph of the plane are skipped,
    // and of two lines for one code point the later one counts. Returns the
    // number of glyph lines taken. The text is kept and decoded on demand.
    int load_hex(std::istream& in);
    // Maps the first of the font files in the directory that opens and
    // holds glyphs.
    bool load_directory(const std::string& dir);

    // The glyph of a code point, or nullptr when the font has none (or its
    // line holds a character that is no hex digit). Safe to call from
    // several threads; the pointer stays valid as long as the table.
    const Glyph* find(char32_t code_point) const;
    bool empty() const { return glyph_count_ == 0; }
    const std::string& error() const { return error_; }

private:
    // Replaces the text the table indexes and indexes it; returns the
    // number of glyph lines taken.
    int index_text(std::string_view text);
    void release_text();

    std::string owned_text_;        // the text read by load_hex
    const char* mapped_ = nullptr;  // or the font file, mapped
    std::size_t mapped_size_ = 0;
    std::string_view text_;  // whichever of the two is in use
    // Where the line of each code point starts in text_, plus one; 0 where
    // the font has none.
    std::vector<std::uint32_t> line_of_code_;
    int glyph_count_ = 0;
    std::string error_;

    // The glyphs decoded so far, in pages of 256 code points made on first
    // use, so that the pointers handed out stay put.
    struct Page {
        std::array<Glyph, 256> glyphs{};
        std::array<bool, 256> decoded{};
    };
    mutable std::array<std::unique_ptr<Page>, 256> pages_;
    mutable std::unique_ptr<std::mutex> decode_lock_;
};

}  // namespace zrk
