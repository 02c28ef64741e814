#include "frontends/text_decode.h"

#include <iconv.h>

#include "machine/sjis.h"

namespace zrk {

namespace {

inline constexpr char32_t kNoCharacter = 0;
inline constexpr char32_t kHalfWidthKatakanaFirst = 0xFF61;  // the character of byte A1
inline constexpr std::uint8_t kFirstKatakanaByte = 0xA1;

constexpr std::size_t pair_index(std::uint8_t lead, std::uint8_t trail) {
    return static_cast<std::size_t>(word_from_bytes(trail, lead));
}

bool private_use(char32_t code_point) {
    return code_point >= 0xE000 && code_point <= 0xF8FF;
}

// The code points of every two-byte character, converted once through iconv:
// the screen is decoded on every frame, and one conversion a pair is cheap
// only when it is done once. The vendor table comes first, since it holds the
// machine's own extensions (circled figures, the extra symbols); the plain
// standard table is the fallback.
class PairTable {
public:
    PairTable() : code_points_(0x10000, kNoCharacter) {
        iconv_t cd = iconv_open("UTF-32LE", "CP932");
        if (cd == reinterpret_cast<iconv_t>(-1)) cd = iconv_open("UTF-32LE", "SHIFT_JIS");
        if (cd == reinterpret_cast<iconv_t>(-1)) return;
        for (int lead = 0x81; lead <= 0xFC; ++lead) {
            if (!sjis_lead_byte(static_cast<unsigned char>(lead))) continue;
            for (int trail = 0x40; trail <= 0xFC; ++trail) {
                if (!sjis_trail_byte(static_cast<unsigned char>(trail))) continue;
                const char32_t cp =
                    convert(cd, static_cast<std::uint8_t>(lead), static_cast<std::uint8_t>(trail));
                // Private-use code points are the machine's user-defined
                // characters, which have no agreed glyph or text.
                if (!private_use(cp)) {
                    code_points_[pair_index(static_cast<std::uint8_t>(lead),
                                            static_cast<std::uint8_t>(trail))] = cp;
                }
            }
        }
        iconv_close(cd);
    }

    char32_t find(std::uint8_t lead, std::uint8_t trail) const {
        return code_points_[pair_index(lead, trail)];
    }

private:
    static char32_t convert(iconv_t cd, std::uint8_t lead, std::uint8_t trail) {
        char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
        unsigned char out[8] = {};
        char* in_ptr = in;
        char* out_ptr = reinterpret_cast<char*>(out);
        std::size_t in_left = sizeof in;
        std::size_t out_left = sizeof out;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        if (iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left) == static_cast<std::size_t>(-1)) {
            return kNoCharacter;
        }
        // Exactly one character must come out of the pair.
        if (in_left != 0 || sizeof out - out_left != 4) return kNoCharacter;
        return static_cast<char32_t>(out[0] | (out[1] << 8) | (out[2] << 16) | (out[3] << 24));
    }

    std::vector<char32_t> code_points_;
};

const PairTable& pair_table() {
    static const PairTable table;
    return table;
}

}  // namespace

std::vector<TextCell> decode_text_row(std::span<const std::uint8_t> codes) {
    std::vector<TextCell> cells(codes.size());
    for (std::size_t i = 0; i < codes.size(); ++i) {
        const std::uint8_t b = codes[i];
        if (b >= 0x20 && b <= 0x7E) {
            cells[i].code_point = b;
        } else if (sjis_half_width_katakana(b)) {
            cells[i].code_point = kHalfWidthKatakanaFirst + (b - kFirstKatakanaByte);
        } else if (sjis_lead_byte(b) && i + 1 < codes.size() && sjis_trail_byte(codes[i + 1])) {
            const char32_t cp = pair_table().find(b, codes[i + 1]);
            // A pair without a character shows as two blanks, and its second
            // byte is not read again as the start of another character.
            if (cp != kNoCharacter) {
                cells[i] = TextCell{cp, 2};
                cells[i + 1] = TextCell{cp, 0};
            }
            ++i;
        }
    }
    return cells;
}

std::string text_row_utf8(std::span<const std::uint8_t> codes,
                          std::span<const std::uint8_t> attributes) {
    const std::vector<TextCell> cells = decode_text_row(codes);
    auto shown = [&](std::size_t i) {
        return i < attributes.size() && attr::visible(attributes[i]);
    };
    std::string out;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const TextCell& cell = cells[i];
        if (cell.width == 2) {
            if (shown(i) && shown(i + 1)) {
                append_utf8(out, cell.code_point);
            } else {
                out += "  ";
            }
            ++i;
        } else {
            append_utf8(out, shown(i) ? cell.code_point : U' ');
        }
    }
    return out;
}

std::array<std::uint8_t, kTextColumns> text_row_codes(const TextScreen& text, int row) {
    std::array<std::uint8_t, kTextColumns> codes{};
    for (int col = 0; col < kTextColumns; ++col) {
        codes[static_cast<std::size_t>(col)] = text.char_at(col, row);
    }
    return codes;
}

std::array<std::uint8_t, kTextColumns> text_row_attributes(const TextScreen& text, int row) {
    std::array<std::uint8_t, kTextColumns> attributes{};
    for (int col = 0; col < kTextColumns; ++col) {
        attributes[static_cast<std::size_t>(col)] = text.attr_at(col, row);
    }
    return attributes;
}

void append_utf8(std::string& out, char32_t code_point) {
    const auto cp = static_cast<std::uint32_t>(code_point);
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

}  // namespace zrk
