/*
 * Checks the drawing primitives from two sides: through the pixel reads of Graphics and through
 * the raw plane bytes in the Memory it was built on. The tests draw on a black screen and compare
 * the result with pixels worked out by hand or by formula. Tiled painting is also run beside a
 * slow pixel-by-pixel fill on a second machine, and the bytes of both pages must agree. set_screen
 * picks the page drawn on and, separately, the page and planes shown, so the page tests call it
 * before they draw or look.
 */
#include "machine/graphics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <random>
#include <set>
#include <span>
#include <utility>
#include <vector>

namespace zrk {
namespace {

using PixelSet = std::set<std::pair<int, int>>;

// Every pixel of a page that is not black.
PixelSet lit_pixels(const Graphics& g, int page = 0) {
    PixelSet lit;
    for (int y = 0; y < kScreenHeight; ++y) {
        for (int x = 0; x < kScreenWidth; ++x) {
            if (g.pixel(page, x, y) != 0) lit.emplace(x, y);
        }
    }
    return lit;
}

// One block read covers the three planes because their segments lie back to back: A800h to B000h
// is 800h paragraphs, or 32768 bytes. The bytes past the last screen row are included.
std::vector<std::uint8_t> page0_planes(const Memory& memory) {
    std::vector<std::uint8_t> bytes(kPlaneCount * kPlaneSpanBytes);
    memory.read_block(linear_address(kPlaneSegments[0], 0), bytes.data(), bytes.size());
    return bytes;
}

class GraphicsTest : public ::testing::Test {
protected:
    // Declared before g, since members are built in this order and Graphics needs the memory at
    // construction. googletest makes a new fixture for each test, so no picture carries over.
    Memory memory;
    Graphics g{memory};
};

TEST_F(GraphicsTest, PixelColoursLiveInTheThreePlanesOfMachineMemory) {
    g.set_pixel(9, 2, 5);  // blue + green
    // Pixel 9 is in byte 9 / 8 = 1 of its row, at bit 7 - 9 % 8 = 6, hence the mask 0x40. Colour 5
    // is binary 101: bits 0 and 2 go to the planes at A800 and B800, while bit 1 leaves B000
    // clear.
    const std::uint16_t offset = 2 * kPlaneRowBytes + 1;
    EXPECT_EQ(memory.read_u8(SegOff{0xA800, offset}), 0x40);
    EXPECT_EQ(memory.read_u8(SegOff{0xB000, offset}), 0x00);
    EXPECT_EQ(memory.read_u8(SegOff{0xB800, offset}), 0x40);
    EXPECT_EQ(g.pixel(0, 9, 2), 5);
    EXPECT_EQ(g.pixel(0, 8, 2), 0);
    EXPECT_EQ(g.pixel(0, -1, 2), 0);
    EXPECT_EQ(g.pixel(0, 9, kScreenHeight), 0);
}

struct LineCase {
    const char* name;
    int x1, y1, x2, y2;
    PixelSet expected;
};

TEST_F(GraphicsTest, LinesIncludeBothEndPointsAndReversedLinesCoverTheSamePixels) {
    // The shallow case has a tie: halfway along, at x = 2, the exact y is 0.5 and the pixel must
    // be (2, 1) from either end. Rounding that depends on the drawing direction would pass one way
    // and fail the other.
    const std::vector<LineCase> cases = {
        {"single point", 4, 4, 4, 4, {{4, 4}}},
        {"horizontal", 2, 3, 6, 3, {{2, 3}, {3, 3}, {4, 3}, {5, 3}, {6, 3}}},
        {"vertical", 7, 1, 7, 3, {{7, 1}, {7, 2}, {7, 3}}},
        {"diagonal", 0, 0, 3, 3, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
        {"shallow", 0, 0, 4, 1, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 1}}},
        {"steep", 0, 0, 2, 5, {{0, 0}, {0, 1}, {1, 2}, {1, 3}, {2, 4}, {2, 5}}},
        {"rising", 0, 4, 4, 0, {{0, 4}, {1, 3}, {2, 2}, {3, 1}, {4, 0}}},
    };
    for (const auto& c : cases) {
        for (const bool reversed : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (reversed ? " reversed" : ""));
            g.clear_active();
            if (reversed) {
                g.draw_line(c.x2, c.y2, c.x1, c.y1, 7);
            } else {
                g.draw_line(c.x1, c.y1, c.x2, c.y2, 7);
            }
            EXPECT_EQ(lit_pixels(g), c.expected);
        }
    }
}

