// Start-up of the companion and the dispatch to its one command.
#pragma once

#include "handoff/session.h"

namespace zrk {

inline constexpr char kPictureFileName[] = "ZRK.DRW";
inline constexpr char kHelperFileName[] = "ZRK.BIN";

// The program entry: checks the hand-off byte, draws the start-up screen,
// reads the editor state and the helper, and dispatches. Never returns: the
// run ends through the machine (the editor started, or a stop).
[[noreturn]] void StartUp(Session& s);
[[noreturn]] void DispatchCommand(Session& s);
// The arrow pointer, initialised and not shown.
void InitPointer(Session& s);

// The text asking the user to start the editor, in Shift JIS.
extern const char kStartEditorMessage[];

}  // namespace zrk
