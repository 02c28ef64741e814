#include "dialogs/write_command.h"

#include "dialogs/buttons.h"
#include "dialogs/dialog_frame.h"
#include "dialogs/edit_field.h"
#include "dialogs/error_report.h"
#include "dialogs/return_to_editor.h"
#include "handoff/bar_table.h"
#include "handoff/disk_checks.h"

namespace zrk {

namespace {

bool contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

// The 1-based position of the first occurrence, 0 when there is none.
std::int16_t position_of(const std::string& text, char c) {
    const auto at = text.find(c);
    return static_cast<std::int16_t>(at == std::string::npos ? 0 : at + 1);
}

std::string backup_name(const Session& s) { return s.Q_W_str + "$$$"; }

// Shows an error and leaves the strip cleared, as every refusal does.
void report(Session& s, std::int16_t code) {
    s.ER = code;
    ShowDiskError(s);
}

enum class Outcome { kWritten, kAgain };

// Puts the replaced file back under its name after a failed write, in one
// rename over what the write left. A host that fails it once may well
// manage on a second try; a backup that still cannot go back stays under
// its own name. True when nothing is left to put back.
bool restore_backup(Session& s) {
    if (s.Q_W_str.empty()) return true;
    constexpr int kAttempts = 3;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (s.machine.dos().put_back(backup_name(s), s.BUF) == DosStatus::kOk) return true;
    }
    return false;
}

// The failure exit of the writing steps. The old file has its name again
// before the message waits for the user, so that a run ended there (a
// closed window, a hang-up, a script that runs out, a kill) leaves it whole
// under its own name.
void failure_exit(Session& s, const WriteCommand& command, bool inside) {
    s.machine.CloseAll();
    if (inside && command.restore_after_failure) command.restore_after_failure(s);
    // Without a backup the file written so far stays on the disk as it is.
    if (s.Q_W_str.empty()) s.machine.dos().note_incomplete(s.BUF);
    const bool restored = restore_backup(s);
    ShowDiskError(s);
    if (!restored) report(s, kErrIoError);
}

// One pass of the dialog from its title; kAgain when it starts over.
Outcome dialog_pass(Session& s, const WriteCommand& command) {
    Machine& m = s.machine;
    OpenCommandDialog(s, command.title, DialogButtons::kYesExit, command.pointer_x, command.pointer_y);
    command.default_name(s);
    for (;;) {
        s.ARG = clip_text((s.ARG + std::string(kNameFieldLength, ' ')).substr(0, kNameFieldLength));
        s.X_LOC = kNameFieldColumn;
        s.Y_LOC = kNameFieldRow;
        s.L_LOC = kNameFieldLength;
        s.CTRL_LVL = kLevelYesExit;
        EditField(s);
        s.WORK = s.BUF;
        TrimRight(s);
        if (s.Q != kButtonThird && s.WORK.empty()) {
            Beep(s);
            continue;
        }
        if (s.Q == kButtonThird) ReturnToEditor(s);
        if (!s.WORK.empty() && (s.WORK.back() == '\\' || s.WORK.back() == ':')) {
            Beep(s);
            continue;
        }
        if (contains(s.BUF, "$$$")) {
            Beep(s);
            continue;
        }
        if (!contains(s.BUF, ".")) {
            s.BUF = clip_text(s.BUF + command.extension(s));
            s.ARG = s.BUF;
        }
        m.Locate(kNameFieldColumn, kNameFieldRow);
        m.PrintText(s.BUF.substr(0, kNameFieldLength));
        if (s.Q == kButtonYes) break;
    }

    ClearButtonRow(s);
    m.Locate(44, 15);
    m.PrintBlanks(15);
    if (contains(s.BUF, "\\")) {
        report(s, kErrPathNotFeature);
        return Outcome::kAgain;
    }
    if (contains(s.BUF, "?") || contains(s.BUF, "*")) {
        report(s, kErrBadDrive);
        return Outcome::kAgain;
    }
    s.OP = s.BUF;
    m.Locate(0, 20);
    m.SetScrollWindow(20, 4);
    CheckDiskForWrite(s);
    m.SetScrollWindow(0, 25);
    // A read-only file, and the files the companion itself runs on, are
    // refused before anything is asked or moved.
    if ((s.ER == kErrNone || s.ER == kErrFileNotFound) &&
        m.dos().replace_refusal(s.BUF) != DosStatus::kOk) {
        report(s, kErrWriteProtected);
        return Outcome::kAgain;
    }
    if (s.ER == kErrFileNotFound) {
        s.Q_W_str.clear();
    } else {
        if (s.ER != 0) {
            ShowDiskError(s);
            return Outcome::kAgain;
        }
        AskOverwrite(s);
        if (s.Q == kButtonThird) {
            ClearDialogText(s);
            return Outcome::kAgain;
        }
        for (const int row : {14, 15}) {
            m.Locate(25, row);
            m.PrintBlanks(30);
        }
        s.Q_W = position_of(s.BUF, '.');
        s.Q_W_str = s.Q_W == 0 ? s.BUF : s.BUF.substr(0, static_cast<std::size_t>(s.Q_W));
        // The backup never replaces a file that already has its name (a
        // backup left by an earlier run, or another file of the same base
        // name): then the command is refused and both files stay.
        // The rename is noted in a journal first, so that a run killed
        // while the new file is written has the old one put back at the
        // next start.
        const DosStatus renamed = m.dos().move_aside(s.BUF, backup_name(s));
        if (renamed != DosStatus::kOk) {
            s.Q_W_str.clear();
            report(s, error_code_for(renamed));
            return Outcome::kAgain;
        }
    }
    for (const int row : {14, 15}) {
        m.Locate(25, row);
        m.PrintBlanks(30);
    }
    ClearButtonRow(s);

    CommitBarTable(s);
    ShowStatusLine(s, command.status_text);
    s.OPN = s.OP;
    CheckFreeSpace(s);
    if (s.S == 0) {
        s.ER = kErrDiskFull;
        failure_exit(s, command, false);
        return Outcome::kAgain;
    }
    const DosStatus opened = m.OpenOutput(1, s.BUF);
    m.PointerHide();
    if (opened != DosStatus::kOk) {
        s.ER = error_code_for(opened);
        failure_exit(s, command, false);
        return Outcome::kAgain;
    }
    bool inside = false;
    if (!command.write_body(s, inside)) {
        failure_exit(s, command, inside);
        return Outcome::kAgain;
    }
    // Closing flushes the new file to the disk before the backup goes.
    const DosStatus closed = m.CloseFile(1);
    m.CloseAll();
    m.PointerShow();
    if (closed != DosStatus::kOk) {
        s.ER = error_code_for(closed);
        failure_exit(s, command, false);
        return Outcome::kAgain;
    }
    if (!s.Q_W_str.empty()) {
        const DosStatus removed = m.dos().drop_backup(backup_name(s));
        // The new file is complete; a backup that cannot be deleted stays
        // on the disk under its own name, and the user is told.
        if (removed != DosStatus::kOk) report(s, error_code_for(removed));
    }
    return Outcome::kWritten;
}

}  // namespace

void RunWriteCommand(Session& s, const WriteCommand& command) {
    while (dialog_pass(s, command) == Outcome::kAgain) {
    }
    ReturnToEditor(s);
}

}  // namespace zrk
