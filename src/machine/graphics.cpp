#include "machine/graphics.h"

#include <algorithm>
#include <bit>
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

// The byte of a plane row that holds pixel x, and the first pixel of a byte.
int byte_of_pixel(int x) {
    return x / 8;
}
int first_pixel_of_byte(int group) {
    return group * 8;
}

// Eight bytes of a row read or written as one word, for work on whole bytes
// eight at a time; the order of the bytes in the word does not matter there.
std::uint64_t load_eight_bytes(const std::uint8_t* bytes) {
    std::uint64_t word = 0;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}
void store_eight_bytes(std::uint8_t* bytes, std::uint64_t word) {
    std::memcpy(bytes, &word, sizeof word);
}

// A byte whose bits are taken from `bits` where `mask` is set and kept from
// `byte` elsewhere.
std::uint8_t merge_bits(std::uint8_t byte, std::uint8_t bits, std::uint8_t mask) {
    return static_cast<std::uint8_t>((byte & ~mask) | (bits & mask));
}

// Calls visit(group, mask) for each plane byte that pixels first..last of a
// row (first <= last) touch, in order from the left: group is the byte's
// place in the row, mask the bits of the run in it.
template <typename Visit>
void for_each_run_byte(int first, int last, Visit visit) {
    const int first_group = byte_of_pixel(first);
    const int last_group = byte_of_pixel(last);
    if (first_group == last_group) {
        visit(first_group, pixel_run_mask(first % 8, last % 8));
        return;
    }
    visit(first_group, pixel_run_mask(first % 8, 7));
    for (int group = first_group + 1; group < last_group; ++group) visit(group, std::uint8_t{0xFF});
    visit(last_group, pixel_run_mask(0, last % 8));
}

// In a row of bits laid out as a plane row, the first pixel of from..last
// whose bit is `set`, or last + 1 when there is none. Bytes without such a
// bit are skipped eight at a time, and the pixel is found inside its byte
// with a bit scan.
int find_bit_rightwards(const std::uint8_t* row, int from, int last, bool set) {
    if (from > last) return last + 1;
    const int last_group = byte_of_pixel(last);
    const std::uint64_t no_hits = set ? 0 : ~std::uint64_t{0};
    int group = byte_of_pixel(from);
    std::uint8_t first_mask = pixel_run_mask(from % 8, 7);
    for (; group <= last_group; ++group, first_mask = 0xFF) {
        if (first_mask == 0xFF) {
            while (group + 7 <= last_group && load_eight_bytes(row + group) == no_hits) group += 8;
            if (group > last_group) break;
        }
        const std::uint8_t byte = row[group];
        const auto hits = static_cast<std::uint8_t>((set ? byte : ~byte) & first_mask);
        if (hits != 0)
            return std::min(first_pixel_of_byte(group) + std::countl_zero(hits), last + 1);
    }
    return last + 1;
}

// The same towards the left: the last pixel of first..from whose bit is
// `set`, or first - 1 when there is none.
int find_bit_leftwards(const std::uint8_t* row, int from, int first, bool set) {
    if (from < first) return first - 1;
    const int first_group = byte_of_pixel(first);
    const std::uint64_t no_hits = set ? 0 : ~std::uint64_t{0};
    int group = byte_of_pixel(from);
    std::uint8_t first_mask = pixel_run_mask(0, from % 8);
    for (; group >= first_group; --group, first_mask = 0xFF) {
        if (first_mask == 0xFF) {
            while (group - 7 >= first_group && load_eight_bytes(row + group - 7) == no_hits) {
                group -= 8;
            }
            if (group < first_group) break;
        }
        const std::uint8_t byte = row[group];
        const auto hits = static_cast<std::uint8_t>((set ? byte : ~byte) & first_mask);
        if (hits != 0) {
            return std::max(first_pixel_of_byte(group) + 7 - std::countr_zero(hits), first - 1);
        }
    }
    return first - 1;
}

// Whether pixel x's bit is set in a row laid out as a plane row.
bool pixel_bit_set(const std::uint8_t* row, int x) {
    return (row[byte_of_pixel(x)] & pixel_bit_mask(x)) != 0;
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
    const int row_start = plane_byte_index(0, y);
    for (int plane = 0; plane < kPlaneCount; ++plane) {
        std::uint8_t* row = plane_byte(active_page_, plane, row_start);
        const std::uint8_t bits = pattern[static_cast<std::size_t>(plane)];
        for_each_run_byte(x_first, x_last, [&](int group, std::uint8_t mask) {
            row[group] = merge_bits(row[group], bits, mask);
        });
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
    // pixels of a plane byte, and a row's runs are found a byte at a time.
    std::array<const std::uint8_t*, kPlaneCount> planes{};
    std::array<std::uint64_t, kPlaneCount> border_bits{};
    for (int plane = 0; plane < kPlaneCount; ++plane) {
        planes[static_cast<std::size_t>(plane)] = plane_byte(active_page_, plane, 0);
        border_bits[static_cast<std::size_t>(plane)] =
            ((border >> plane) & 1) ? ~std::uint64_t{0} : 0;
    }
    static_assert(kPlaneUsedBytes % 8 == 0);
    std::vector<std::uint8_t> closed(static_cast<std::size_t>(kPlaneUsedBytes));
    for (std::size_t index = 0; index < closed.size(); index += 8) {
        // A bit differs from the border colour's in some plane exactly where
        // the pixel has another colour.
        std::uint64_t differs = 0;
        for (std::size_t plane = 0; plane < planes.size(); ++plane) {
            differs |= load_eight_bytes(planes[plane] + index) ^ border_bits[plane];
        }
        store_eight_bytes(closed.data() + index, ~differs);
    }
    auto closed_row = [&](int row_y) { return closed.data() + plane_byte_index(0, row_y); };

    // Scanline fill: each seed grows into the whole run of its row, which is
    // painted at once; the rows above and below get one seed per run of
    // fillable pixels that touches it.
    std::vector<std::pair<int, int>> seeds{{x, y}};
    while (!seeds.empty()) {
        const auto [seed_x, seed_y] = seeds.back();
        seeds.pop_back();
        std::uint8_t* row = closed_row(seed_y);
        if (pixel_bit_set(row, seed_x)) continue;
        const int left = find_bit_leftwards(row, seed_x, 0, true) + 1;
        const int right = find_bit_rightwards(row, seed_x, kScreenWidth - 1, true) - 1;
        for_each_run_byte(left, right, [&](int group, std::uint8_t mask) {
            row[group] = static_cast<std::uint8_t>(row[group] | mask);
        });
        const std::uint8_t row_bits = tile[static_cast<std::size_t>(seed_y) % tile.size()];
        write_span(seed_y, left, right, {row_bits, row_bits, row_bits});

        for (const int next_y : {seed_y - 1, seed_y + 1}) {
            if (next_y < 0 || next_y >= kScreenHeight) continue;
            const std::uint8_t* next_row = closed_row(next_y);
            int open = find_bit_rightwards(next_row, left, right, false);
            while (open <= right) {
                seeds.emplace_back(open, next_y);
                const int run_end = find_bit_rightwards(next_row, open, right, true);
                open = find_bit_rightwards(next_row, run_end, right, false);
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
