// The way back to the score editor that every command ends in.
#pragma once

#include "handoff/session.h"

namespace zrk {

inline constexpr char kEditorProgramName[] = "ZRK.EXE";

[[noreturn]] void ReturnToEditor(Session& s);
// The second half, entered directly by a finished load.
[[noreturn]] void HandBackState(Session& s);
void ShowWaitMessage(Session& s);

}  // namespace zrk
