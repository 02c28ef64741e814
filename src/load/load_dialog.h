// LOAD: the dialog that takes a file name, typed or picked from the
// directory listing, and hands it to score loading.
#pragma once

#include "handoff/session.h"

namespace zrk {

[[noreturn]] void LoadDialog(Session& s);
// ARG for the field from BUF: cut to 23 characters, the drive put in front,
// and a bare drive or directory turned into the default pattern.
void PrepareLoadField(Session& s);
// Completes the text the field ended with (in BUF) into a name or pattern.
// False when YES came with an empty field: the caller beeped and opens the
// field again.
bool NormaliseLoadName(Session& s);
// After a finished load: the DIR label blanked, the dialog text cleared and
// the button row erased, the pointer back at the editor's position.
void CloseLoadDialog(Session& s);

}  // namespace zrk
