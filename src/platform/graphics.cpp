#include "platform/graphics.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace zrk {

namespace {

bool on_screen(int x, int y) {
    return x >= 0 && x < kScreenWidth && y >= 0 && y < kScreenHeight;
}

bool on_screen(std::int64_t x, std::int64_t y) {
    return x >= 0 && x < kScreenWidth && y >= 0 && y < kScreenHeight;
}

// The remainder of value by modulus, taken into 0..modulus-1 also for
// negative values, so that a roll by any amount wraps around the screen.
int wrap(int value, int modulus) {
    return (value % modulus + modulus) % modulus;
}

// The pattern bytes that paint a whole run in one colour: a plane whose bit is
// set in the colour number gets all its bits set.
std::array<std::uint8_t, kPlaneCount> solid_pattern(int colour) {
    std::array<std::uint8_t, kPlaneCount> pattern{};
    for (int plane = 0; plane < kPlaneCount; ++plane) {
        pattern[static_cast<std::size_t>(plane)] = ((colour >> plane) & 1) ? 0xFF : 0x00;
    }
    return pattern;
}

}  // namespace

Graphics::Graphics(Memory& memory)
    : memory_(memory), page1_(static_cast<std::size_t>(kPlaneCount) * kPlaneSpanBytes, 0) {}

std::uint8_t* Graphics::plane_byte(int page, int plane, int index) {
    if (page == 0) {
        const SegOff at{kPlaneSegments[static_cast<std::size_t>(plane)],
                        static_cast<std::uint16_t>(index)};
        return memory_.data() + linear_address(at);
    }
    return page1_.data() + static_cast<std::size_t>(plane) * kPlaneSpanBytes +
           static_cast<std::size_t>(index);
}

const std::uint8_t* Graphics::plane_byte(int page, int plane, int index) const {
    return const_cast<Graphics*>(this)->plane_byte(page, plane, index);
}

int Graphics::pixel(int page, int x, int y) const {
    if (!on_screen(x, y) || (page != 0 && page != 1)) return 0;
    const int index = plane_byte_index(x, y);
    const std::uint8_t mask = pixel_bit_mask(x);
    int colour = 0;
    for (int plane = 0; plane < kPlaneCount; ++plane) {
        if (*plane_byte(page, plane, index) & mask) colour |= 1 << plane;
    }
    return colour;
}

void Graphics::set_pixel(int x, int y, int colour) {
    if (!on_screen(x, y)) return;
    const int index = plane_byte_index(x, y);
    const std::uint8_t mask = pixel_bit_mask(x);
    for (int plane = 0; plane < kPlaneCount; ++plane) {
        std::uint8_t* byte = plane_byte(active_page_, plane, index);
        if ((colour >> plane) & 1) {
            *byte = static_cast<std::uint8_t>(*byte | mask);
        } else {
            *byte = static_cast<std::uint8_t>(*byte & ~mask);
        }
    }
}

void Graphics::write_span(int y, int x_first, int x_last,
                          const std::array<std::uint8_t, kPlaneCount>& pattern) {
    const int first_group = x_first / 8;
    const int last_group = x_last / 8;
    for (int group = first_group; group <= last_group; ++group) {
        const int from = group == first_group ? x_first % 8 : 0;
        const int to = group == last_group ? x_last % 8 : 7;
        const std::uint8_t mask = pixel_run_mask(from, to);
        const int index = plane_byte_index(group * 8, y);
        for (int plane = 0; plane < kPlaneCount; ++plane) {
            std::uint8_t* byte = plane_byte(active_page_, plane, index);
            *byte = static_cast<std::uint8_t>((*byte & ~mask) |
                                              (pattern[static_cast<std::size_t>(plane)] & mask));
        }
    }
}

void Graphics::fill_span(int y, int x_first, int x_last, int colour) {
    if (y < 0 || y >= kScreenHeight || x_last < 0 || x_first >= kScreenWidth) return;
    write_span(y, std::max(x_first, 0), std::min(x_last, kScreenWidth - 1), solid_pattern(colour));
}

