// The terminal frontend: the machine's 80x25 text screen in a character
// terminal through ncursesw, the graphics as braille dots where no text
// stands, the mouse through the terminal's own mouse reports, and the buzzer
// as the terminal bell. The terminal is given back as it was on every way
// out: the end of the run, an exit, and the signals that end the process.
#pragma once

#include <memory>
#include <string>

#include "machine/machine.h"

namespace zrk {

// Null, with the reason, when standard input and output are no terminal or
// the terminal type is unknown. Only one terminal host can live at a time.
std::unique_ptr<MachineHost> make_terminal_host(std::string& why);

}  // namespace zrk

// The module's entry, found by name when zrkfile loads it: a new terminal
// host, or null with the reason in `why`.
extern "C" zrk::MachineHost* zrk_terminal_module_make_host(std::string* why);
