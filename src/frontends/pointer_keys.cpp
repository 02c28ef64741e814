/*
 * Reads the codes and attributes of the text screen to find where a click would count, then turns
 * a key into a pointer move or a click. The button row is tried first, and the listing is looked
 * at only when it yields no live buttons. Each move key builds the list of places afresh and
 * nothing is kept between keys, so the pointer's own position is the only record of which place is
 * current.
 */
#include "frontends/pointer_keys.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "dialogs/buttons.h"
#include "frontends/screen_renderer.h"
#include "frontends/text_decode.h"

namespace zrk {

namespace {

// A dialog button: where its label stands in the button row, the labels it
// may carry, and the pixel columns where a click on it counts (the third
// button clicks only up to x 423, whichever label it carries).
struct ButtonPlace {
    int column;
    // An empty string fills the unused place; label_shown refuses it, so it cannot match.
    std::array<std::string_view, 2> labels;
    int click_left;
    int click_right;
};

// The order matters: targets are pushed in this order and stepped through by index, so it must run
// from left to right. button_targets also takes entry 1 to be YES.
constexpr std::array<ButtonPlace, 3> kButtonPlaces{{
    {26, {"DIR", ""}, 206, 231},
    {44, {"YES", ""}, 350, 375},
    {50, {kLabelExit, kLabelNo}, 398, 423},
}};

// The listing stands two entries a row in slots of 40 columns, from row 2
// on; row 1 holds its header, which no dialog writes.
constexpr int kHeaderRow = 1;
constexpr int kFirstEntryRow = 2;
constexpr std::array<int, 2> kSlotColumns{0, 40};
constexpr int kSlotWidthPx = kScreenWidth / 2;

using RowCodes = std::array<std::uint8_t, kTextColumns>;

bool label_shown(const RowCodes& codes, const RowCodes& attributes, int column,
                 std::string_view label) {
    // The length check comes first, so a label that would run past the end of the row is refused
    // before any cell is indexed.
    if (label.empty() || column + static_cast<int>(label.size()) > kTextColumns) return false;
    for (std::size_t i = 0; i < label.size(); ++i) {
        const auto at = static_cast<std::size_t>(column) + i;
        if (codes[at] != static_cast<std::uint8_t>(label[i]) || !attr::visible(attributes[at]))
            return false;
    }
    return true;
}

bool blank_code(std::uint8_t code) {
    return code == ' ' || code == 0;
}

bool row_has_text(const RowCodes& codes, const RowCodes& attributes) {
    for (std::size_t i = 0; i < codes.size(); ++i) {
        if (!blank_code(codes[i]) && attr::visible(attributes[i])) return true;
    }
    return false;
}

std::vector<PointerTarget> button_targets(const TextScreen& text) {
    const RowCodes codes = text_row_codes(text, kButtonRow);
    const RowCodes attributes = text_row_attributes(text, kButtonRow);
    std::vector<PointerTarget> targets;
    bool yes_shown = false;
    for (const ButtonPlace& place : kButtonPlaces) {
        const bool shown =
            std::any_of(place.labels.begin(), place.labels.end(), [&](std::string_view label) {
                return label_shown(codes, attributes, place.column, label);
            });
        if (!shown) continue;
        if (place.column == kButtonPlaces[1].column) yes_shown = true;
        // The pointer goes to the middle of the click range, rounded down: 206 to 231 gives 218.
        targets.push_back({place.click_left, kButtonRowTop, place.click_right, kButtonRowBottom,
                           (place.click_left + place.click_right) / 2,
                           kButtonRow * kCellHeightPx + kCellHeightPx / 2});
    }
    // Every dialog with buttons shows YES; labels without it are some other
    // text that happens to stand there.
    if (!yes_shown) targets.clear();
    return targets;
}

std::vector<PointerTarget> listing_targets(const TextScreen& text) {
    std::vector<PointerTarget> targets;
    // Without visible text in the header row, the rows below are not taken for a listing.
    if (!row_has_text(text_row_codes(text, kHeaderRow), text_row_attributes(text, kHeaderRow)))
        return targets;
    for (int row = kFirstEntryRow; row < kTextRows; ++row) {
        const RowCodes codes = text_row_codes(text, row);
        for (std::size_t slot = 0; slot < kSlotColumns.size(); ++slot) {
            const int column = kSlotColumns[slot];
            // The first cell of a slot alone decides whether it holds an entry.
            if (blank_code(codes[static_cast<std::size_t>(column)])) continue;
            const int left = static_cast<int>(slot) * kSlotWidthPx;
            const int top = row * kCellHeightPx;
            // Right and bottom are inclusive, hence the minus one, which keeps neighbouring boxes
            // from overlapping. The pointer is put one cell in from the slot's left edge.
            targets.push_back({left, top, left + kSlotWidthPx - 1, top + kCellHeightPx - 1,
                               column * kCellWidthPx + kCellWidthPx, top + kCellHeightPx / 2});
        }
    }
    return targets;
}

// Reading order: by text row, then from left to right.
bool before(int x_a, int y_a, int x_b, int y_b) {
    // Comparing rows instead of pixels keeps small height differences within a row from upsetting
    // the left-to-right order. Equal positions give false.
    const int row_a = y_a / kCellHeightPx;
    const int row_b = y_b / kCellHeightPx;
    return row_a != row_b ? row_a < row_b : x_a < x_b;
}

}  // namespace

std::vector<PointerTarget> pointer_targets(const TextScreen& text) {
    std::vector<PointerTarget> targets = button_targets(text);
    if (targets.empty()) targets = listing_targets(text);
    return targets;
}

void apply_pointer_key(Machine& machine, ButtonLatch& latch, PointerKey key) {
    Pointer& pointer = machine.pointer();
    if (key == PointerKey::kClick) {
        // A click acts where the pointer stands and needs no target, so it is handled before the
        // screen is read. The latch holds the release back, which lets both calls be made at once.
        latch.press(pointer, 1);
        latch.release(pointer, 1);
        return;
    }
    const std::vector<PointerTarget> targets = pointer_targets(machine.text());
    if (targets.empty()) return;
    const int count = static_cast<int>(targets.size());
    const bool forward = key == PointerKey::kNext;
    const int x = pointer.x();
    const int y = pointer.y();
    int chosen = -1;
    for (int i = 0; i < count; ++i) {
        if (targets[static_cast<std::size_t>(i)].contains(x, y)) {
            // Going back adds count - 1 instead of subtracting one, so the remainder is never
            // negative: with three targets, index 0 leads to (0 + 2) % 3 = 2.
            chosen = (i + (forward ? 1 : count - 1)) % count;
            break;
        }
    }
    if (chosen < 0) {
        // This is the wrapped choice, kept when the scan finds nothing beyond the pointer.
        chosen = forward ? 0 : count - 1;
        // The scan runs in the direction of travel, so its first hit is the nearest place. With
        // all three buttons shown and the pointer between them at x 300 in their row, forward
        // passes 218 and stops at 362; backward passes 410 and 362 and stops at 218.
        for (int n = 0; n < count; ++n) {
            const int i = forward ? n : count - 1 - n;
            const PointerTarget& t = targets[static_cast<std::size_t>(i)];
            if (forward ? before(x, y, t.x, t.y) : before(t.x, t.y, x, y)) {
                chosen = i;
                break;
            }
        }
    }
    const PointerTarget& target = targets[static_cast<std::size_t>(chosen)];
    pointer.move_to(target.x, target.y);
}

}  // namespace zrk