void Graphics::draw_line(int x1, int y1, int x2, int y2, int colour) {
    // Bresenham along the major axis, always walked from the end with the
    // smaller major coordinate so that a line and its reverse cover the same
    // pixels. The walk starts at the first step that is on the screen, with
    // the error term computed for that step, so that lines reaching far off
    // the screen cost no more than the visible part.
    std::int64_t ax = x1, ay = y1, bx = x2, by = y2;
    const bool x_major = (bx > ax ? bx - ax : ax - bx) >= (by > ay ? by - ay : ay - by);
    if ((x_major && bx < ax) || (!x_major && by < ay)) {
        std::swap(ax, bx);
        std::swap(ay, by);
    }
    const std::int64_t major_start = x_major ? ax : ay;
    const std::int64_t minor_start = x_major ? ay : ax;
    const std::int64_t major_length = x_major ? bx - ax : by - ay;
    const std::int64_t minor_delta = x_major ? by - ay : bx - ax;
    const std::int64_t minor_step = minor_delta < 0 ? -1 : 1;
    const std::int64_t minor_length = minor_delta < 0 ? -minor_delta : minor_delta;
    const std::int64_t major_limit = x_major ? kScreenWidth : kScreenHeight;

    const std::int64_t first_step = std::max<std::int64_t>(0, -major_start);
    const std::int64_t last_step =
        std::min<std::int64_t>(major_length, major_limit - 1 - major_start);
    if (first_step > last_step) return;

    auto plot = [&](std::int64_t major, std::int64_t minor) {
        const std::int64_t x = x_major ? major : minor;
        const std::int64_t y = x_major ? minor : major;
        if (on_screen(x, y)) set_pixel(static_cast<int>(x), static_cast<int>(y), colour);
    };
    if (major_length == 0) {
        plot(major_start, minor_start);
        return;
    }

    // At step i the minor offset is i * minor_length / major_length rounded to
    // the nearest whole number, halves upwards: floor((2 i m + M) / (2 M)). The
    // remainder of that division is the error term that the walk carries on.
    const std::int64_t denominator = 2 * major_length;
    const __int128 numerator = static_cast<__int128>(2) * first_step * minor_length + major_length;
    auto minor_offset = static_cast<std::int64_t>(numerator / denominator);
    auto error = static_cast<std::int64_t>(numerator % denominator);
    for (std::int64_t step = first_step; step <= last_step; ++step) {
        plot(major_start + step, minor_start + minor_step * minor_offset);
        error += 2 * minor_length;
        if (error >= denominator) {
            error -= denominator;
            ++minor_offset;
        }
    }
}

void Graphics::draw_box(int x1, int y1, int x2, int y2, int colour) {
    const int left = std::min(x1, x2), right = std::max(x1, x2);
    const int top = std::min(y1, y2), bottom = std::max(y1, y2);
    fill_span(top, left, right, colour);
    fill_span(bottom, left, right, colour);
    for (int y = std::max(top, 0); y <= std::min(bottom, kScreenHeight - 1); ++y) {
        set_pixel(left, y, colour);
        set_pixel(right, y, colour);
    }
}

void Graphics::fill_box(int x1, int y1, int x2, int y2, int colour) {
    const int left = std::min(x1, x2), right = std::max(x1, x2);
    const int top = std::max(std::min(y1, y2), 0);
    const int bottom = std::min(std::max(y1, y2), kScreenHeight - 1);
    for (int y = top; y <= bottom; ++y) fill_span(y, left, right, colour);
}

