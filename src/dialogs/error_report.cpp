#include "dialogs/error_report.h"

#include <array>
#include <utility>

#include "dialogs/dialog_frame.h"

namespace zrk {

namespace {

// The messages in the order they are tested.
constexpr std::array<std::pair<std::int16_t, std::string_view>, 11> kMessages{{
    {kErrFileNotFound, "File not found."},
    {kErrBadFileName, "Bad file name."},
    // A file replaced by SAVE or MAKE first gets the backup name; a file
    // that already has that name is never overwritten.
    {kErrBackupExists, "Backup file already exists."},
    {kErrWriteProtected, "File write protected."},
    {kErrNotReady, "Disk not ready."},
    {kErrIoError, "Disk I/O error."},
    {kErrDiskFull, "Disk full."},
    {kErrBadDrive, "Bad drive specification."},
    {kErrPathNotFound, "Path not found."},
    {kErrPathNotFeature, "Path not feature."},
    {kErrFormatError, "ZRK file format error."},
}};

// Every other code below 100, its number right-aligned in the two "#".
constexpr std::string_view kOtherBelow100 = "Disk not available(##).";

constexpr int kStripColumn = 25;
constexpr int kStripRow = 15;
constexpr int kStripWidth = 30;
constexpr int kMessageColumn = 28;

void WaitWhileLeftHeld(Machine& m) {
    while (m.PointerButton(1) == 1) {
    }
}

}  // namespace

std::string_view DiskErrorMessage(std::int16_t code) {
    for (const auto& [message_code, message] : kMessages) {
        if (code == message_code) return message;
    }
    if (code < 100) return kOtherBelow100;
    return {};
}

void ShowDiskError(Session& s) {
    Machine& m = s.machine;
    m.Locate(kStripColumn, kStripRow);
    m.SetTextAttr(text_code::kReverseBlinking);
    m.PrintBlanks(kStripWidth);
    m.Locate(kMessageColumn, kStripRow);
    const std::string_view message = DiskErrorMessage(s.ER);
    if (message == kOtherBelow100) {
        m.PrintFormatted(message, s.ER);
    } else {
        m.PrintText(message);
    }

    // A key typed or a button held before the message came up does not
    // count as having seen it.
    while (!m.ReadKey().empty()) {
    }
    WaitWhileLeftHeld(m);
    Beep(s);
    // Only a new left click or a new key ends the wait; the right button
    // does not count.
    for (;;) {
        if (!m.ReadKey().empty()) break;
        if (m.PointerButton(1) == 1) break;
    }

    m.SetTextAttr(text_code::kNormal);
    m.Locate(kStripColumn, kStripRow);
    m.PrintBlanks(kStripWidth);
    // The strip lies over the button row, so the click that dismissed it is
    // over a button of the dialog that opens next; it must be released
    // before that dialog looks at the pointer.
    WaitWhileLeftHeld(m);
}

}  // namespace zrk