TEST_F(GraphicsTest, LinesAreClippedWithoutChangingTheirVisiblePixels) {
    // The part of a line that starts off the screen must be the same pixels
    // as the same line drawn wholly on the screen, shifted.
    Memory reference_memory;
    Graphics reference{reference_memory};
    reference.draw_line(0, 0, 20, 9, 7);
    reference.draw_line(30, 0, 39, 25, 7);
    g.draw_line(-7, 0, 13, 9, 7);
    g.draw_line(30, -11, 39, 14, 7);
    PixelSet shifted;
    for (const auto& [x, y] : lit_pixels(reference)) {
        // The two lines are told apart by x: the first stays within 0 to 20, the second within 30
        // to 39. Pixel (7, y) of the first moves to (0, y). A line restarted at the screen edge
        // could lose its accumulated fraction and step in other places.
        const int sx = x < 30 ? x - 7 : x;
        const int sy = x < 30 ? y : y - 11;
        if (sx >= 0 && sy >= 0) shifted.emplace(sx, sy);
    }
    EXPECT_EQ(lit_pixels(g), shifted);

    // Lines reaching far beyond the screen draw only their visible part.
    g.clear_active();
    // The ends are 4294967294 apart, which does not fit a 32-bit int, so the length has to be
    // worked out in a wider type.
    g.draw_line(INT_MIN + 1, 10, INT_MAX, 10, 7);
    g.draw_line(100, INT_MAX, 100, INT_MIN + 1, 7);
    g.draw_line(-50, 500, 700, 500, 7);
    PixelSet expected;
    for (int x = 0; x < kScreenWidth; ++x) expected.emplace(x, 10);
    for (int y = 0; y < kScreenHeight; ++y) expected.emplace(100, y);
    EXPECT_EQ(lit_pixels(g), expected);
}

TEST_F(GraphicsTest, BoxIsAnOutlineAndFillBoxIsSolidWithReversedAndClippedCorners) {
    g.draw_box(30, 20, 10, 5, 3);
    PixelSet outline;
    for (int x = 10; x <= 30; ++x) outline.insert({{x, 5}, {x, 20}});
    for (int y = 5; y <= 20; ++y) outline.insert({{10, y}, {30, y}});
    EXPECT_EQ(lit_pixels(g), outline);
    EXPECT_EQ(g.pixel(0, 10, 20), 3);

    g.clear_active();
    g.fill_box(12, 8, 5, 5, 6);
    g.fill_box(-5, 398, 3, 900, 1);
    PixelSet solid;
    for (int y = 5; y <= 8; ++y) {
        for (int x = 5; x <= 12; ++x) solid.emplace(x, y);
    }
    for (int y = 398; y <= 399; ++y) {
        for (int x = 0; x <= 3; ++x) solid.emplace(x, y);
    }
    EXPECT_EQ(lit_pixels(g), solid);
    EXPECT_EQ(g.pixel(0, 12, 5), 6);
    EXPECT_EQ(g.pixel(0, 0, 399), 1);

    // Colour 0 erases, also inside a byte, leaving its neighbours.
    g.fill_box(6, 6, 10, 7, 0);
    EXPECT_EQ(g.pixel(0, 6, 6), 0);
    EXPECT_EQ(g.pixel(0, 10, 7), 0);
    EXPECT_EQ(g.pixel(0, 5, 6), 6);
    EXPECT_EQ(g.pixel(0, 11, 7), 6);
}

