// The renderer reads the planes a byte at a time and the glyphs a row at a
// time; every pixel must still be the colour the machine says a person sees.
#include "frontends/screen_renderer.h"

#include <gtest/gtest.h>

#include <random>

namespace zrk {
namespace {

TEST(ScreenRenderer, EveryPixelOfTheGraphicsIsTheVisibleColourOfTheMachine) {
    Machine machine(DriveMap{}, "/tmp");
    std::mt19937 random(7);
    // Random bytes in both pages of all three planes.
    for (int page = 0; page < 2; ++page) {
        machine.graphics().set_screen(1, 0, page, 0x17);
        for (int i = 0; i < 4000; ++i) {
            machine.graphics().set_pixel(static_cast<int>(random() % kScreenWidth),
                                         static_cast<int>(random() % kScreenHeight),
                                         static_cast<int>(random() % 8));
        }
    }
    const ScreenRenderer renderer;
    struct Setting {
        int screen_switch;
        int display;  // bit 4 the page shown, bits 0-2 the planes
    };
    for (const Setting setting : {Setting{0, 0x07}, Setting{0, 0x17}, Setting{0, 0x05},
                                  Setting{0, 0x12}, Setting{1, 0x07}}) {
        machine.graphics().set_screen(1, setting.screen_switch, 0, setting.display);
        const std::vector<std::uint32_t> frame = renderer.render(machine, true);
        int wrong = 0;
        for (int y = 0; y < kScreenHeight; ++y) {
            for (int x = 0; x < kScreenWidth; ++x) {
                const auto want = kDigitalPalette[static_cast<std::size_t>(
                    machine.graphics().visible_pixel(x, y))];
                wrong += frame[frame_index(x, y)] != want;
            }
        }
        EXPECT_EQ(wrong, 0) << "switch " << setting.screen_switch << ", display "
                            << setting.display;
    }
}

TEST(ScreenRenderer, TextCellsDrawTheirGlyphRowsOverTheGraphics) {
    Machine machine(DriveMap{}, "/tmp");
    machine.graphics().fill_box(0, 0, kScreenWidth - 1, kScreenHeight - 1,
                                1);  // blue behind everything
    machine.Locate(3, 2);
    machine.PrintText("A");
    machine.Locate(5, 2);
    machine.SetTextAttr(4);  // reverse
    machine.PrintText("A ");
    machine.SetTextAttr(0);
    const UnifontGlyphs& font = UnifontGlyphs::shared();
    const Glyph* a = font.find(U'A');
    ASSERT_NE(a, nullptr);
    const std::vector<std::uint32_t> frame = ScreenRenderer().render(machine, true);
    const std::uint32_t white = kDigitalPalette[7];
    const std::uint32_t blue = kDigitalPalette[1];
    for (int y = 0; y < kCellHeightPx; ++y) {
        for (int x = 0; x < kCellWidthPx; ++x) {
            const bool ink = a->pixel(x, y);
            const int top = 2 * kCellHeightPx + y;
            // Normal: strokes white, the graphics around them.
            EXPECT_EQ(frame[frame_index(3 * kCellWidthPx + x, top)], ink ? white : blue)
                << x << "," << y;
            // Reverse: the cell white, the strokes black; a reversed blank is all white.
            EXPECT_EQ(frame[frame_index(5 * kCellWidthPx + x, top)],
                      ink ? kDigitalPalette[0] : white);
            EXPECT_EQ(frame[frame_index(6 * kCellWidthPx + x, top)], white);
            // A blank in normal video leaves the graphics.
            EXPECT_EQ(frame[frame_index(4 * kCellWidthPx + x, top)], blue);
        }
    }
}

}  // namespace
}  // namespace zrk
