// Picks the interactive frontend: the window when a display is there, else
// the terminal when standard input is one.
#pragma once

#include <memory>
#include <string>

#include "machine/machine.h"

namespace zrk {

// `which` is "auto", "window" or "terminal". Null, with the reason, when the
// frontend cannot run here.
std::unique_ptr<MachineHost> make_interactive_host(const std::string& which, int scale,
                                                   std::string& why);

// Whether `which` has a frontend to try at all: "auto" needs a display or a
// terminal on standard input. Without one the command line must say how to
// run (kNoFrontendMessage); any other failure is of the display or the
// terminal that was tried.
bool frontend_possible(const std::string& which);
inline constexpr char kNoFrontendMessage[] =
    "no display and standard input is not a terminal: pass --script FILE to run headless, "
    "or --frontend window|terminal";

}  // namespace zrk
