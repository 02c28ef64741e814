#include "dialogs/return_to_editor.h"

#include "dialogs/dialog_frame.h"
#include "handoff/handoff_files.h"

namespace zrk {

namespace {

// The text rows of the dialog span these columns.
constexpr int kDialogTextColumn = 25;
constexpr int kDialogTextColumns = 30;

// The three files go back as one set: each new file is complete on the disk
// before any old one is replaced, so a failing write (a full disk) leaves the
// files of the earlier hand-off intact: the unsaved score lives only in them.
void write_handoff_files(Session& s) {
    const auto image_a = NoteListImage(s.A);
    const auto image_b = NoteListImage(s.B);
    const DosStatus status = s.machine.dos().replace_together({
        {kStateFileName, FormatHandOffState(s)},
        {kTrack0ImageName, std::string(image_a.begin(), image_a.end())},
        {kTrack1ImageName, std::string(image_b.begin(), image_b.end())},
    });
    if (status != DosStatus::kOk) {
        s.machine.Stop("the hand-off files cannot be written (error " +
                       std::to_string(static_cast<int>(status)) +
                       "); the files of the earlier hand-off are left as they were");
    }
}

bool editor_found(Session& s) {
    Helper& h = s.machine.helper();
    h.poke_text(helper::kCellName, kEditorProgramName);
    s.machine.CallHelper(helper::kEntryFileExists);
    return h.peek(helper::kCellStatus) == 0;
}

void wait_for_answer(Session& s) {
    Machine& m = s.machine;
    while (!m.ReadKey().empty() || m.PointerButton(1) != 0 || m.PointerButton(2) != 0) {
    }
    for (;;) {
        if (m.PointerButton(1) != 0 || m.PointerButton(2) != 0) return;
        if (!m.ReadKey().empty()) return;
    }
}

}  // namespace

void ShowWaitMessage(Session& s) {
    ClearDialogText(s);
    s.machine.SetTextAttr(text_code::kBlinking);
    s.machine.Locate(38, 14);
    s.machine.PrintText("Wait a moment...");
    s.machine.SetTextAttr(text_code::kNormal);
}

void ReturnToEditor(Session& s) {
    ClearDialogText(s);
    ClearButtonRow(s);
    HandBackState(s);
}

void HandBackState(Session& s) {
    Machine& m = s.machine;
    m.PointerHide();
    ShowWaitMessage(s);
    write_handoff_files(s);
    m.Poke(kHandOffByte, kHandBackMark);

    while (!editor_found(s)) {
        m.Locate(28, 10);
        m.PrintText("System overlay file");
        m.Locate(32, 12);
        m.PrintText("[ ZRK.EXE ]");
        // The blinking "Wait a moment..." stands on the same row two columns
        // further left and one further right: it goes first, so that the
        // message reads as itself.
        m.Locate(kDialogTextColumn, 14);
        m.PrintBlanks(kDialogTextColumns);
        m.Locate(40, 14);
        m.PrintText("is not found.");
        Beep(s);
        m.PointerShow();
        wait_for_answer(s);
        m.PointerHide();
    }
    ShowWaitMessage(s);
    m.PointerReset();
    m.StartProgram(kEditorProgramName);
}

}  // namespace zrk
