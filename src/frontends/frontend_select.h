// Picks the interactive frontend: the window when a display is there, else
// the terminal when standard input is one.
#pragma once

#include <memory>
#include <string>

#include "platform/machine.h"

namespace zrk {

// `which` is "auto", "window" or "terminal". Null, with the reason, when the
// frontend cannot run here.
std::unique_ptr<MachineHost> make_interactive_host(const std::string& which, int scale, std::string& why);

}  // namespace zrk
