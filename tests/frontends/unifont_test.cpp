#include "frontends/unifont.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>

namespace zrk {
namespace {

UnifontGlyphs font_of(const std::string& hex) {
    std::istringstream in(hex);
    UnifontGlyphs font;
    font.load_hex(in);
    return font;
}

// The rows of a glyph line's bits as the table should give them.
std::uint16_t row_of(const Glyph& glyph, int row) {
    return glyph.rows[static_cast<std::size_t>(row)];
}

TEST(UnifontGlyphs, DecodesLinesOnDemandAsTheFileGivesThem) {
    std::string wide = "3042:";
    for (int row = 0; row < 16; ++row) wide += row % 2 == 0 ? "8001" : "7FFE";
    const UnifontGlyphs font = font_of(
        "0041:00000000000000000000000000000000\n"    // replaced by the later line
        "0042:0102030405060708090A0B0C0D0E0F10\r\n"  // CRLF line
        "0043:00000000000000000000000000000G00\n"    // not a hex digit
        "not a glyph line\n"
        "10000:00000000000000000000000000000000\n"  // beyond the plane
        "0044:000000000000000000000000000000\n"     // too short
        "0041:FF00FF00FF00FF00FF00FF00FF00FF00\n" +
        wide);  // the last line has no newline
    ASSERT_FALSE(font.empty());

    const Glyph* a = font.find(U'A');
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->width_px, 8);
    EXPECT_EQ(row_of(*a, 0), 0xFF00);
    EXPECT_EQ(row_of(*a, 1), 0);  // even rows full, "FF" in the top byte
    EXPECT_EQ(row_of(*a, 14), 0xFF00);

    const Glyph* b = font.find(U'B');
    ASSERT_NE(b, nullptr);
    for (int row = 0; row < 16; ++row) EXPECT_EQ(row_of(*b, row), (row + 1) << 8) << row;

    EXPECT_EQ(font.find(U'C'), nullptr);
    EXPECT_EQ(font.find(U'D'), nullptr);
    EXPECT_EQ(font.find(U'E'), nullptr);
    EXPECT_EQ(font.find(U'\U00010000'), nullptr);

    const Glyph* hiragana = font.find(U'\u3042');
    ASSERT_NE(hiragana, nullptr);
    EXPECT_EQ(hiragana->width_px, 16);
    EXPECT_EQ(row_of(*hiragana, 0), 0x8001);
    EXPECT_EQ(row_of(*hiragana, 15), 0x7FFE);
    EXPECT_TRUE(hiragana->pixel(0, 0));
    EXPECT_FALSE(hiragana->pixel(1, 0));
    // A second look gives the same glyph, not a new one.
    EXPECT_EQ(font.find(U'\u3042'), hiragana);
}

TEST(UnifontGlyphs, AMovedTableStillFindsItsGlyphs) {
    // Text short enough to live inside the string object itself, where a
    // view into the old object would be left pointing at freed space.
    UnifontGlyphs first = font_of("41:FF00FF00FF00FF00FF00FF00FF00FF00");
    UnifontGlyphs second = std::move(first);
    const Glyph* a = second.find(U'A');
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(row_of(*a, 14), 0xFF00);
    EXPECT_EQ(row_of(*a, 15), 0);
    EXPECT_TRUE(first.empty());
    EXPECT_EQ(first.find(U'A'), nullptr);
}

TEST(UnifontGlyphs, TheSystemFontHasTheScreensCharacters) {
    const UnifontGlyphs& font = UnifontGlyphs::shared();
    ASSERT_FALSE(font.empty()) << font.error();
    for (const char32_t code : {U' ', U'A', U'z', U'\u3042', U'\u30A2', U'\uFF71', U'\u4E00'}) {
        const Glyph* glyph = font.find(code);
        ASSERT_NE(glyph, nullptr) << static_cast<unsigned>(code);
        EXPECT_TRUE(glyph->width_px == 8 || glyph->width_px == 16);
    }
    EXPECT_EQ(font.find(U'A')->width_px, 8);
    EXPECT_EQ(font.find(U'\u4E00')->width_px, 16);
}

}  // namespace
}  // namespace zrk