TEST_F(GraphicsTest, PaintTiledFillsTheStartUpBandAroundTheDialogFrame) {
    // The two rules close off rows 81 to 319. The fill starts at the left edge and has to flow
    // above and below the frame to reach the columns on its right.
    g.draw_line(0, 80, 639, 80, 7);
    g.draw_line(0, 320, 639, 320, 7);
    g.draw_box(192, 140, 442, 260, 7);
    g.fill_box(193, 141, 441, 259, 2);  // marks the inside, which must stay
    const std::uint8_t tile[] = {0x22, 0x88};
    g.paint_tiled(0, 81, tile, 7);

    for (int y = 0; y < kScreenHeight; ++y) {
        for (int x = 0; x < kScreenWidth; ++x) {
            const bool rule = y == 80 || y == 320;
            const bool in_box = x >= 192 && x <= 442 && y >= 140 && y <= 260;
            const bool frame = in_box && (x == 192 || x == 442 || y == 140 || y == 260);
            int expected = 0;
            if (rule || frame) {
                expected = 7;
            } else if (in_box) {
                expected = 2;
            } else if (y > 80 && y < 320) {
                // The tile row follows the screen row, not the start point. Row 81 takes tile[1] =
                // 0x88, whose bits 7 and 3 light the columns where x % 8 is 0 or 4.
                expected = ((tile[y % 2] >> (7 - x % 8)) & 1) ? 7 : 0;
            }
            ASSERT_EQ(g.pixel(0, x, y), expected) << "at " << x << "," << y;
        }
    }
}

TEST_F(GraphicsTest, PaintTiledReplacesEveryNonBorderColourInsideItsRegionOnly) {
    // A 3x3 inside of a border box, holding colours other than the border.
    g.draw_box(10, 10, 14, 14, 7);
    g.set_pixel(12, 12, 1);
    g.set_pixel(11, 13, 6);
    g.set_pixel(20, 20, 3);  // outside the box
    // Row 11 takes 11 % 3 = 2 and row 12 takes 0, both 0xFF; row 13 takes 1, the black one, which
    // also turns the 6 at (11, 13) into 0.
    const std::uint8_t tile[] = {0xFF, 0x00, 0xFF};
    g.paint_tiled(12, 12, tile, 7);
    for (int y = 11; y <= 13; ++y) {
        for (int x = 11; x <= 13; ++x) {
            EXPECT_EQ(g.pixel(0, x, y), y % 3 == 1 ? 0 : 7) << x << "," << y;
        }
    }
    EXPECT_EQ(g.pixel(0, 20, 20), 3);
    EXPECT_EQ(g.pixel(0, 9, 12), 0);
    EXPECT_EQ(g.pixel(0, 15, 12), 0);

    // A start on the border paints nothing.
    const auto before = page0_planes(memory);
    const std::uint8_t white[] = {0xFF};
    g.paint_tiled(10, 12, white, 7);
    EXPECT_EQ(page0_planes(memory), before);
}

TEST_F(GraphicsTest, PaintTiledSpreadsOnlyToTheFourNeighbours) {
    // A diagonal line is closed for a fill that moves only across edges.
    g.draw_line(0, 20, 20, 0, 7);
    const std::uint8_t white[] = {0xFF};
    g.paint_tiled(0, 0, white, 7);
    // The line holds the pixels with x + y = 20. (9, 9) is on the start's side; (11, 11) is beyond
    // it and reachable only by a diagonal step, as from (9, 10) to (10, 11).
    EXPECT_EQ(g.pixel(0, 9, 9), 7);
    EXPECT_EQ(g.pixel(0, 11, 11), 0);
    EXPECT_EQ(g.pixel(0, 639, 399), 0);
}

// The fill done the plain way, a pixel at a time on a grid of the colours
// from before it: the 4-connected region of non-border pixels around the
// start, each taking the tile's colour at its place.
void reference_paint(Graphics& g, int start_x, int start_y, std::span<const std::uint8_t> tile,
                     int border) {
    const int page = g.active_page();
    if (g.pixel(page, start_x, start_y) == border) return;
    // Whether each pixel, row by row, has been taken into the region.
    std::vector<bool> taken(static_cast<std::size_t>(kScreenWidth) * kScreenHeight, false);
    auto take = [&](int x, int y) {
        const auto at = static_cast<std::size_t>(y) * kScreenWidth + static_cast<std::size_t>(x);
        const bool was_taken = taken[at];
        taken[at] = true;
        return !was_taken;
    };
    take(start_x, start_y);
    std::vector<std::pair<int, int>> todo{{start_x, start_y}};
    std::vector<std::pair<int, int>> region;
    while (!todo.empty()) {
        const auto [x, y] = todo.back();
        todo.pop_back();
        region.emplace_back(x, y);
        const std::pair<int, int> neighbours[] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
        for (const auto& [nx, ny] : neighbours) {
            // Has to come before take: x = -1 would index the last pixel of the row above, and
            // other overruns would leave the vector.
            if (nx < 0 || nx >= kScreenWidth || ny < 0 || ny >= kScreenHeight) continue;
            if (g.pixel(page, nx, ny) == border || !take(nx, ny)) continue;
            todo.emplace_back(nx, ny);
        }
    }
    // Painting waits until the region is complete. A tile can lay down the border colour, and
    // pixels painted during the walk would then stop it early.
    for (const auto& [x, y] : region) {
        const std::uint8_t bits = tile[static_cast<std::size_t>(y) % tile.size()];
        // Set tile bits paint 7 and clear bits 0, whatever the border colour is.
        g.set_pixel(x, y, ((bits >> (7 - x % 8)) & 1) ? 7 : 0);
    }
}

