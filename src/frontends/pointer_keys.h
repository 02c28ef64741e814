// Keys that work the machine's pointer, for a user without a mouse: one
// moves the pointer to the next place that takes a click (a live dialog
// button or an entry of the directory listing), one to the previous, and
// one clicks the left button where the pointer stands. The companion sees
// exactly the pointer moves and clicks a mouse would give it, so every rule
// of the dialogs holds as it is; the keys themselves never reach the
// machine's keyboard, and none of them is a key the dialogs read.
//
// The places are read from the screen the user sees: the button labels in
// the dialog's button row, or the entries of the listing.
#pragma once

#include <vector>

#include "frontends/pacing.h"
#include "machine/machine.h"

namespace zrk {

enum class PointerKey {
    kNext,      // Tab
    kPrevious,  // Shift-Tab
    kClick,     // Ctrl-Space or F2
};

// A place that takes a click: the pixel box over which the pointer counts
// as standing on it, and the pixel the keys put the pointer on.
struct PointerTarget {
    int left = 0;
    int top = 0;
    int right = 0;  // inclusive
    int bottom = 0;
    int x = 0;
    int y = 0;

    bool contains(int px, int py) const {
        return left <= px && px <= right && top <= py && py <= bottom;
    }
    bool operator==(const PointerTarget&) const = default;
};

// The places of the screen as it stands, in reading order: the button
// labels that the button row shows (DIR only where it is live), or, while
// the directory listing is up, every listing slot that holds an entry.
std::vector<PointerTarget> pointer_targets(const TextScreen& text);

// What --help says of the keys of the interactive frontends.
inline constexpr char kInteractiveKeysHelp[] =
    "Keys in the window and the terminal (a mouse works too: point at a button or a listing\n"
    "entry and click the left button):\n"
    "  Tab, Shift-Tab     move the pointer to the next or previous button or listing entry\n"
    "  Ctrl-Space or F2   click the left button where the pointer stands\n"
    "  Ctrl-Z             suspend the terminal frontend (fg brings it back)\n"
    "  F11                full screen on and off (window; it may also be resized at will)\n"
    "The name field takes typing, RETURN, ESC, the cursor keys, BS, DEL and INS as ever.";

// Moves the pointer for kNext and kPrevious (from a place to the one after
// or before it, from anywhere else to the first place after or before the
// pointer, wrapping round), or presses and releases the left button for
// kClick through the latch, so that the program sees the click.
void apply_pointer_key(Machine& machine, ButtonLatch& latch, PointerKey key);

}  // namespace zrk
