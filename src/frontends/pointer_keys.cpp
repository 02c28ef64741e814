#include "frontends/pointer_keys.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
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
// The cells of a slot that the browser highlights and reads a pick from.
constexpr std::size_t kSlotCells = 31;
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

// The first x left of a button's click range that is over no button by the
// dialogs' own hover tests, which reach further than the clicks (the third
// button highlights up to the wide EXIT box).
int gap_left_of(int click_left) {
    int x = click_left - 1;
    while (x > 0 && (over_dir(x) || over_yes(x) || hover_third(x))) --x;
    return x;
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
        const int y = kButtonRow * kCellHeightPx + kCellHeightPx / 2;
        PointerTarget target{place.click_left,
                             kButtonRowTop,
                             place.click_right,
                             kButtonRowBottom,
                             (place.click_left + place.click_right) / 2,
                             y,
                             gap_left_of(place.click_left),
                             y};
        targets.push_back(target);
    }
    // Every dialog with buttons shows YES; labels without it are some other
    // text that happens to stand there.
    if (!yes_shown) targets.clear();
    return targets;
}

bool slot_blank(const RowCodes& codes, std::size_t slot) {
    const auto first = static_cast<std::size_t>(kSlotColumns[slot]);
    for (std::size_t col = first; col < first + kSlotCells && col < codes.size(); ++col) {
        if (!blank_code(codes[col])) return false;
    }
    return true;
}

PointerTarget listing_slot(int row, std::size_t slot, bool blank) {
    const int column = kSlotColumns[slot];
    const int left = static_cast<int>(slot) * kSlotWidthPx;
    const int top = row * kCellHeightPx;
    const int x = column * kCellWidthPx + kCellWidthPx;
    // The header row is over no entry: the browser takes rows from the
    // first entry row on.
    return {left,
            top,
            left + kSlotWidthPx - 1,
            top + kCellHeightPx - 1,
            x,
            top + kCellHeightPx / 2,
            x,
            kHeaderRow * kCellHeightPx + kCellHeightPx / 2,
            blank};
}

std::vector<PointerTarget> listing_targets(const TextScreen& text) {
    std::vector<PointerTarget> targets;
    if (!row_has_text(text_row_codes(text, kHeaderRow), text_row_attributes(text, kHeaderRow)))
        return targets;
    // The first wholly blank slot after the last entry: a click there picks
    // nothing, and the browser goes back to the dialog.
    std::optional<PointerTarget> blank;
    for (int row = kFirstEntryRow; row < kTextRows; ++row) {
        const RowCodes codes = text_row_codes(text, row);
        for (std::size_t slot = 0; slot < kSlotColumns.size(); ++slot) {
            if (!blank_code(codes[static_cast<std::size_t>(kSlotColumns[slot])])) {
                targets.push_back(listing_slot(row, slot, false));
                blank.reset();
            } else if (!blank && slot_blank(codes, slot)) {
                blank = listing_slot(row, slot, true);
            }
        }
    }
    if (blank) targets.push_back(*blank);
    return targets;
}

// The characters of cells first..first+count-1 of a row, printable ASCII
// as it stands and anything else as a blank, trailing blanks cut.
std::string row_cells(const RowCodes& codes, int first, int count) {
    std::string out;
    for (int col = first; col < first + count && col < kTextColumns; ++col) {
        const std::uint8_t code = codes[static_cast<std::size_t>(col)];
        out.push_back(code >= 0x20 && code < 0x7F ? static_cast<char>(code) : ' ');
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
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

std::optional<std::string> pointer_place_name(const TextScreen& text, int x, int y) {
    const std::vector<PointerTarget> buttons = button_targets(text);
    if (!buttons.empty()) {
        // The label under the pointer: DIR, YES, EXIT or N O.
        const RowCodes codes = text_row_codes(text, kButtonRow);
        for (const ButtonPlace& place : kButtonPlaces) {
            const PointerTarget* on = nullptr;
            for (const PointerTarget& t : buttons) {
                if (t.left == place.click_left && t.contains(x, y)) on = &t;
            }
            if (on == nullptr) continue;
            for (std::string_view label : place.labels) {
                if (!label.empty() &&
                    row_cells(codes, place.column, static_cast<int>(label.size())) == label)
                    return std::string(label);
            }
        }
        return std::nullopt;
    }
    const std::vector<PointerTarget> entries = listing_targets(text);
    const auto on = std::find_if(entries.begin(), entries.end(),
                                 [&](const PointerTarget& t) { return t.contains(x, y); });
    if (on == entries.end()) return std::nullopt;
    if (on->blank) return "a blank row";
    // A listing entry: name, extension or <DIR>, as the browser reads a pick.
    const RowCodes codes = text_row_codes(text, on->y / kCellHeightPx);
    const int column = on->left / kCellWidthPx;
    const std::string name = row_cells(codes, column, 8);
    if (row_cells(codes, column + 13, 5) == "<DIR>") return name + " <DIR>";
    const std::string extension = row_cells(codes, column + 9, 3);
    return extension.empty() ? name : name + "." + extension;
}

void PointerKeys::land(Machine& machine) {
    if (!landing_) return;
    machine.pointer().move_to(landing_->first, landing_->second);
    landing_.reset();
    gap_read_ = false;
    reads_at_gap_ = 0;
}

void PointerKeys::before_read(Machine& machine) {
    if (!landing_) return;
    if (gap_read_ || ++reads_at_gap_ > kMostReadsAtGap) land(machine);
}

void PointerKeys::after_button_read() {
    if (landing_) gap_read_ = true;
}

void PointerKeys::apply(Machine& machine, ButtonLatch& latch, PointerKey key) {
    // A key that comes while a jump waits at its gap goes on from the place
    // the jump was going to.
    land(machine);
    Pointer& pointer = machine.pointer();
    if (key == PointerKey::kClick) {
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
            chosen = (i + (forward ? 1 : count - 1)) % count;
            break;
        }
    }
    if (chosen < 0) {
        chosen = forward ? 0 : count - 1;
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
    pointer.move_to(target.gap_x, target.gap_y);
    landing_ = std::make_pair(target.x, target.y);
}

}  // namespace zrk
