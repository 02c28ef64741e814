// The dialog buttons: their codes and hit ranges, the pointer routines that
// highlight and poll them, the overwrite question, and the opening of a
// command dialog that SAVE, LOAD and MAKE share.
#pragma once

#include <cstdint>
#include <string_view>

#include "handoff/session.h"

namespace zrk {

// Button codes, returned in Q in the same value space as key codes.
inline constexpr std::int16_t kButtonDir = 253;
inline constexpr std::int16_t kButtonThird = 254;  // "EXIT", or "N O" in the overwrite question
inline constexpr std::int16_t kButtonYes = 255;

// Control levels of the name field: which buttons are live.
inline constexpr std::int16_t kLevelYesExit = -1;     // SAVE and MAKE
inline constexpr std::int16_t kLevelYesExitDir = -2;  // LOAD

// The button row: text row 15, pixel rows 239-256.
inline constexpr int kButtonRow = 15;
inline constexpr int kButtonRowTop = 239;
inline constexpr int kButtonRowBottom = 256;

// Labels of the third button.
inline constexpr char kLabelExit[] = "EXIT";
inline constexpr char kLabelNo[] = "N O";

// The name field that every command dialog edits.
inline constexpr std::int16_t kNameFieldColumn = 28;
inline constexpr std::int16_t kNameFieldRow = 13;
inline constexpr std::int16_t kNameFieldLength = 23;

// Hit ranges: every bound is exclusive, so 349 < x < 376 is YES. The third
// button highlights up to x 431 (the wide EXIT box) but clicks only up to 423
// (the narrow N O box), whichever label it carries.
constexpr bool over_dir(int x) {
    return 205 < x && x < 232;
}
constexpr bool over_yes(int x) {
    return 349 < x && x < 376;
}
constexpr bool hover_third(int x) {
    return 397 < x && x < 432;
}
constexpr bool click_third(int x) {
    return 397 < x && x < 424;
}
constexpr bool in_button_row(int y) {
    return kButtonRowTop <= y && y <= kButtonRowBottom;
}

// Reads the pointer into XP, YP and LFT and redraws the button labels for
// that position: the label under the pointer in reverse video, or the whole
// row normal (XP set to 0) when the pointer is between buttons or outside the
// row. Reads CTRL_LVL and IND.
void ButtonHover(Session& s);
// The second entry of ButtonHover: starts at the row test with XP and YP as
// they are, without reading the pointer.
void ButtonHoverFromRowTest(Session& s);
// One poll of YES and the third button: with the left button down over one of
// them Q becomes 255 or 254 (the pointer's y is not tested); otherwise Q stays
// as it was and only the labels are redrawn. Returns at once either way.
void ConfirmPoll(Session& s);
// Reads the left button until it is up.
void WaitForRelease(Session& s);
// Reads the left button until it is down.
void WaitForClick(Session& s);

// "File already exist." / "Overwrite?" with the buttons YES and N O, polled
// until one of them is clicked. Leaves Q = 255 (overwrite) or 254 (do not),
// IND = "EXIT" and CTRL_LVL = -1, and returns once the left button is up.
void AskOverwrite(Session& s);

enum class DialogButtons {
    kYesExit,     // SAVE and MAKE
    kDirYesExit,  // LOAD
};

// The command dialog's title at (25,9) in reverse video.
void PrintDialogTitle(Session& s, std::string_view title);
// The button boxes and labels, and the pointer placed at (pointer_x,
// pointer_y) and shown, each dialog in its own drawing order.
void OpenDialogButtons(Session& s, DialogButtons buttons, int pointer_x, int pointer_y);
// "FILE NAME" at (26,12) and the field brackets at (26,13).
void PrintNameFieldFrame(Session& s);
// A whole command dialog in the order SAVE, LOAD and MAKE draw it: title,
// buttons and pointer, label and brackets. The field itself is left to
// EditField.
void OpenCommandDialog(Session& s, std::string_view title, DialogButtons buttons, int pointer_x,
                       int pointer_y);

}  // namespace zrk
