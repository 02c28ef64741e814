#include "dialogs/dialog_frame.h"

namespace zrk {

void ClearDialogText(Session& s) {
    for (int row = 9; row <= 15; ++row) {
        s.machine.Locate(25, row);
        s.machine.PrintBlanks(30);
    }
}

void ClearButtonRow(Session& s) {
    Machine& m = s.machine;
    m.PointerHide();
    m.FillBox(205, 239, 432, 256, 0);
    m.PointerMoveTo(s.MOUSEX, s.MOUSEY);
    m.PointerShow();
}

}  // namespace zrk
