#include "frontends/unifont.h"

#include <fstream>
#include <string_view>

namespace zrk {

namespace {

inline constexpr std::size_t kPlaneCodePoints = 0x10000;

// The value of one hex digit, or -1.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The value of a run of hex digits, or -1 when one is not a digit.
long hex_value(std::string_view digits) {
    long value = 0;
    for (const char c : digits) {
        const int d = hex_digit(c);
        if (d < 0) return -1;
        value = value * 16 + d;
    }
    return value;
}

}  // namespace

UnifontGlyphs::UnifontGlyphs() : glyphs_(kPlaneCodePoints) {}

const UnifontGlyphs& UnifontGlyphs::shared() {
    static const UnifontGlyphs table = [] {
        UnifontGlyphs glyphs;
        glyphs.load_directory(ZRK_UNIFONT_DIR);
        return glyphs;
    }();
    return table;
}

int UnifontGlyphs::load_hex(std::istream& in) {
    int read = 0;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const auto colon = line.find(':');
        if (colon == std::string::npos || colon == 0 || colon > 6) continue;
        const long code = hex_value(std::string_view(line).substr(0, colon));
        const std::string_view bits = std::string_view(line).substr(colon + 1);
        if (code < 0 || static_cast<std::size_t>(code) >= kPlaneCodePoints) continue;
        const int digits_per_row = bits.size() == 32 ? 2 : bits.size() == 64 ? 4 : 0;
        if (digits_per_row == 0) continue;

        Glyph glyph;
        glyph.width_px = digits_per_row * 4;
        bool valid = true;
        for (int row = 0; row < kGlyphHeight && valid; ++row) {
            const long value = hex_value(bits.substr(static_cast<std::size_t>(row * digits_per_row),
                                                     static_cast<std::size_t>(digits_per_row)));
            valid = value >= 0;
            // Narrow rows move up to the top byte so that bit 15 is always
            // the leftmost pixel.
            const long aligned = digits_per_row == 2 ? value << 8 : value;
            glyph.rows[static_cast<std::size_t>(row)] = static_cast<std::uint16_t>(aligned);
        }
        if (!valid) continue;
        Glyph& slot = glyphs_[static_cast<std::size_t>(code)];
        if (slot.width_px == 0) ++glyph_count_;
        slot = glyph;
        ++read;
    }
    return read;
}

bool UnifontGlyphs::load_directory(const std::string& dir) {
    // The Japanese file draws the ideographs in the forms of the machine's
    // own character set; the plain one is the fallback.
    for (const char* file : {"unifont_jp.hex", "unifont.hex"}) {
        std::ifstream in(dir + "/" + file);
        if (!in) continue;
        if (load_hex(in) > 0) {
            error_.clear();
            return true;
        }
    }
    error_ = "no unifont .hex file with glyphs in " + dir;
    return false;
}

const Glyph* UnifontGlyphs::find(char32_t code_point) const {
    if (code_point >= kPlaneCodePoints) return nullptr;
    const Glyph& glyph = glyphs_[code_point];
    return glyph.width_px == 0 ? nullptr : &glyph;
}

}  // namespace zrk
