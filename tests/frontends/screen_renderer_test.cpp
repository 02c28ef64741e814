// The renderer reads the planes a byte at a time and the glyphs a row at a
// time; every pixel must still be the colour the machine says a person sees.
#include "frontends/screen_renderer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <random>
#include <string>

#include "frontends/screen_redraw.h"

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

// A frame brought up to date cell by cell must equal a whole new render at
// every step, and every pixel that changed must lie in a box the redraw
// reports, since a window sends only those boxes to its display. It is
// brought up to date on its own, comparing everything, and as the window
// does it, after a ScreenWatch's look, comparing only what the look found
// changed.
class ScreenRedrawSteps : public ::testing::TestWithParam<bool> {};

TEST_P(ScreenRedrawSteps, AFrameDrawnAgainOnlyWhereItChangedEqualsAWholeRender) {
    const bool after_a_look = GetParam();
    Machine machine(DriveMap{}, "/tmp");
    auto print = [&machine](int col, int row, int code, const std::string& text) {
        machine.Locate(col, row);
        machine.SetTextAttr(code);
        machine.PrintText(text);
        machine.SetTextAttr(0);
    };
    struct Step {
        const char* what;
        std::function<void()> change;
        bool blink_phase_on;
        int most_cells_redrawn;  // -1: any number
        // Since the step before: long enough for the watch to compare a shown
        // second page again, unless shorter.
        std::chrono::milliseconds later = 2 * ScreenWatch::kSecondPageInterval;
    };
    const std::vector<Step> steps = {
        {"a dialog",
         [&] {
             machine.graphics().fill_box(0, 0, kScreenWidth - 1, kScreenHeight - 1, 1);
             machine.graphics().draw_box(80, 96, 560, 304, 7);
             print(12, 7, 0, "FILE NAME");
             print(24, 7, 4, "SONG    ");                   // the reversed field
             print(32, 7, 6, " ");                          // its blinking cursor
             print(12, 9, 0, "\x82\x79\x82\x71 \x82\x41");  // full-width pairs
             print(12, 11, 2, "blinking");
             machine.PointerMoveTo(203, 117);  // over three by three cells
             machine.PointerShow();
         },
         true, -1},
        {"one cell", [&] { print(40, 12, 0, "Q"); }, true, 1},
        {"the same cell again", [&] { print(40, 12, 0, "R"); }, true, 1},
        {"an attribute", [&] { machine.text().set_attr(13, 7, attribute_for_code(4)); }, true, 1},
        {"half a pair overwritten", [&] { print(13, 9, 0, "A"); }, true, 2},
        {"the blink off", [] {}, false, 9},
        {"the blink on", [] {}, true, 9},
        {"a few pixels",
         [&] {
             machine.graphics().set_pixel(0, 0, 6);
             machine.graphics().set_pixel(639, 399, 2);
         },
         false, 2 + 9},
        {"a line over text", [&] { machine.graphics().draw_line(0, 120, 639, 140, 4); }, false, -1},
        {"the pointer moved", [&] { machine.PointerMoveTo(636, 396); }, false, 9 + 1},
        {"the pointer hidden", [&] { machine.PointerHide(); }, false, 1},
        {"a plane masked", [&] { machine.graphics().set_screen(1, 0, 0, 0x05); }, false, -1},
        {"the second page shown", [&] { machine.graphics().set_screen(1, 0, 0, 0x17); }, true, -1},
        // The watch compares the second page on its own schedule; the redraw
        // must not take a look in between for one that found it unchanged.
        {"the second page drawn on with text, between the watch's comparisons",
         [&] {
             machine.graphics().set_screen(1, 0, 1, 0x17);
             machine.graphics().set_pixel(320, 200, 5);
             print(0, 0, 0, "P");
         },
         true, 2, std::chrono::milliseconds{100}},
        {"the graphics off", [&] { machine.graphics().set_screen(1, 1, 0, 0x07); }, true, -1},
        {"nothing", [] {}, true, 0},
        {"everything",
         [&] {
             machine.graphics().set_screen(1, 0, 0, 0x07);
             machine.graphics().fill_box(0, 0, kScreenWidth - 1, kScreenHeight - 1, 3);
             for (int row = 0; row < kTextRows; ++row) print(0, row, 4, std::string(80, '#'));
             machine.PointerShow();
         },
         true, -1},
    };
    const ScreenRenderer renderer;
    ScreenRedraw redraw(renderer);
    ScreenWatch watch;
    PacingClock::time_point now{};
    std::vector<std::uint32_t> before(static_cast<std::size_t>(kScreenWidth) * kScreenHeight);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        now += step.later;
        const std::vector<PixelRect> boxes =
            after_a_look ? redraw.update(machine, step.blink_phase_on, watch.look(machine, now))
                         : redraw.update(machine, step.blink_phase_on);
        const std::vector<std::uint32_t> whole = renderer.render(machine, step.blink_phase_on);
        ASSERT_EQ(redraw.frame().size(), whole.size());
        std::vector<bool> in_box(whole.size(), false);
        int cells = 0;
        for (const PixelRect& box : boxes) {
            cells += box.width / kCellWidthPx * (box.height / kCellHeightPx);
            for (int y = box.top; y < box.top + box.height; ++y) {
                for (int x = box.left; x < box.left + box.width; ++x)
                    in_box[frame_index(x, y)] = true;
            }
        }
        int wrong = 0;
        int outside = 0;
        for (std::size_t i = 0; i < whole.size(); ++i) {
            wrong += redraw.frame()[i] != whole[i];
            outside += !in_box[i] && whole[i] != before[i];
        }
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(outside, 0);
        if (step.most_cells_redrawn >= 0) {
            EXPECT_LE(cells, step.most_cells_redrawn);
        }
        before = whole;
    }
}

INSTANTIATE_TEST_SUITE_P(ScreenRedraw, ScreenRedrawSteps, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "AfterAWatchsLook" : "ComparingEverything";
                         });

}  // namespace
}  // namespace zrk