// The plane bytes of both pages, page by page and plane by plane, so that a
// fill that strays onto the other page shows. Each page is shown in turn to
// read it; the active page stays as it was.
std::vector<std::uint8_t> both_pages(Graphics& g) {
    const int active = g.active_page();
    std::vector<std::uint8_t> bytes;
    for (int page = 0; page < 2; ++page) {
        // set_screen takes the active page third; in its fourth argument the low three bits let
        // the planes through and bit 4 selects the shown page, so page 1 gives 0x17.
        g.set_screen(2, 0, active, (page << 4) | 7);
        for (int plane = 0; plane < kPlaneCount; ++plane) {
            const std::uint8_t* start = g.visible_plane(plane);
            bytes.insert(bytes.end(), start, start + kPlaneUsedBytes);
        }
    }
    // Page 0 is left showing, whichever page was shown before the call.
    g.set_screen(2, 0, active, 7);
    return bytes;
}

TEST(PaintTiledTest, PaintsTheSamePixelsAsAPixelByPixelFill) {
    struct FillCase {
        const char* name;
        void (*draw)(Graphics&);
        int x, y;
        std::vector<std::uint8_t> tile;
        int border;
    };
    const std::vector<FillCase> cases = {
        {"open screen", [](Graphics&) {}, 320, 200, {0x22, 0x88}, 7},
        {"closed box",
         [](Graphics& g) { g.draw_box(100, 50, 300, 150, 7); },
         200,
         100,
         {0xF0, 0x0F, 0xAA},
         7},
        {"outside a closed box",
         [](Graphics& g) {
             g.draw_box(100, 50, 300, 150, 7);
             // Black pixels under a clear tile bit would hide a leak; colour 3 changes whatever
             // the tile paints.
             g.fill_box(101, 51, 299, 149, 3);
         },
         0,
         0,
         {0x81},
         7},
        {"the tile paints the border colour",
         [](Graphics& g) {
             g.fill_box(0, 0, 639, 399, 5);
             g.draw_box(40, 40, 600, 360, 7);
             g.draw_line(40, 200, 600, 200, 7);
         },
         300,
         100,
         {0xFF, 0x5A},
         7},
        {"a black border under a tile with black in it",
         [](Graphics& g) {
             g.fill_box(0, 0, 639, 399, 6);
             g.draw_box(20, 20, 200, 100, 0);
         },
         60,
         60,
         {0x00, 0x3C},
         0},
        {"runs that start and end inside bytes",
         [](Graphics& g) {
             g.draw_box(13, 5, 50, 30, 7);
             // The walls force a winding path: under the first through rows 26 to 29, then over
             // the second through rows 6 to 9.
             g.draw_line(21, 5, 21, 25, 7);
             g.draw_line(27, 10, 27, 30, 7);
             g.set_pixel(45, 17, 7);
         },
         14,
         6,
         {0xC3, 0x99},
         7},
        {"a region narrower than a byte",
         [](Graphics& g) { g.draw_box(9, 9, 12, 40, 7); },
         10,
         20,
         {0xFF},
         7},
        {"the screen's edges",
         [](Graphics& g) {
             g.draw_line(0, 10, 639, 10, 7);
             g.draw_line(600, 10, 600, 399, 7);
             g.draw_line(7, 10, 7, 399, 7);
         },
         639,
         399,
         {0x55, 0xAA},
         7},
        {"from the top left corner",
         [](Graphics& g) { g.draw_line(0, 30, 30, 0, 7); },
         0,
         0,
         {0xE7},
         7},
        {"a start on a border pixel",
         [](Graphics& g) { g.draw_box(10, 10, 20, 20, 7); },
         10,
         15,
         {0xFF},
         7},
        {"a comb that needs the fill to come back up",
         [](Graphics& g) {
             g.draw_box(50, 50, 400, 300, 7);
             for (int x = 70; x < 400; x += 23) g.draw_line(x, 51, x, 280, 7);
             for (int x = 81; x < 400; x += 23) g.draw_line(x, 70, x, 299, 7);
         },
         60,
         60,
         {0x22, 0x88},
         7},
        {"a spiral",
         [](Graphics& g) {
             // The start is inside the innermost ring, which spans 104 to 296. The fill has to
             // find a one-pixel door in each of the eight rings to get out.
             for (int ring = 0; ring < 8; ++ring) {
                 const int lo = 20 + ring * 12, hi = 380 - ring * 12;
                 g.draw_box(lo, lo, hi, hi, 7);
                 g.set_pixel(lo + 5, lo, 0);  // a door in each ring
                 g.set_pixel(hi - 5, hi, 0);
             }
         },
         200,
         200,
         {0x0F, 0x3C, 0xF0},
         7},
        {"scattered pixels of every colour",
         [](Graphics& g) {
             // Built with a fixed seed inside the lambda, so each machine gets the same sequence
             // and the same picture.
             std::mt19937 random(7);
             for (int i = 0; i < 60000; ++i) {
                 g.set_pixel(static_cast<int>(random() % kScreenWidth),
                             static_cast<int>(random() % kScreenHeight),
                             static_cast<int>(random() % 8));
             }
         },
         320,
         200,
         {0x6D, 0xB6},
         7},
    };
    for (const int page : {0, 1}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << " on page " << page);
            Memory fast_memory;
            Memory plain_memory;
            Graphics fast(fast_memory);
            Graphics plain(plain_memory);
            for (Graphics* g : {&fast, &plain}) {
                g->set_screen(2, 0, page, 7);
                c.draw(*g);
            }
            const auto before = both_pages(fast);
            // Asked before painting, because the tile may put the border colour on the start
            // pixel.
            const bool on_border = fast.pixel(page, c.x, c.y) == c.border;
            fast.paint_tiled(c.x, c.y, c.tile, c.border);
            reference_paint(plain, c.x, c.y, c.tile, c.border);
            const auto painted = both_pages(fast);
            const auto expected = both_pages(plain);
            const auto differ = std::mismatch(painted.begin(), painted.end(), expected.begin());
            if (differ.first != painted.end()) {
                const auto at = static_cast<int>(differ.first - painted.begin());
                const int index = at % kPlaneUsedBytes;
                // Undoes the layout of both_pages. With 80-byte rows, index 165 is row 2, byte 5,
                // so the pixels from 40 on. The int conversion prints numbers, since a uint8_t is
                // streamed as a character.
                FAIL() << "page " << at / kPlaneUsedBytes / kPlaneCount << " plane "
                       << at / kPlaneUsedBytes % kPlaneCount << " row " << index / kPlaneRowBytes
                       << " pixels from " << index % kPlaneRowBytes * 8 << ": "
                       << int{*differ.first} << ", not " << int{*differ.second};
            }
            // Each case but the start on a border changes the screen, so
            // that it tests something.
            EXPECT_EQ(painted == before, on_border);
        }
    }
}

