// Keeps one frame of the screen up to date by drawing again only the text
// cells whose picture changed: a blinking cursor costs two cells a blink, not
// a whole frame, and a window sends only those pixels to its display.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "frontends/pacing.h"
#include "frontends/screen_renderer.h"
#include "frontends/text_decode.h"

namespace zrk {

// A box of screen pixels.
struct PixelRect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    bool operator==(const PixelRect&) const = default;
};

class ScreenRedraw {
public:
    ScreenRedraw() = default;
    explicit ScreenRedraw(const ScreenRenderer& renderer) : renderer_(renderer) {}

    // Brings the frame up to the machine's screen in that blink phase and
    // returns the boxes of pixels drawn again, none when nothing changed. The
    // first update draws the whole frame.
    const std::vector<PixelRect>& update(const Machine& machine, bool blink_phase_on);
    // The same, after a ScreenWatch's look found `changed`: the parts it saw
    // unchanged are not compared again. The watch must look before every
    // update, and every look that finds a change must be followed by one.
    const std::vector<PixelRect>& update(const Machine& machine, bool blink_phase_on,
                                         const ScreenWatch::Change& changed);
    // kScreenWidth x kScreenHeight pixels as ScreenRenderer::render gives them.
    const std::vector<std::uint32_t>& frame() const { return frame_; }

private:
    // What a cell's picture depends on, as the last update saw it.
    struct PointerSeen {
        bool visible = false;
        int left = 0;  // the shape's top left corner on the screen
        int top = 0;
        std::array<std::uint8_t, 2 * kPointerRows> bits{};
        bool operator==(const PointerSeen&) const = default;
    };
    static PointerSeen pointer_seen(const Pointer& pointer);
    // Marks the cells the pointer covers.
    static void mark_pointer_cells(const PointerSeen& pointer, CellMask& cells);
    void remember(const Machine& machine, bool blink_phase_on);
    // The cells whose text changed in `changed_rows`, and those that blink
    // when the phase changed.
    void mark_text_changes(const TextScreen& text, const std::bitset<kTextRows>& changed_rows,
                           bool blink_phase_on, CellMask& cells);
    void mark_row_changes(const TextScreen& text, int row, CellMask& cells);
    void mark_graphics_changes(const Graphics& graphics, CellMask& cells);
    void boxes_of(const CellMask& cells);

    ScreenRenderer renderer_;
    bool seen_ = false;
    bool blink_phase_on_ = true;
    std::array<std::array<std::uint8_t, kTextColumns>, kTextRows> codes_{};
    std::array<std::array<std::uint8_t, kTextColumns>, kTextRows> attributes_{};
    std::array<std::vector<TextCell>, kTextRows> decoded_;
    // The bytes of each plane as seen, zeros for a plane nobody sees.
    std::array<std::vector<std::uint8_t>, kPlaneCount> planes_;
    PointerSeen pointer_;
    std::vector<std::uint32_t> frame_;
    std::vector<PixelRect> boxes_;
};

}  // namespace zrk