void Graphics::paint_tiled(int x, int y, std::span<const std::uint8_t> tile, int border) {
    // A tile without rows has nothing to paint with.
    if (tile.empty() || !on_screen(x, y) || pixel(active_page_, x, y) == border) return;

    // Painted pixels take the tile's colours 0 and 7, which may equal the
    // border colour, so the fill never reads colours while it paints: a map
    // made up front marks every border pixel, and each pixel the fill takes
    // is marked too. Only taken pixels are ever painted, so every other
    // pixel still shows its colour from before the fill. The map holds a bit
    // a pixel in the planes' own layout, so that a byte of it is the eight
    // pixels of a plane byte: 32,000 bytes, built a byte at a time.
    std::vector<std::uint8_t> closed(static_cast<std::size_t>(kPlaneUsedBytes));
    for (int index = 0; index < kPlaneUsedBytes; ++index) {
        // The eight pixels of a byte whose colour is the border colour.
        std::uint8_t same = 0xFF;
        for (int plane = 0; plane < kPlaneCount; ++plane) {
            const std::uint8_t bits = *plane_byte(active_page_, plane, index);
            same &= static_cast<std::uint8_t>((border >> plane) & 1 ? bits : ~bits);
        }
        closed[static_cast<std::size_t>(index)] = same;
    }
    auto closed_byte = [&](int px, int py) -> std::uint8_t& {
        return closed[static_cast<std::size_t>(plane_byte_index(px, py))];
    };
    auto fillable = [&](int px, int py) { return (closed_byte(px, py) & pixel_bit_mask(px)) == 0; };

    // Scanline fill: each seed grows into the whole run of its row, which is
    // painted at once; the rows above and below get one seed per run of
    // fillable pixels that touches it.
    std::vector<std::pair<int, int>> seeds{{x, y}};
    while (!seeds.empty()) {
        const auto [seed_x, seed_y] = seeds.back();
        seeds.pop_back();
        if (!fillable(seed_x, seed_y)) continue;
        int left = seed_x;
        while (left > 0 && fillable(left - 1, seed_y)) --left;
        int right = seed_x;
        while (right < kScreenWidth - 1 && fillable(right + 1, seed_y)) ++right;
        for (int px = left; px <= right; ++px) closed_byte(px, seed_y) |= pixel_bit_mask(px);
        const std::uint8_t row_bits = tile[static_cast<std::size_t>(seed_y) % tile.size()];
        write_span(seed_y, left, right, {row_bits, row_bits, row_bits});

        for (const int next_y : {seed_y - 1, seed_y + 1}) {
            if (next_y < 0 || next_y >= kScreenHeight) continue;
            bool in_run = false;
            for (int px = left; px <= right; ++px) {
                const bool open = fillable(px, next_y);
                if (open && !in_run) seeds.emplace_back(px, next_y);
                in_run = open;
            }
        }
    }
}

void Graphics::roll(int dy, int dx) {
    const int shift_y = wrap(dy, kScreenHeight);
    const int shift_x = wrap(dx, kScreenWidth);
    if (shift_x == 0 && shift_y == 0) return;
    std::vector<std::uint8_t> source(static_cast<std::size_t>(kPlaneUsedBytes));
    for (int plane = 0; plane < kPlaneCount; ++plane) {
        std::uint8_t* start = plane_byte(active_page_, plane, 0);
        std::copy(start, start + kPlaneUsedBytes, source.begin());
        std::fill(start, start + kPlaneUsedBytes, std::uint8_t{0});
        for (int y = 0; y < kScreenHeight; ++y) {
            const int from_y = wrap(y - shift_y, kScreenHeight);
            if (shift_x % 8 == 0) {
                // Whole bytes move when the shift keeps the 8-pixel groups.
                const int shift_groups = shift_x / 8;
                for (int group = 0; group < kPlaneRowBytes; ++group) {
                    const int from_group = wrap(group - shift_groups, kPlaneRowBytes);
                    start[plane_byte_index(group * 8, y)] =
                        source[static_cast<std::size_t>(plane_byte_index(from_group * 8, from_y))];
                }
                continue;
            }
            for (int x = 0; x < kScreenWidth; ++x) {
                const int from_x = wrap(x - shift_x, kScreenWidth);
                const auto from = static_cast<std::size_t>(plane_byte_index(from_x, from_y));
                if (source[from] & pixel_bit_mask(from_x)) {
                    std::uint8_t& byte = start[plane_byte_index(x, y)];
                    byte = static_cast<std::uint8_t>(byte | pixel_bit_mask(x));
                }
            }
        }
    }
}

void Graphics::clear_active() {
    for (int plane = 0; plane < kPlaneCount; ++plane) {
        std::memset(plane_byte(active_page_, plane, 0), 0, kPlaneSpanBytes);
    }
}

void Graphics::load_plane_image(std::span<const std::uint8_t> bytes) {
    const std::size_t size_bytes = std::min<std::size_t>(bytes.size(), kPlaneMemoryBytes);
    memory_.write_block(linear_address(kPlaneSegments[0], 0), bytes.data(), size_bytes);
}

void Graphics::set_screen(int mode, int screen_switch, int active, int display) {
    // Only the 640x400 mode (2) exists on this machine, so the mode selects
    // nothing else.
    static_cast<void>(mode);
    shown_ = screen_switch == 0;
    active_page_ = active & 1;
    shown_page_ = (display >> 4) & 1;
    plane_mask_ = display & 7;
}

int Graphics::visible_pixel(int x, int y) const {
    if (!shown_) return 0;
    return pixel(shown_page_, x, y) & plane_mask_;
}

const std::uint8_t* Graphics::visible_plane(int plane) const {
    if (!shown_ || (plane_mask_ & (1 << plane)) == 0) return nullptr;
    return plane_byte(shown_page_, plane, 0);
}

}  // namespace zrk
