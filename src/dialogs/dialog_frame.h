// The dialog frame's small shared routines.
#pragma once

#include "handoff/session.h"

namespace zrk {

// Blanks columns 25-54 of text rows 9 to 15, row by row from row 9.
void ClearDialogText(Session& s);
// Hides the pointer, erases the button row (205,239)-(432,256) in colour 0,
// then shows the pointer again at the editor's position MOUSEX, MOUSEY.
void ClearButtonRow(Session& s);

// The status line of a command at work ("Writing...", "Reading..."): the text
// at (28, 15) in blinking letters.
void ShowStatusLine(Session& s, const char* text);
// The progress of a command over the bars, at (48, 15): done / total x 100,
// rounded, right-aligned in three characters and a percent sign, so that bar
// 1 of 4 shows " 25%".
void ShowProgress(Session& s, int done, int total);

// The short buzz of a refused click or key, and of a message that waits for
// an answer.
void Beep(Session& s);

}  // namespace zrk
