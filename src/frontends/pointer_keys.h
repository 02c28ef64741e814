// Keys that work the machine's pointer, for a user without a mouse: one
// moves the pointer to the next place that takes a click (a live dialog
// button or an entry of the directory listing), one to the previous, and
// one clicks the left button where the pointer stands. The companion sees
// exactly the pointer moves and clicks a mouse would give it, so every rule
// of the dialogs holds as it is; the keys themselves never reach the
// machine's keyboard, and none of them is a key the dialogs read.
//
// The places are read from the screen the user sees: the button labels in
// the dialog's button row, or the entries of the listing and a blank row
// after them.
//
// A jump goes by way of a point over nothing, where the pointer stays until
// the program has read it once: a mouse moving from one button to the next
// passes over the gap between them, and the dialogs put a highlighted label
// back to normal only when they see the pointer over no button.
#pragma once

#include <optional>
#include <string>
#include <utility>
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
// as standing on it, the pixel the keys put the pointer on, and a pixel near
// it over nothing, by way of which the keys jump there.
struct PointerTarget {
    int left = 0;
    int top = 0;
    int right = 0;  // inclusive
    int bottom = 0;
    int x = 0;
    int y = 0;
    int gap_x = 0;
    int gap_y = 0;
    // A blank row of the listing: a click there is the mouse's click on a
    // blank row, which goes back to the dialog without a pick.
    bool blank = false;

    bool contains(int px, int py) const {
        return left <= px && px <= right && top <= py && py <= bottom;
    }
    bool operator==(const PointerTarget&) const = default;
};

// The places of the screen as it stands, in reading order: the button
// labels that the button row shows (DIR only where it is live), or, while
// the directory listing is up, every listing slot that holds an entry and
// then the first blank slot after them.
std::vector<PointerTarget> pointer_targets(const TextScreen& text);

// Where the pointer stands, in words for a title or a status line: "DIR",
// "YES", "EXIT" or "N O" on a button, the name of a listing entry ("SONG.ZRK",
// "DATA <DIR>", ".. <DIR>"), "a blank row" on the listing's blank place;
// none over anything else.
std::optional<std::string> pointer_place_name(const TextScreen& text, int x, int y);

// What --help says of the keys of the interactive frontends.
inline constexpr char kInteractiveKeysHelp[] =
    "Keys in the window and the terminal (a mouse works too: point at a button or a listing\n"
    "entry and click the left button):\n"
    "  Tab, Shift-Tab     move the pointer to the next or previous button or listing entry\n"
    "  Ctrl-Space or F2   click the left button where the pointer stands\n"
    "  Ctrl-Z             suspend the terminal frontend (fg brings it back)\n"
    "  F11                full screen on and off (window; it may also be resized at will)\n"
    "The name field takes typing, RETURN, ESC, the cursor keys, BS, DEL and INS as ever.\n"
    "In the listing Tab also stops at a blank row: a click there goes back to the dialog,\n"
    "as a mouse click on a blank row does. Right after entering a folder it lists that\n"
    "folder again, as the mouse's does: pick a file there to go back with its name.\n"
    "The window's title, and a status line under the screen of a terminal of more than 25\n"
    "rows, say where the pointer stands and, after a drive refused, which setting may help.";

// The pointer keys of one frontend, with the jump under way.
class PointerKeys {
public:
    // kNext and kPrevious move the pointer from a place to the one after or
    // before it, from anywhere else to the first place after or before the
    // pointer, wrapping round, first to the place's point over nothing;
    // kClick presses and releases the left button through the latch, so
    // that the program sees the click, on the place of a jump under way.
    void apply(Machine& machine, ButtonLatch& latch, PointerKey key);
    // To be called before every read of the program: a jump whose point over
    // nothing the program has read lands on its place.
    void before_read(Machine& machine);
    // To be called after every button read of the program, which reads the
    // pointer's position along with the button.
    void after_button_read();
    // A jump waits at its point over nothing: a frontend shows the pointer
    // where it lands, not there.
    bool jumping() const { return landing_.has_value(); }

    // The program reads the buttons within a few reads of every poll that
    // looks at the pointer; a loop that reads only keys never looks at it,
    // and the jump lands after this many reads without a button read.
    static constexpr int kMostReadsAtGap = 8;

private:
    void land(Machine& machine);

    std::optional<std::pair<int, int>> landing_;
    bool gap_read_ = false;
    int reads_at_gap_ = 0;
};

}  // namespace zrk
