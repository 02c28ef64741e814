#include "dialogs/buttons.h"

#include <string>

#include "dialogs/dialog_frame.h"

namespace zrk {

namespace {

// Label cells of the button row.
constexpr int kDirLabelColumn = 26;
constexpr int kYesLabelColumn = 44;
constexpr int kThirdLabelColumn = 50;

// Button boxes, colour 7 on the graphics layer.
constexpr int kBoxColour = 7;
constexpr int kEraseColour = 0;

void PrintReverse(Machine& m, int col, int row, std::string_view text) {
    m.Locate(col, row);
    m.SetTextAttr(text_code::kReverse);
    m.PrintText(text);
    // Every highlighted print goes back to normal, so the next print of any
    // routine starts from the normal attribute.
    m.SetTextAttr(text_code::kNormal);
}

void DrawYesBox(Machine& m) {
    m.DrawBox(349, kButtonRowTop, 376, kButtonRowBottom, kBoxColour);
}
void DrawExitBox(Machine& m) {
    m.DrawBox(397, kButtonRowTop, 432, kButtonRowBottom, kBoxColour);
}
void DrawDirBox(Machine& m) {
    m.DrawBox(205, kButtonRowTop, 232, kButtonRowBottom, kBoxColour);
}

void PrintYesExitLabels(Machine& m) {
    m.Locate(kYesLabelColumn, kButtonRow);
    m.PrintText("YES   EXIT");
}

}  // namespace

void ButtonHover(Session& s) {
    Machine& m = s.machine;
    // The button is read before the position: a frontend may move the
    // pointer and press in the same poll, and the press must be judged at the
    // place where it was made.
    s.LFT = static_cast<std::int16_t>(m.PointerButton(1) == 1 ? 1 : 0);
    s.XP = static_cast<std::int16_t>(m.PointerX());
    s.YP = static_cast<std::int16_t>(m.PointerY());
    ButtonHoverFromRowTest(s);
}

void ButtonHoverFromRowTest(Session& s) {
    Machine& m = s.machine;
    if (!in_button_row(s.YP)) {
        // Outside the row no x counts, and the field's click test sees 0.
        s.XP = 0;
    } else if (over_yes(s.XP)) {
        PrintReverse(m, kYesLabelColumn, kButtonRow, "YES");
        return;
    } else if (s.CTRL_LVL == kLevelYesExitDir && over_dir(s.XP)) {
        PrintReverse(m, kDirLabelColumn, kButtonRow, "DIR");
        return;
    } else if (hover_third(s.XP)) {
        PrintReverse(m, kThirdLabelColumn, kButtonRow, s.IND);
        return;
    }
    // Normal redraw of the whole row. Where DIR is not live its label is
    // still written, hidden, so that its cells stay visibly empty.
    m.Locate(kDirLabelColumn, kButtonRow);
    m.SetTextAttr(s.CTRL_LVL == kLevelYesExitDir ? text_code::kNormal : text_code::kHidden);
    m.PrintText("DIR");
    m.SetTextAttr(text_code::kNormal);
    m.Locate(kYesLabelColumn, kButtonRow);
    m.PrintText("YES   " + s.IND);
}

void ConfirmPoll(Session& s) {
    Machine& m = s.machine;
    // As in ButtonHover, the press is read first and judged where it was made.
    const bool left_down = m.PointerButton(1) == 1;
    s.XP = static_cast<std::int16_t>(m.PointerX());
    s.YP = static_cast<std::int16_t>(m.PointerY());
    if (left_down) {
        // The question is answered by x alone: a click above or below a
        // button still counts.
        if (over_yes(s.XP)) s.Q = kButtonYes;
        if (click_third(s.XP)) s.Q = kButtonThird;
        return;
    }
    ButtonHoverFromRowTest(s);
}

void WaitForRelease(Session& s) {
    while (s.machine.PointerButton(1) == 1) {
    }
}

void WaitForClick(Session& s) {
    while (s.machine.PointerButton(1) != 1) {
    }
}

void AskOverwrite(Session& s) {
    Machine& m = s.machine;
    m.Locate(25, 14);
    m.SetTextAttr(text_code::kReverse);
    m.PrintBlanks(30);
    m.Locate(28, 14);
    m.PrintText("File already exist.");
    m.SetTextAttr(text_code::kNormal);
    m.Locate(31, 15);
    m.PrintText("Overwrite?");

    DrawYesBox(m);
    m.DrawBox(397, kButtonRowTop, 424, kButtonRowBottom, kBoxColour);
    // What is left of the wider EXIT box right of the N O box is erased.
    m.DrawBox(425, kButtonRowTop, 432, kButtonRowBottom, kEraseColour);
    m.PointerMoveTo(380, 240);
    Beep(s);
    // The trailing blank covers the last letter of "EXIT".
    m.Locate(kYesLabelColumn, kButtonRow);
    m.PrintText("YES   N O ");

    s.CTRL_LVL = kLevelYesExit;
    s.Q = 0;
    // The click that led here must not answer the question.
    WaitForRelease(s);
    do {
        s.IND = kLabelNo;
        ConfirmPoll(s);
        s.IND = kLabelExit;
    } while (s.Q < kButtonThird);
    // The answer is given on the press. N O and the EXIT of the dialog that
    // opens again share their click range, so a press still held there would
    // leave the command at once; the release is awaited here.
    WaitForRelease(s);
}

void PrintDialogTitle(Session& s, std::string_view title) {
    PrintReverse(s.machine, 25, 9, title);
}

void OpenDialogButtons(Session& s, DialogButtons buttons, int pointer_x, int pointer_y) {
    Machine& m = s.machine;
    if (buttons == DialogButtons::kDirYesExit) {
        DrawYesBox(m);
        DrawExitBox(m);
        DrawDirBox(m);
        m.PointerMoveTo(pointer_x, pointer_y);
        m.PointerShow();
        m.Locate(kDirLabelColumn, kButtonRow);
        m.PrintText("DIR");
        PrintYesExitLabels(m);
        return;
    }
    DrawYesBox(m);
    // The right edge of the narrower N O box that an earlier overwrite
    // question may have left is removed; the EXIT box drawn next covers the
    // line's end points again.
    m.DrawLine(424, kButtonRowTop, 424, kButtonRowBottom, kEraseColour);
    DrawExitBox(m);
    PrintYesExitLabels(m);
    m.PointerMoveTo(pointer_x, pointer_y);
    m.PointerShow();
}

void PrintNameFieldFrame(Session& s) {
    Machine& m = s.machine;
    m.Locate(26, 12);
    m.PrintText("FILE NAME");
    m.Locate(26, 13);
    m.PrintText("[" + std::string(25, ' ') + "]");
}

void OpenCommandDialog(Session& s, std::string_view title, DialogButtons buttons, int pointer_x,
                       int pointer_y) {
    PrintDialogTitle(s, title);
    OpenDialogButtons(s, buttons, pointer_x, pointer_y);
    PrintNameFieldFrame(s);
}

}  // namespace zrk
