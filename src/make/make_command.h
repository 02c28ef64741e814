// MAKE: converts the score into an .MDC file.
#pragma once

#include "handoff/session.h"

namespace zrk {

[[noreturn]] void MakeCommand(Session& s);

}  // namespace zrk
