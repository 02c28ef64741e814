#include "load/load_score.h"

#include "dialogs/dialog_frame.h"
#include "dialogs/return_to_editor.h"
#include "handoff/disk_checks.h"
#include "load/load_dialog.h"
#include "make/player_transfer.h"
#include "score/item_reader.h"
#include "score/score_file.h"

namespace zrk {

namespace {

bool contains(const std::string& text, std::string_view part) {
    return text.find(part) != std::string::npos;
}

// Tells the resident player that every bar of the capacity is about to be
// replaced, before the score is.
void clear_player_bars(Session& s) {
    Helper& h = s.machine.helper();
    h.poke(helper::kCellBarCount, static_cast<std::uint8_t>(s.MAX + 1));
    for (s.J_W = 1; s.J_W <= s.MAX; ++s.J_W) {
        h.poke(helper::kCellBarNumber, static_cast<std::uint8_t>(s.J_W));
        s.Q = helper::kEntryClearBar;
        s.machine.CallHelper(static_cast<std::uint16_t>(s.Q));
    }
}

}  // namespace

void LoadScoreFile(Session& s) {
    Machine& m = s.machine;
    m.Locate(26, 15);
    m.PrintBlanks(3);
    ClearDialogText(s);
    m.PointerHide();
    m.FillBox(205, 239, 432, 256, 0);

    s.OPN = s.ARG + '\0';
    CheckDriveReady(s);
    if (s.S != 0) {
        s.ER = kErrNotReady;
        return;
    }
    s.OPN = s.ARG + '\0';
    CheckFileExists(s);
    if (s.S != 0) {
        s.ER = s.S == 18 ? kErrFileNotFound : s.S == 2 ? kErrPathNotFound : kErrBadDrive;
        return;
    }
    if (contains(s.ARG, "?") || contains(s.ARG, "*")) {
        s.ER = kErrBadDrive;
        return;
    }
    std::vector<std::uint8_t> bytes;
    // A file larger than any score file is refused unread, as one of
    // another format.
    const DosStatus read = m.dos().read_file(s.ARG, bytes, kScoreFileMaxBytes);
    if (read != DosStatus::kOk) {
        s.ER = error_code_for(read);
        return;
    }
    ShowStatusLine(s, "Reading...");

    // The whole file is read and checked before anything of the state
    // changes: a file that ends early, holds an item that is no 16-bit
    // number, names a tempo step outside the bar or a negative bar count is
    // refused like one without its marker line, and the old score stays.
    Score score;
    const ScoreReadResult result = ReadScoreFile(bytes, score);
    if (result.status != ScoreReadStatus::kOk) {
        s.ER = kErrFormatError;
        return;
    }
    s.Q1 = score.header;
    s.Q2.assign(1, '\x1A');  // the marker item, as it was read

    if (s.KTUNE == 1) clear_player_bars(s);
    PutScoreInSession(score, s);
    s.KY_BAK = 0;
    s.NUME_BAK = 0;
    s.BAR = 1;
    s.TRK = 0;
    for (s.J_W = 1; s.J_W <= s.LAST; ++s.J_W) {
        ShowProgress(s, s.J_W, s.LAST);
        if (s.KTUNE == 1) {
            s.BAR_BAK = s.BAR;
            s.BAR = s.J_W;
            TransferBarToPlayer(s);
            s.BAR = s.BAR_BAK;
        }
    }
    // Each tempo mark passes through Q.W on its way in.
    if (score.any_tempo_mark) s.Q_W = score.last_tempo_mark;

    m.CloseAll();
    CloseLoadDialog(s);
    m.PointerHide();
    s.BAR = 1;
    s.TRK = 0;
    s.LDF = 1;
    HandBackState(s);
}

}  // namespace zrk