TEST_F(GraphicsTest, RollShiftsThePageCircularly) {
    struct RollCase {
        int dy, dx;
        int from_x, from_y, to_x, to_y;
    };
    // Targets are the source plus the shift, wrapped at 640 by 400: row 10 - 54 = -44 becomes 356,
    // column 638 + 3 = 641 becomes 1, and 401 and 641 act as shifts by 1.
    const RollCase cases[] = {
        {-54, 0, 3, 60, 3, 6},       // the start-up roll moves the picture up
        {-54, 0, 7, 10, 7, 356},     // and the top rows come in at the bottom
        {0, 3, 638, 0, 1, 0},        // a shift inside the 8-pixel groups
        {0, -8, 0, 5, 632, 5},       // a shift by whole groups
        {401, 641, 639, 399, 0, 0},  // more than the screen wraps once
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "roll " << c.dy << "," << c.dx);
        g.clear_active();
        g.set_pixel(c.from_x, c.from_y, 5);
        g.roll(c.dy, c.dx);
        EXPECT_EQ(lit_pixels(g), (PixelSet{{c.to_x, c.to_y}}));
        EXPECT_EQ(g.pixel(0, c.to_x, c.to_y), 5);
    }
}

TEST_F(GraphicsTest, DrawingOnPageOneLeavesPageZeroAlone) {
    g.fill_box(0, 0, 639, 399, 4);
    const auto before = page0_planes(memory);

    // The second argument 2 hides the graphics, and drawing works all the same.
    g.set_screen(2, 2, 1, 7);
    EXPECT_EQ(g.active_page(), 1);
    g.clear_active();
    g.draw_line(0, 0, 639, 399, 2);
    g.fill_box(100, 100, 200, 200, 3);
    g.draw_box(400, 10, 420, 30, 2);
    const std::uint8_t tile[] = {0xAA};
    g.paint_tiled(410, 20, tile, 2);
    g.roll(-54, 5);
    EXPECT_EQ(page0_planes(memory), before);
    // The corner of the filled box at (100, 100) has rolled by 5 columns and -54 rows to (105,
    // 46).
    EXPECT_EQ(g.pixel(1, 105, 46), 3);

    // The directory view draws on page 1 and shows it; the normal view shows
    // page 0 again with its picture kept.
    g.set_screen(2, 0, 3, 23);
    EXPECT_EQ(g.visible_pixel(105, 46), 3);
    g.set_screen(2, 0, 0, 7);
    EXPECT_EQ(g.visible_pixel(105, 46), 4);
    // While the screen switch hides the graphics nothing shows, and the plane
    // mask keeps the planes left out dark.
    g.set_screen(2, 2, 0, 7);
    EXPECT_EQ(g.visible_pixel(105, 46), 0);
    g.set_screen(2, 0, 0, 0x03);
    // Colour 4 lives only in the third plane, which the mask 0x03 leaves out. The 7 drawn next
    // keeps its lower two bits and shows as 3.
    EXPECT_EQ(g.visible_pixel(105, 46), 0);
    g.set_pixel(1, 1, 7);
    EXPECT_EQ(g.visible_pixel(1, 1), 3);
}

