#include "load/directory_browser.h"

#include "dialogs/buttons.h"
#include "dialogs/dialog_frame.h"
#include "dialogs/edit_field.h"
#include "handoff/disk_checks.h"

namespace zrk {

namespace {

constexpr int kSlotCells = 31;
constexpr int kFirstEntryRow = 2;

// The 1-based position of the last character of `set` in `text`, scanning
// backwards from `from` and stopping at position 1 whatever stands there.
std::size_t scan_back(const std::string& text, std::size_t from, std::string_view set) {
    std::size_t p = std::min(from, text.size());
    while (p > 1 && set.find(text[p - 1]) == std::string_view::npos) --p;
    return p;
}

// The characters of cells first..last of a row, as they stand.
std::string cells(Session& s, int first, int last, int row) {
    std::string out;
    for (int col = first; col <= last; ++col)
        out.push_back(static_cast<char>(s.machine.ReadCellChar(col, row)));
    return out;
}

void pick_loop(Session& s) {
    Machine& m = s.machine;
    s.X_W = 0;
    s.Y_W = kFirstEntryRow;
    s.X_B = 0;
    s.Y_B = kFirstEntryRow;
    WaitForRelease(s);
    m.PointerMoveTo(8, 32);
    m.PointerShow();
    for (;;) {
        // The button is read before the position, as the dialog's buttons
        // read it: a frontend may move the pointer and press in one poll, and
        // the slot picked must be the one where the press was made.
        s.LFT = static_cast<std::int16_t>(m.PointerButton(1));
        s.XP = static_cast<std::int16_t>(m.PointerX());
        s.YP = static_cast<std::int16_t>(m.PointerY());
        if (s.X_B != s.X_W || s.Y_B != s.Y_W) {
            m.SetAreaAttr(s.X_B, s.Y_B, s.X_B + kSlotCells - 1, s.Y_B, text_code::kNormal);
            s.X_B = s.X_W;
            s.Y_B = s.Y_W;
        }
        s.X_W = static_cast<std::int16_t>(s.XP < 320 ? 0 : 40);
        s.Y_W = static_cast<std::int16_t>(s.YP / 16);
        if (s.Y_W > 1 && m.ReadCellChar(s.X_W, s.Y_W) != ' ') {
            m.SetAreaAttr(s.X_W, s.Y_W, s.X_W + kSlotCells - 1, s.Y_W, text_code::kReverse);
        }
        if (s.LFT != 0) return;
    }
}

// Steps 8 to 10: the clicked slot read back and turned into a path.
void take_pick(Session& s) {
    s.FFF_str = TrimmedRight(s, cells(s, s.X_W, s.X_W + 7, s.Y_W)) + ".";
    if (s.FFF_str == ".") return;
    s.FFF_str += TrimmedRight(s, cells(s, s.X_W + 9, s.X_W + 11, s.Y_W));
    s.DIR = cells(s, s.X_W + 13, s.X_W + 17, s.Y_W);

    if (s.FFF_str.rfind("..", 0) == 0) {
        // Up one directory: cut BUF after the separator before its last "\".
        if (s.BUF.find('\\') == std::string::npos) return;
        const std::size_t k = scan_back(s.BUF, s.BUF.size(), "\\");
        if (k < 2) return;
        const std::size_t m = scan_back(s.BUF, k - 1, ":\\");
        s.BUF = s.BUF.substr(0, m);
        return;
    }
    if (s.BUF.find(':') == std::string::npos && s.BUF.find('\\') == std::string::npos) return;
    const std::size_t m = scan_back(s.BUF, s.BUF.size(), ":\\");
    const bool is_dir = s.DIR == "<DIR>";
    const std::string entry = TrimmedRight(s, s.FFF_str.substr(0, is_dir ? 9 : 12));
    s.BUF = clip_text(s.BUF.substr(0, m) + entry);
    if (is_dir && !s.BUF.empty()) s.BUF.back() = '\\';
}

void print_title(Session& s) {
    PrintDialogTitle(s, "LOAD");
}

}  // namespace

void DirectoryBrowser(Session& s) {
    Machine& m = s.machine;
    m.PointerHide();
    m.SetGraphicScreen(2, 0, 3, 23);
    m.ClearBoth();
    m.Locate(0, 1);
    if (s.BUF.find('.') == std::string::npos && (s.BUF.ends_with(':') || s.BUF.ends_with('\\'))) {
        s.BUF = clip_text(s.BUF + "*." + s.EXT);
        if (s.EXT.empty()) s.BUF = clip_text(s.BUF + "*");
    }
    s.OPN = s.BUF + '\0';
    CheckDriveReady(s);
    if (s.S != 0) {
        ShowNoDataFile(s);
        return;
    }
    s.OPN = s.BUF + '\0';
    CheckFileExists(s);
    if (s.S != 0) {
        ShowNoDataFile(s);
        return;
    }
    m.ListDirectory(s.BUF);
    pick_loop(s);
    take_pick(s);

    s.CDR = s.DIR.find("<DIR>") != std::string::npos ? 1 : 0;
    m.PointerHide();
    m.ClearText();
    m.SetGraphicScreen(2, 0, 0, 7);
    ClearButtonRow(s);
    print_title(s);
    m.PointerHide();
}

void ShowNoDataFile(Session& s) {
    Machine& m = s.machine;
    m.Locate(0, 23);
    m.PrintText("]]] No data file, please click mouse left button. [[[");
    Beep(s);
    m.PointerShow();
    WaitForRelease(s);
    WaitForClick(s);
    m.PointerHide();
    m.ClearText();
    s.ER = 0;
    m.SetGraphicScreen(2, 0, 0, 7);
    ClearButtonRow(s);
    print_title(s);
    PrintNameFieldFrame(s);
    m.Locate(28, 13);
    m.PrintText(s.BUF);
    m.PointerShow();
}

}  // namespace zrk
