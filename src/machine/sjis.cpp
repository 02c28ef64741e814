/*
 * Turns Shift JIS into UTF-8 in one pass from left to right. Printable ASCII and line ends are
 * copied, half-width katakana are computed, and two-byte characters go through one iconv
 * descriptor kept between calls. Bytes that fit none of these become blanks.
 */
#include "machine/sjis.h"

#include <iconv.h>

#include <cerrno>

namespace zrk {

namespace {

// One two-byte character through iconv; empty when it has no Unicode form.
std::string convert_pair(unsigned char lead, unsigned char trail) {
    // Opened on the first call and kept. If both names are unknown, each pair comes back empty and
    // is shown as blanks.
    static iconv_t cd = iconv_open("UTF-8", "CP932");
    if (cd == reinterpret_cast<iconv_t>(-1)) cd = iconv_open("UTF-8", "SHIFT_JIS");
    if (cd == reinterpret_cast<iconv_t>(-1)) return {};
    char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
    char out[8];
    char* in_ptr = in;
    char* out_ptr = out;
    std::size_t in_left = 2;
    std::size_t out_left = sizeof out;
    // Null buffers reset the descriptor, so an earlier failed pair cannot affect this one.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left) == static_cast<std::size_t>(-1))
        return {};
    return std::string(out, static_cast<std::size_t>(out_ptr - out));
}

// Writes at most three bytes, so cp must stay below 0x10000. Byte 0xB1 gives U+FF71, written as EF
// BD B1.
void append_code_point(std::string& out, unsigned cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

}  // namespace

std::string sjis_to_utf8(std::string_view bytes) {
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        // Line ends and printable ASCII stand for themselves.
        if (b == '\n' || b == '\r' || (b >= 0x20 && b < 0x7F)) {
            out.push_back(static_cast<char>(b));
        } else if (sjis_half_width_katakana(b)) {
            append_code_point(out, 0xFF61u + (b - 0xA1u));
        } else if (sjis_lead_byte(b) && i + 1 < bytes.size() &&
                   sjis_trail_byte(static_cast<unsigned char>(bytes[i + 1]))) {
            const std::string pair = convert_pair(b, static_cast<unsigned char>(bytes[i + 1]));
            out += pair.empty() ? std::string("  ") : pair;
            ++i;
        } else {
            // Only this byte is consumed; after a lead byte without a valid trail, the next byte
            // is judged on its own.
            out.push_back(' ');
        }
    }
    return out;
}

}  // namespace zrk
