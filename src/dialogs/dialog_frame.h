// The dialog frame's small shared routines.
#pragma once

#include "handoff/session.h"

namespace zrk {

// Blanks columns 25-54 of text rows 9 to 15, row by row from row 9.
void ClearDialogText(Session& s);
// Hides the pointer, erases the button row (205,239)-(432,256) in colour 0,
// then shows the pointer again at the editor's position MOUSEX, MOUSEY.
void ClearButtonRow(Session& s);

}  // namespace zrk
