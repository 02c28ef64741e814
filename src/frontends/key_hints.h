// What the interactive frontends say beside the machine's screen, where the
// host has room for it: the window in its title, the terminal in status
// lines under the 80x25 screen when it has more rows. They name the pointer
// keys, where the pointer stands, and, after a drive refused what the
// program asked, the setting of the drive map that may be the cause. The
// machine's own screen is never drawn on.
#pragma once

#include <optional>
#include <string>

#include "machine/machine.h"

namespace zrk {

enum class HintFrontend { kWindow, kTerminal };

// The keys of that frontend, in one line.
std::string pointer_keys_hint(HintFrontend frontend);

// Where the pointer stands, when it is on a place the keys step to:
// "pointer on YES", "pointer on SONG.ZRK", "pointer on a blank row (a click
// goes back to the dialog)".
std::optional<std::string> pointer_place_hint(const Machine& machine);

// What may help after the drive's refusal: the variable to set, by name.
std::string drive_refusal_hint(const Dos& dos, const DriveRefusal& refusal);

// The window's title: the program, the refusal's hint when there was one,
// where the pointer stands and the keys.
std::string window_title(const Machine& machine);

// The terminal's status lines, as many as `rows` (one or two) give room
// for: the first names where the pointer stands and the keys; after a
// refusal its hint goes on the second, or before the rest on a single line.
std::vector<std::string> terminal_status_lines(const Machine& machine, int rows);

}  // namespace zrk
