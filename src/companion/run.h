// Runs the companion on a machine with a frontend attached, and carries out
// how the run ended. Shared by the programs and the end-to-end tests.
#pragma once

#include <string>

#include "machine/machine.h"

namespace zrk {

// Whether the editor handed over: the hand-off byte holds the start mark.
// Without it the companion only asks for the editor, so the programs look
// before they open a window or take over a terminal.
bool started_by_editor(const Machine& machine);

// The end of a run started without the start mark: the fixed message on
// standard output, and a line on standard error that says in English what
// happened and what to do, naming the memory file that was looked at.
ProgramEnd started_by_hand_end(const std::string& memory_path);

// Runs start-up to its end. Returns how the run ended; the memory file is
// written back only when the editor is to be started.
ProgramEnd run_companion(Machine& machine, const std::string& memory_path);

// Carries out an end: prints its messages, and for kStartProgram replaces
// the process by the program (returning only when that fails). Returns the
// exit status.
int finish_run(const ProgramEnd& end);

}  // namespace zrk
