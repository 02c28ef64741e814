#include "frontends/screen_dump.h"

#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "frontends/screen_renderer.h"
#include "frontends/text_decode.h"
#include "frontends/unifont.h"

namespace zrk {
namespace {

namespace fs = std::filesystem;

std::string blanks(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// A screen with every kind of cell: row 0 the attributes, row 1 the
// characters that take decoding, row 2 what follows a pair cut by the row end.
class DumpScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        m.ClearText();
        print(0, 0, 0, "Hello");
        print(10, 0, 1, "SECRET");
        print(20, 0, 2, "Wait");
        print(30, 0, 4, "SAVE");
        print(40, 0, 6, "YES");

        print(0, 1, 0, "\x82\x79\x82\x71");  // two full-width letters
        print(6, 1, 0, "\xB1");              // half-width katakana
        print(10, 1, 0, "\x82 ");            // a lead byte without a trail byte
        print(14, 1, 0, "\x82\x41");         // a pair without a character
        print(20, 1, 0, "\x80\x7F\x01");     // bytes that are no character
        print(30, 1, 0, "\x82\xF0");         // a pair whose second half is hidden
        m.WriteCellAttr(31, 1, attribute_for_code(1));
        print(40, 1, 0, "\x87\x40");         // the machine's circled one
        print(79, 1, 0, "\x82\x79");         // lead at the row end, trail on the next row
    }

    void print(int col, int row, int code, std::string_view bytes) {
        m.Locate(col, row);
        m.SetTextAttr(code);
        m.PrintText(bytes);
        m.SetTextAttr(0);
    }

    std::string expected_text() const {
        std::string text = "Hello" + blanks(15) + "Wait" + blanks(6) + "SAVE" + blanks(6) + "YES" +
                           blanks(37) + "\n";
        text += "ＺＲ" + blanks(2) + "ｱ" + blanks(33) + "①" + blanks(38) + "\n";
        text += "y" + blanks(79) + "\n";
        for (int row = 3; row < kTextRows; ++row) text += blanks(80) + "\n";
        return text;
    }

    std::string expected_attr() const {
        std::string row0 = std::string(80, '.');
        row0.replace(10, 6, "------");
        row0.replace(20, 4, "bbbb");
        row0.replace(30, 4, "rrrr");
        row0.replace(40, 3, "RRR");
        std::string row1 = std::string(80, '.');
        row1[31] = '-';
        std::string attr = row0 + "\n" + row1 + "\n";
        for (int row = 2; row < kTextRows; ++row) attr += std::string(80, '.') + "\n";
        return attr;
    }

    Machine m{DriveMap{}, "/tmp"};
};

TEST_F(DumpScreenTest, TextShowsVisibleCellsWithTwoByteCharactersDecoded) {
    EXPECT_EQ(screen_text_utf8(m), expected_text());
    EXPECT_EQ(screen_attr_letters(m), expected_attr());
}

TEST_F(DumpScreenTest, ContainsFindsTextOnOneShownRowOnly) {
    struct Case {
        const char* text;
        bool found;
    };
    const Case cases[] = {
        {"Hello", true},     {"Wait", true},         {"ＺＲ", true}, {"①", true},
        {"SECRET", false},   {"ZR", false},          {"を", false},  {"YES\ny", false},
        {"YES   ", true},    {"Hello     ", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(screen_contains(m, c.text), c.found) << c.text;
    }
}

TEST_F(DumpScreenTest, DumpWritesTextAttributesAndTheRenderedPicture) {
    const fs::path dir = fs::temp_directory_path() / ("zrk_dump_test_" + std::to_string(getpid()));
    fs::create_directories(dir);
    m.FillBox(0, 0, 639, 399, 2);
    m.SetTextAttr(2);
    m.Locate(0, 20);
    m.PrintText("blinking");
    m.SetTextAttr(0);

    std::string error;
    ASSERT_TRUE(write_screen_dump(m, dir.string(), "SCREEN", error)) << error;
    EXPECT_EQ(read_file(dir / "SCREEN.attr").substr(81 * 20, 8), "bbbbbbbb");
    std::string text = expected_text();
    std::size_t row20 = 0;
    for (int row = 0; row < 20; ++row) row20 = text.find('\n', row20) + 1;
    text.replace(row20, 8, "blinking");
    EXPECT_EQ(read_file(dir / "SCREEN.txt"), text);

    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, (dir / "SCREEN.png").c_str()))
        << image.message;
    EXPECT_EQ(image.width, 640u);
    EXPECT_EQ(image.height, 400u);
    image.format = PNG_FORMAT_RGB;
    std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) << image.message;
    // The picture is the renderer's frame with blinking text shown.
    const std::vector<std::uint32_t> frame = ScreenRenderer().render(m, true);
    std::size_t differing = 0;
    for (std::size_t i = 0; i < frame.size(); ++i) {
        const std::uint32_t pixel = (std::uint32_t{rgb[3 * i]} << 16) |
                                    (std::uint32_t{rgb[3 * i + 1]} << 8) | rgb[3 * i + 2];
        if (pixel != frame[i]) ++differing;
    }
    EXPECT_EQ(differing, 0u);
    EXPECT_NE(frame, ScreenRenderer().render(m, false));

    // A directory that is not there is a failure with a reason.
    EXPECT_FALSE(write_screen_dump(m, (dir / "missing").string(), "X", error));
    EXPECT_NE(error.find("missing"), std::string::npos);
    fs::remove_all(dir);
}

