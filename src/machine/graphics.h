// The 640x400 graphics screen in planes. Page 0 lives in machine memory: the
// blue plane at A800:0000, red at B000:0000 and green at B800:0000, 80 bytes a
// row, the most significant bit the leftmost pixel. Page 1 is the second bank,
// kept beside memory. Colours 0-7 are blue + 2 x red + 4 x green.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "machine/memory.h"

namespace zrk {

inline constexpr int kScreenWidth = 640;
inline constexpr int kScreenHeight = 400;
inline constexpr int kPlaneRowBytes = kScreenWidth / 8;
inline constexpr int kPlaneUsedBytes = kPlaneRowBytes * kScreenHeight;  // 32000
inline constexpr std::uint32_t kPlaneSpanBytes = 0x8000;                // 32 KiB a plane
inline constexpr int kPlaneCount = 3;
// Each plane starts a span after the one before, counted in 16-byte paragraphs.
inline constexpr std::uint16_t kPlaneSpanParagraphs = kPlaneSpanBytes / 16;
inline constexpr std::array<std::uint16_t, kPlaneCount> kPlaneSegments{
    kFirstPlaneSegment, kFirstPlaneSegment + kPlaneSpanParagraphs,
    kFirstPlaneSegment + 2 * kPlaneSpanParagraphs};
static_assert(kPlaneSegments[2] == 0xB800);
// The plane memory from the first plane to the end of the last, all that a
// plane image may fill.
inline constexpr std::uint32_t kPlaneMemoryBytes = kPlaneCount * kPlaneSpanBytes;

// The byte of a plane that holds pixel (x, y) of the screen, counted from the
// start of the plane.
constexpr int plane_byte_index(int x, int y) {
    return y * kPlaneRowBytes + x / 8;
}
// The bit of that byte that is pixel x: the most significant bit is leftmost.
constexpr std::uint8_t pixel_bit_mask(int x) {
    return static_cast<std::uint8_t>(0x80u >> static_cast<unsigned>(x % 8));
}
// The mask of the bits of one plane byte that lie in pixel columns first..last
// of that byte (0-7 from the left, first <= last).
constexpr std::uint8_t pixel_run_mask(int first, int last) {
    return static_cast<std::uint8_t>((0xFFu >> static_cast<unsigned>(first)) &
                                     (0xFFu << static_cast<unsigned>(7 - last)));
}

class Graphics {
public:
    explicit Graphics(Memory& memory);

    // Colour 0-7 of a pixel of a page (0 or 1); outside the screen: 0.
    int pixel(int page, int x, int y) const;
    // Draws on the active page; pixels outside the screen are clipped.
    void set_pixel(int x, int y, int colour);

    void draw_line(int x1, int y1, int x2, int y2, int colour);
    void draw_box(int x1, int y1, int x2, int y2, int colour);
    void fill_box(int x1, int y1, int x2, int y2, int colour);
    // Fills the area around (x, y), 4-connected, of pixels whose colour is not
    // the border colour, with the tile: tile byte k is row k of an 8-pixel
    // wide pattern that repeats across the screen (row y uses byte y mod the
    // tile height, pixel x uses bit 7 - x mod 8). A set bit paints colour 7,
    // a clear bit colour 0. A start on a border pixel paints nothing.
    void paint_tiled(int x, int y, std::span<const std::uint8_t> tile, int border);
    // Shifts the active page circularly: the pixel at (x, y) moves to
    // (x + dx, y + dy), both taken modulo the screen size.
    void roll(int dy, int dx);
    // Clears the active page.
    void clear_active();

    // The raw plane bytes of a file go to the first plane at A800:0000 and on
    // through the planes, as a memory image load does; bytes beyond the last
    // plane are dropped, so that no image reaches the memory above them or
    // wraps round to the tables in low memory.
    void load_plane_image(std::span<const std::uint8_t> bytes);

    // SetGraphicScreen(mode, switch, active, display). Switch 0 shows the
    // graphics, any other value hides them while the page is drawn. The active
    // page is bit 0 of `active`; the display value names the page shown in
    // bit 4 (0 page 0, 1 page 1), bits 0-2 the planes shown.
    void set_screen(int mode, int screen_switch, int active, int display);
    int active_page() const { return active_page_; }
    int shown_page() const { return shown_page_; }
    bool shown() const { return shown_; }
    int shown_plane_mask() const { return plane_mask_; }

    // The colour a person sees at a pixel: the shown page through the plane
    // mask, or 0 while the graphics are switched off.
    int visible_pixel(int x, int y) const;
    // The bytes of a plane of the shown page from its first one on (the
    // screen's kPlaneUsedBytes of them, plane_byte_index order), or null when
    // a person sees nothing of that plane: graphics off or the plane masked.
    // A renderer reads a whole screen a byte at a time through it.
    const std::uint8_t* visible_plane(int plane) const;

private:
    std::uint8_t* plane_byte(int page, int plane, int index);
    const std::uint8_t* plane_byte(int page, int plane, int index) const;
    // Writes pixels x_first..x_last of row y of the active page (already on
    // the screen): each plane takes the bits of its pattern byte, which holds
    // the pixels of an 8-pixel column group as the plane bytes do.
    void write_span(int y, int x_first, int x_last,
                    const std::array<std::uint8_t, kPlaneCount>& pattern);
    // The same for one colour over the whole run, clipped to the screen.
    void fill_span(int y, int x_first, int x_last, int colour);

    Memory& memory_;
    std::vector<std::uint8_t> page1_;  // kPlaneCount x kPlaneSpanBytes
    int active_page_ = 0;
    int shown_page_ = 0;
    bool shown_ = true;
    int plane_mask_ = 7;
};

}  // namespace zrk
