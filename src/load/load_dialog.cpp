/*
 * Runs the load dialog as a loop of passes, each returning which part of the screen must be
 * redrawn before the next. The session carries everything between steps: BUF holds the field's
 * text, ARG the text prepared for editing or the name to load, Q the button and CDR a directory
 * pick. A pass prepares ARG from BUF, edits it, completes BUF, then acts on Q.
 */
#include "load/load_dialog.h"

#include "dialogs/buttons.h"
#include "dialogs/dialog_frame.h"
#include "dialogs/edit_field.h"
#include "dialogs/error_report.h"
#include "dialogs/return_to_editor.h"
#include "load/directory_browser.h"
#include "load/load_score.h"

namespace zrk {

namespace {

std::string first_chars(const std::string& text, std::size_t n) {
    return text.substr(0, std::min(n, text.size()));
}

enum class Next { kEditAgain, kRedrawButtons, kRestart };

// One pass of the dialog once its frame is drawn: the field prepared and
// edited (or taken as it is after a directory pick), the name completed, and
// what the way the field was left asks for next.
Next field_pass(Session& s) {
    PrepareLoadField(s);
    // A picked directory skips the editing and counts as another press of DIR, so its contents are
    // listed at once.
    if (s.CDR == 0) {
        s.X_LOC = kNameFieldColumn;
        s.Y_LOC = kNameFieldRow;
        s.L_LOC = kNameFieldLength;
        s.CTRL_LVL = kLevelYesExitDir;
        EditField(s);
    } else {
        s.Q = kButtonDir;
        s.BUF = s.ARG;
    }
    if (!NormaliseLoadName(s)) {
        Beep(s);
        return Next::kEditAgain;
    }
    // Cleared before the browser runs, so that only a new directory pick skips the next edit.
    s.CDR = 0;
    if (s.Q == kButtonYes) {
        s.ARG = s.BUF;
        // Comes back only when the file was refused; the error exit.
        LoadScoreFile(s);
        s.machine.CloseAll();
        ShowDiskError(s);
        return Next::kRestart;
    }
    if (s.Q == kButtonThird) {
        ClearDialogText(s);
        ClearButtonRow(s);
        ReturnToEditor(s);
    }
    if (s.Q == kButtonDir) {
        DirectoryBrowser(s);
        return Next::kRedrawButtons;
    }
    return Next::kEditAgain;
}

}  // namespace

void PrepareLoadField(Session& s) {
    s.ARG = first_chars(s.BUF + std::string(kNameFieldLength, ' '), kNameFieldLength);
    if (s.ARG.find(':') == std::string::npos) s.ARG = clip_text(s.DRIVE + s.ARG);
    // The padding blanks show where the text ends: "C:" becomes "C:" and 21 blanks, so ": " is
    // found and the field gets "C:*." plus EXT.
    if (s.ARG.find('.') == std::string::npos &&
        (s.ARG.find(": ") != std::string::npos || s.ARG.find("\\ ") != std::string::npos)) {
        s.ARG = first_chars(TrimmedRight(s, s.ARG) + "*." + s.EXT, kNameFieldLength);
    }
}

bool NormaliseLoadName(Session& s) {
    s.WORK = s.BUF;
    TrimRight(s);
    s.BUF = s.WORK;
    // Kept from before the drive goes in front, so the tests below see only what was entered.
    const std::string typed = s.BUF;
    if (s.Q == kButtonYes && typed.empty()) return false;
    if (s.BUF.find(':') == std::string::npos) s.BUF = clip_text(s.DRIVE + s.BUF);
    if (s.BUF.empty() || s.BUF.ends_with(':') || s.BUF.ends_with('\\'))
        s.BUF = clip_text(s.BUF + "*");
    // "C:SONG." gets just EXT, as its dot is already there; "C:SONG" gets dot and EXT below.
    if (typed.ends_with('.') && typed.find(":.") == std::string::npos &&
        typed.find("\\.") == std::string::npos) {
        s.BUF = clip_text(s.BUF + s.EXT);
    }
    if (s.BUF.find('.') == std::string::npos) s.BUF = clip_text(s.BUF + "." + s.EXT);
    return true;
}

void CloseLoadDialog(Session& s) {
    s.machine.Locate(26, 15);
    s.machine.PrintBlanks(3);
    ClearDialogText(s);
    ClearButtonRow(s);
}

void LoadDialog(Session& s) {
    for (;;) {
        PrintDialogTitle(s, "LOAD");
        s.BUF.clear();
        s.CDR = 0;
        // Makes the first pass draw the buttons; a restart also empties BUF.
        Next next = Next::kRedrawButtons;
        while (next != Next::kRestart) {
            if (next == Next::kRedrawButtons) {
                OpenDialogButtons(s, DialogButtons::kDirYesExit, 386, 170);
                PrintNameFieldFrame(s);
            }
            next = field_pass(s);
        }
    }
}

}  // namespace zrk