TEST(TextDecodeTest, PairsAreGreedyFromTheLeftAndNeverReadTheirTrailByteAgain) {
    // 82 82 is a pair (82 is a trail byte too), so the second 82 does not
    // pair with the A0 after it, which is no character on its own.
    const std::uint8_t codes[] = {0x82, 0x82, 0xA0, 0x82, 0xA0, 0xDF};
    const std::vector<TextCell> cells = decode_text_row(codes);
    ASSERT_EQ(cells.size(), 6u);
    EXPECT_EQ(cells[0].width, 2);
    EXPECT_EQ(cells[1].width, 0);
    EXPECT_EQ(cells[0].code_point, cells[1].code_point);
    EXPECT_EQ(cells[2].code_point, U' ');
    EXPECT_EQ(cells[3].code_point, U'\u3042');  // hiragana a
    EXPECT_EQ(cells[4].width, 0);
    EXPECT_EQ(cells[5].code_point, U'\uFF9F');  // the last half-width katakana
}

// A font of three glyphs whose pixels the checks can name: 'A' with its even
// rows full, 'Z' of full width with the outer four columns of each half set.
UnifontGlyphs test_font() {
    std::string full_width_z = "FF3A:";
    for (int row = 0; row < 16; ++row) full_width_z += "F00F";
    std::istringstream hex("0020:00000000000000000000000000000000\n"
                           "0041:FF00FF00FF00FF00FF00FF00FF00FF00\n" +
                           full_width_z + "\n");
    UnifontGlyphs font;
    font.load_hex(hex);
    return font;
}

class RendererTest : public ::testing::Test {
protected:
    void SetUp() override {
        m.ClearText();
        m.FillBox(0, 0, 639, 399, 1);  // blue graphics under everything
    }

    void cell(int col, int row, int code, std::string_view bytes) {
        m.Locate(col, row);
        m.SetTextAttr(code);
        m.PrintText(bytes);
        m.SetTextAttr(0);
    }

    // The pixel at (x, y) inside text cell (col, row).
    std::uint32_t at(const std::vector<std::uint32_t>& frame, int col, int row, int x,
                     int y) const {
        return frame[frame_index(col * 8 + x, row * 16 + y)];
    }

    static constexpr std::uint32_t kBlue = 0x0000FF, kWhite = 0xFFFFFF, kBlack = 0;
    Machine m{DriveMap{}, "/tmp"};
    UnifontGlyphs font = test_font();
    ScreenRenderer renderer{font};
};

