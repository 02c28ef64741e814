/*
 * Hands the session back to the score editor and starts it. The state text and both note list
 * images are written first, then the hand-off byte gets its mark, and the editor program is
 * started once the helper finds it. ReturnToEditor clears the dialog text and button row before
 * this; HandBackState does the rest and can be called directly.
 */
#include "handoff/return_to_editor.h"

#include "dialogs/dialog_frame.h"
#include "handoff/handoff_files.h"
#include "handoff/startup.h"

namespace zrk {

namespace {

// Each file goes through a temporary file that replaces the old one only
// when it is complete and on the disk: the unsaved score lives only in
// these files, so a failing write must leave the earlier ones intact.
void write_handoff_file(Session& s, const char* name, std::string_view bytes) {
    std::unique_ptr<DosOutputFile> file;
    DosStatus status = s.machine.dos().open_output(name, file, true);
    if (status == DosStatus::kOk) status = file->write(bytes);
    if (status == DosStatus::kOk) status = file->close(false);
    // The first failing step skips the later ones, so the message carries that step's status.
    if (status != DosStatus::kOk) {
        s.machine.Stop(std::string("the hand-off file ") + name +
                       " cannot be written (error " + std::to_string(static_cast<int>(status)) +
                       "); the files of the earlier hand-off are left as they were");
    }
}

// The view borrows the vector's bytes: a temporary passed here lasts only until the end of the
// calling statement.
std::string_view as_chars(const std::vector<std::uint8_t>& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

bool editor_found(Session& s) {
    Helper& h = s.machine.helper();
    h.poke_text(helper::kCellName, kEditorProgramName);
    s.machine.CallHelper(helper::kEntryFileExists);
    return h.peek(helper::kCellStatus) == 0;
}

void wait_for_answer(Session& s) {
    Machine& m = s.machine;
    // Uses up waiting keys and waits until both buttons are up, so that an earlier press does not
    // count as the answer.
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
    s.machine.SetTextAttr(2);
    s.machine.Locate(38, 14);
    s.machine.PrintText("Wait a moment...");
    s.machine.SetTextAttr(0);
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
    write_handoff_file(s, kStateFileName, FormatHandOffState(s));
    write_handoff_file(s, kTrack0ImageName, as_chars(NoteListImage(s.A)));
    write_handoff_file(s, kTrack1ImageName, as_chars(NoteListImage(s.B)));
    m.Poke(kHandOffByte, kHandBackMark);

    // Each answer leads to another look for the program; the files are already written and are not
    // written again.
    while (!editor_found(s)) {
        m.Locate(28, 10);
        m.PrintText("System overlay file");
        m.Locate(32, 12);
        m.PrintText("[ ZRK.EXE ]");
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
