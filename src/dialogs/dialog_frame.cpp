/*
 * Clears and updates the dialog area through the machine; button labels are text and their boxes
 * graphics, so each layer has its own clearing routine.
 */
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

void ShowStatusLine(Session& s, const char* text) {
    Machine& m = s.machine;
    m.SetTextAttr(text_code::kBlinking);
    m.Locate(28, 15);
    m.PrintText(text);
    // Without this, the percentage ShowProgress prints on the same row would blink too.
    m.SetTextAttr(text_code::kNormal);
}

void ShowProgress(Session& s, int done, int total) {
    s.machine.Locate(48, 15);
    // Both counts become float first, as integer division would turn 1 of 4 into 0.
    s.machine.PrintFormatted("###%", static_cast<float>(done) / static_cast<float>(total) * 100.0f);
}

void Beep(Session& s) {
    s.machine.Buzzer(true);
    s.machine.Pause(50);
    s.machine.Buzzer(false);
}

}  // namespace zrk