TEST_F(RendererTest, CellsShowByTheirAttributes) {
    cell(0, 5, 0, "A");   // normal
    cell(1, 5, 4, "A");   // reverse
    cell(2, 5, 1, "A");   // hidden
    cell(3, 5, 2, "A");   // blinking
    cell(4, 5, 4, " ");   // reversed blank
    cell(5, 5, 0, "A");
    m.WriteCellAttr(5, 5, attr::kVisible | 0x80);  // green text
    const auto on = renderer.render(m, true);
    const auto off = renderer.render(m, false);

    struct Case {
        const char* what;
        int col, x, y;
        std::uint32_t on, off;
    };
    const Case cases[] = {
        {"normal stroke", 0, 3, 0, kWhite, kWhite},
        {"normal lets graphics through", 0, 3, 1, kBlue, kBlue},
        {"reversed stroke is black", 1, 3, 0, kBlack, kBlack},
        {"reversed background is the text colour", 1, 3, 1, kWhite, kWhite},
        {"hidden shows the graphics", 2, 3, 0, kBlue, kBlue},
        {"blinking stroke", 3, 3, 0, kWhite, kBlue},
        {"reversed blank", 4, 7, 15, kWhite, kWhite},
        {"attribute colour", 5, 0, 0, 0x00FF00, 0x00FF00},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(at(on, c.col, 5, c.x, c.y), c.on) << c.what << ", blink phase on";
        EXPECT_EQ(at(off, c.col, 5, c.x, c.y), c.off) << c.what << ", blink phase off";
    }
}

TEST_F(RendererTest, FullWidthCharacterSpansTwoCellsAndUnknownOnesShowABox) {
    cell(10, 6, 0, "\x82\x79");  // Ｚ, drawn with the test font
    cell(20, 6, 0, "B");         // not in the test font
    const auto frame = renderer.render(m, true);
    EXPECT_EQ(at(frame, 10, 6, 0, 0), kWhite);
    EXPECT_EQ(at(frame, 10, 6, 4, 0), kBlue);
    EXPECT_EQ(at(frame, 11, 6, 3, 0), kBlue);
    EXPECT_EQ(at(frame, 11, 6, 4, 0), kWhite);
    EXPECT_EQ(at(frame, 20, 6, 1, 1), kWhite);
    EXPECT_EQ(at(frame, 20, 6, 3, 7), kBlue);
}

TEST_F(RendererTest, PointerInvertsItsSetPixelsAroundTheHotSpot) {
    std::uint8_t bits[64] = {};
    bits[0] = 0x80;  // row 0, pixel 0
    bits[4] = 0x10;  // row 2, pixel 3: the hot spot
    m.PointerShape(3, 2, bits);
    cell(12, 6, 4, " ");  // white under one pointer position
    m.PointerMoveTo(200, 200);

    EXPECT_EQ(renderer.render(m, true)[frame_index(200, 200)], kBlue);  // not shown yet
    m.PointerShow();
    auto frame = renderer.render(m, true);
    EXPECT_EQ(frame[frame_index(200, 200)], 0xFFFF00u);
    EXPECT_EQ(frame[frame_index(197, 198)], 0xFFFF00u);
    EXPECT_EQ(frame[frame_index(201, 200)], kBlue);
    EXPECT_EQ(frame[frame_index(198, 198)], kBlue);

    m.PointerMoveTo(12 * 8 + 4, 6 * 16 + 4);
    frame = renderer.render(m, true);
    EXPECT_EQ(frame[frame_index(12 * 8 + 4, 6 * 16 + 4)], kBlack);

    // Near the corner the part off the screen is left out.
    m.PointerMoveTo(0, 0);
    frame = renderer.render(m, true);
    EXPECT_EQ(frame[frame_index(0, 0)], 0xFFFF00u);
}

TEST_F(RendererTest, GraphicsSwitchedOffShowBlackUnderTheText) {
    cell(0, 0, 0, "A");
    m.SetGraphicScreen(2, 2, 0, 7);
    const auto frame = renderer.render(m, true);
    EXPECT_EQ(at(frame, 0, 0, 0, 1), kBlack);
    EXPECT_EQ(at(frame, 0, 0, 0, 0), kWhite);
}

TEST(UnifontTest, InstalledFontHasHalfAndFullWidthGlyphs) {
    const UnifontGlyphs& font = UnifontGlyphs::shared();
    ASSERT_FALSE(font.empty()) << font.error();
    ASSERT_NE(font.find(U'A'), nullptr);
    EXPECT_EQ(font.find(U'A')->width_px, 8);
    ASSERT_NE(font.find(U'\uFF71'), nullptr);  // half-width katakana a
    EXPECT_EQ(font.find(U'\uFF71')->width_px, 8);
    ASSERT_NE(font.find(U'\u8D77'), nullptr);  // an ideograph of the start-up message
    EXPECT_EQ(font.find(U'\u8D77')->width_px, 16);
    EXPECT_EQ(font.find(U'\U0001F600'), nullptr);
}

}  // namespace
}  // namespace zrk
