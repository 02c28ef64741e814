// SAVE: writes the score as a score file.
#pragma once

#include "handoff/session.h"

namespace zrk {

[[noreturn]] void SaveCommand(Session& s);

// The score file body after the file was opened: header, marker and count
// lines, every bar with a free-space check before it, and the notice line.
bool WriteScoreFileBody(Session& s, bool& inside);

}  // namespace zrk
