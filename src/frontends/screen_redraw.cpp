/*
 * Keeps a drawn frame beside copies of what it was drawn from, so that an update can find the
 * cells that differ. The first update draws and remembers the whole screen. Later ones gather
 * marks from the text, the graphics planes and the pointer in one cell mask, have the renderer
 * draw those cells again and turn the mask into pixel boxes. The comparing steps also refresh the
 * copies, so a difference they mark must be drawn in the same update or it is lost. The returned
 * boxes are a member that the next update overwrites.
 */
#include "frontends/screen_redraw.h"

#include <algorithm>
#include <cstring>

namespace zrk {

namespace {

// A plane that is not visible reads as zeros of full length. Hiding one thus marks only the cells
// where it had bits set, and the comparisons need no case for null.
std::span<const std::uint8_t> plane_bytes(const Graphics& graphics, int plane) {
    static constexpr std::uint8_t kNone[kPlaneUsedBytes] = {};
    const std::uint8_t* bytes = graphics.visible_plane(plane);
    return {bytes != nullptr ? bytes : kNone, static_cast<std::size_t>(kPlaneUsedBytes)};
}

// The cell that holds a byte of a plane: a cell is one byte wide and
// kCellHeightPx rows high.
std::size_t cell_of_plane_byte(std::size_t index) {
    // With 80 bytes a row, byte 1300 is pixel row 16 and column 20, so it belongs to text row 1.
    const auto y = static_cast<int>(index / kPlaneRowBytes);
    const auto col = static_cast<int>(index % kPlaneRowBytes);
    return cell_index(col, y / kCellHeightPx);
}

}  // namespace

ScreenRedraw::PointerSeen ScreenRedraw::pointer_seen(const Pointer& pointer) {
    PointerSeen seen;
    seen.visible = pointer.visible();
    // A hidden pointer keeps the default position and shape, so two hidden ones compare equal even
    // if the pointer moved in between.
    if (!seen.visible) return seen;
    const PointerShapeBits& shape = pointer.shape();
    seen.left = pointer.x() - shape.hot_x;
    seen.top = pointer.y() - shape.hot_y;
    seen.bits = shape.bits;
    return seen;
}

void ScreenRedraw::mark_pointer_cells(const PointerSeen& pointer, CellMask& cells) {
    if (!pointer.visible) return;
    // The box is clipped to the screen before it is divided into cells. A pointer 16 pixels wide
    // at left -3 covers x 0 to 12, which is columns 0 and 1.
    const int x_first = std::max(0, pointer.left);
    const int x_last = std::min(kScreenWidth - 1, pointer.left + kPointerWidthPx - 1);
    const int y_first = std::max(0, pointer.top);
    const int y_last = std::min(kScreenHeight - 1, pointer.top + kPointerRows - 1);
    // The pointer lies wholly off the screen.
    if (x_first > x_last || y_first > y_last) return;
    for (int row = y_first / kCellHeightPx; row <= y_last / kCellHeightPx; ++row) {
        for (int col = x_first / kCellWidthPx; col <= x_last / kCellWidthPx; ++col) {
            cells.set(cell_index(col, row));
        }
    }
}

const std::vector<PixelRect>& ScreenRedraw::update(const Machine& machine, bool blink_phase_on) {
    return update(machine, blink_phase_on, ScreenWatch::Change::everything());
}

const std::vector<PixelRect>& ScreenRedraw::update(const Machine& machine, bool blink_phase_on,
                                                   const ScreenWatch::Change& changed) {
    boxes_.clear();
    // There are no copies to compare with yet, so everything is drawn and then remembered.
    if (!seen_) {
        renderer_.render(machine, blink_phase_on, frame_);
        remember(machine, blink_phase_on);
        boxes_.push_back({0, 0, kScreenWidth, kScreenHeight});
        return boxes_;
    }
    CellMask cells;
    mark_text_changes(machine.text(), changed.text_rows, blink_phase_on, cells);
    // The planes are skipped only when `graphics` is false and `graphics_each_look` is true. In
    // the other cases they are compared byte by byte.
    if (changed.graphics || !changed.graphics_each_look) {
        mark_graphics_changes(machine.graphics(), cells);
    }
    if (changed.pointer) {
        const PointerSeen pointer = pointer_seen(machine.pointer());
        if (!(pointer == pointer_)) {
            // The pointer leaves the cells it covered and takes new ones.
            mark_pointer_cells(pointer_, cells);
            mark_pointer_cells(pointer, cells);
            pointer_ = pointer;
        }
    }
    // Set only after mark_text_changes, which needs the old phase to see that it changed, and
    // before the early return, so that a change without blinking text is noted too.
    blink_phase_on_ = blink_phase_on;
    if (cells.none()) return boxes_;
    renderer_.render_cells(machine, blink_phase_on, cells, frame_);
    boxes_of(cells);
    return boxes_;
}

void ScreenRedraw::remember(const Machine& machine, bool blink_phase_on) {
    const TextScreen& text = machine.text();
    for (int row = 0; row < kTextRows; ++row) {
        const auto r = static_cast<std::size_t>(row);
        codes_[r] = text_row_codes(text, row);
        attributes_[r] = text_row_attributes(text, row);
        decoded_[r] = decode_text_row(codes_[r]);
    }
    for (int plane = 0; plane < kPlaneCount; ++plane) {
        // This also gives each copy its full size, which mark_graphics_changes relies on when it
        // compares.
        const auto bytes = plane_bytes(machine.graphics(), plane);
        planes_[static_cast<std::size_t>(plane)].assign(bytes.begin(), bytes.end());
    }
    pointer_ = pointer_seen(machine.pointer());
    blink_phase_on_ = blink_phase_on;
    seen_ = true;
}

void ScreenRedraw::mark_text_changes(const TextScreen& text,
                                     const std::bitset<kTextRows>& changed_rows,
                                     bool blink_phase_on, CellMask& cells) {
    const bool phase_changed = blink_phase_on != blink_phase_on_;
    if (changed_rows.none() && !phase_changed) return;
    for (int row = 0; row < kTextRows; ++row) {
        const auto r = static_cast<std::size_t>(row);
        // The row comes first because it refreshes attributes_, which the blink test below reads.
        // A cell that has just stopped blinking is already marked by its changed attribute.
        if (changed_rows.test(r)) mark_row_changes(text, row, cells);
        if (!phase_changed) continue;
        // Text that blinks shows in one phase only.
        for (int col = 0; col < kTextColumns; ++col) {
            const std::uint8_t a = attributes_[r][static_cast<std::size_t>(col)];
            if (attr::visible(a) && attr::blink(a)) cells.set(cell_index(col, row));
        }
    }
}

void ScreenRedraw::mark_row_changes(const TextScreen& text, int row, CellMask& cells) {
    const auto r = static_cast<std::size_t>(row);
    const auto codes = text_row_codes(text, row);
    if (codes != codes_[r]) {
        // A changed byte may pair with its neighbour or part from it, so the
        // row is read again and compared as characters.
        std::vector<TextCell> decoded = decode_text_row(codes);
        for (int col = 0; col < kTextColumns; ++col) {
            const auto c = static_cast<std::size_t>(col);
            // The width tells the two halves of a full-width character apart, as the second has
            // width 0. A run of one such character moved by a column keeps its code points but
            // swaps the halves.
            if (decoded[c].code_point != decoded_[r][c].code_point ||
                decoded[c].width != decoded_[r][c].width) {
                cells.set(cell_index(col, row));
            }
        }
        codes_[r] = codes;
        decoded_[r] = std::move(decoded);
    }
    const auto attributes = text_row_attributes(text, row);
    // Attributes are compared even when the codes are the same, since a new colour or flag alone
    // changes the picture.
    for (int col = 0; col < kTextColumns; ++col) {
        const auto c = static_cast<std::size_t>(col);
        if (attributes[c] != attributes_[r][c]) cells.set(cell_index(col, row));
    }
    attributes_[r] = attributes;
}

void ScreenRedraw::mark_graphics_changes(const Graphics& graphics, CellMask& cells) {
    for (int plane = 0; plane < kPlaneCount; ++plane) {
        const auto now = plane_bytes(graphics, plane);
        std::vector<std::uint8_t>& seen = planes_[static_cast<std::size_t>(plane)];
        // Most of the cost is avoided here when a plane is unchanged; the loop below runs only to
        // find which bytes differ.
        if (std::memcmp(now.data(), seen.data(), now.size()) == 0) continue;
        for (std::size_t i = 0; i < now.size(); ++i) {
            if (now[i] == seen[i]) continue;
            cells.set(cell_of_plane_byte(i));
            seen[i] = now[i];
        }
    }
}

void ScreenRedraw::boxes_of(const CellMask& cells) {
    // One box a run of rows whose changed cells span the same columns: a
    // changed column or block is one box, a scattered change a few.
    for (int row = 0; row < kTextRows; ++row) {
        // These start values mean that no cell is found yet; `last` stays -1 in a row without
        // marks.
        int first = kTextColumns;
        int last = -1;
        for (int col = 0; col < kTextColumns; ++col) {
            if (!cells.test(cell_index(col, row))) continue;
            first = std::min(first, col);
            last = col;
        }
        if (last < 0) continue;
        // Marks at columns 3 and 7 of rows 2 and 3 give one box: left 24, top 32, width 40, height
        // 32. The unmarked columns between them are included.
        const PixelRect box{first * kCellWidthPx, row * kCellHeightPx,
                            (last - first + 1) * kCellWidthPx, kCellHeightPx};
        if (!boxes_.empty()) {
            // Rows are taken downwards and give at most one box each, so only the last box can
            // touch this one. A row without marks between them breaks the run.
            PixelRect& above = boxes_.back();
            if (above.left == box.left && above.width == box.width &&
                above.top + above.height == box.top) {
                above.height += box.height;
                continue;
            }
        }
        boxes_.push_back(box);
    }
}

}  // namespace zrk