TEST_F(GraphicsTest, PlaneImageLoadsAtA800AndRunsOnThroughMemory) {
    std::vector<std::uint8_t> image(kPlaneSpanBytes + 1, 0);
    image[0] = 0x81;
    image[kPlaneSpanBytes] = 0xFF;  // first byte of the red plane
    g.load_plane_image(image);
    EXPECT_EQ(memory.read_u8(SegOff{0xA800, 0}), 0x81);
    EXPECT_EQ(memory.read_u8(SegOff{0xB000, 0}), 0xFF);
    // 0x81 gives the first plane pixels 0 and 7, and 0xFF gives the second plane all eight. Pixels
    // 0 and 7 therefore read 1 + 2 = 3 and pixel 1 reads 2.
    EXPECT_EQ(g.pixel(0, 0, 0), 3);
    EXPECT_EQ(g.pixel(0, 1, 0), 2);
    EXPECT_EQ(g.pixel(0, 7, 0), 3);
}

TEST_F(GraphicsTest, PlaneImageStopsAtTheEndOfTheLastPlane) {
    // 400,000 bytes from A800:0000 would run past the planes, wrap at the top
    // of memory and on over the tables in low memory.
    std::vector<std::uint8_t> image(400000);
    // Values run from 1 to 251, never 0, so a stray byte stands out in zeroed memory. The period
    // does not divide the plane size, so swapped planes would not match.
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<std::uint8_t>(i % 251 + 1);
    g.load_plane_image(image);
    const std::vector<std::uint8_t> planes = page0_planes(memory);
    ASSERT_EQ(planes.size(), kPlaneMemoryBytes);
    EXPECT_TRUE(std::equal(planes.begin(), planes.end(), image.begin()));
    const std::uint32_t planes_start = linear_address(kPlaneSegments[0], 0);
    for (std::uint32_t a = 0; a < kMemorySizeBytes; ++a) {
        if (a >= planes_start && a < planes_start + kPlaneMemoryBytes) continue;
        ASSERT_EQ(memory.read_u8(a), 0) << "byte " << a << " outside the planes";
    }
}

}  // namespace
}  // namespace zrk
