// The window frontend: the machine's 640x400 screen in a window through
// SDL2, scaled by a whole number and centred in a window that may be resized
// or made full screen (F11), with the machine's own pointer, the host's keys
// and mouse as the machine's keyboard and two-button mouse, and the buzzer as
// a short tone.
#pragma once

#include <memory>
#include <string>

#include "machine/machine.h"

namespace zrk {

// Null, with the reason, when no window can be opened (no display). A scale
// of 0 opens the window at the largest whole scale that fits the display.
std::unique_ptr<MachineHost> make_window_host(int scale, std::string& why);

}  // namespace zrk

// The module's entry, found by name when zrkfile loads it: a new window
// host, or null with the reason in `why`.
extern "C" zrk::MachineHost* zrk_window_module_make_host(int scale, std::string* why);
