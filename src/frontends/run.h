// Runs the companion on a machine with a frontend attached, and carries out
// how the run ended. Shared by the programs and the end-to-end tests.
#pragma once

#include <string>

#include "platform/machine.h"

namespace zrk {

// Runs start-up to its end. Returns how the run ended; the memory file is
// written back only when the editor is to be started.
ProgramEnd run_companion(Machine& machine, const std::string& memory_path);

// Carries out an end: prints its messages, and for kStartProgram replaces
// the process by the program (returning only when that fails). Returns the
// exit status.
int finish_run(const ProgramEnd& end);

}  // namespace zrk
