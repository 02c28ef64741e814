#include "handoff/disk_checks.h"

namespace zrk {

namespace {

// The name as the helper takes it: the text up to its byte 0.
std::string name_part(const std::string& with_nul) {
    const auto nul = with_nul.find('\0');
    return nul == std::string::npos ? with_nul : with_nul.substr(0, nul);
}

bool has_drive_prefix(const std::string& name) {
    return name.size() >= 2 && name[1] == ':';
}

// The drive of OPN: its own letter when it has a prefix, else DRIVE's. A
// letter below "A" falls back to DRIVE (and OPN becomes DRIVE), and when that
// gives no number either, 0 is used. `first` is the number of "A".
int drive_of_name(Session& s, int first) {
    const auto number_of = [first](const std::string& name) {
        if (name.empty()) return -1;
        return static_cast<unsigned char>(name[0]) - 'A' + first;
    };
    int number = number_of(has_drive_prefix(s.OPN) ? s.OPN : s.DRIVE);
    if (number < 0) {
        s.OPN = s.DRIVE;
        number = number_of(s.DRIVE);
        if (number < 0) number = 0;
    }
    return number;
}

}  // namespace

void CheckFileExists(Session& s) {
    Helper& h = s.machine.helper();
    h.poke_text(helper::kCellName, name_part(s.OPN));
    s.machine.CallHelper(helper::kEntryFileExists);
    s.S = h.peek(helper::kCellStatus);
}

void CheckDriveReady(Session& s) {
    s.DD = static_cast<std::int16_t>(drive_of_name(s, 0));
    // The device-code table has an entry for A: to P: only; a letter past
    // them has no device.
    s.UA = s.DD < kDriveCount
               ? s.machine.Peek(SegOff{kDeviceCodeTable.segment,
                                       static_cast<std::uint16_t>(kDeviceCodeTable.offset + s.DD)})
               : 0;
    Helper& h = s.machine.helper();
    h.poke(helper::kCellDeviceCode, static_cast<std::uint8_t>(s.UA));
    s.machine.CallHelper(helper::kEntryDriveReady);
    s.S = h.peek(helper::kCellStatus);
    // The device code of a drive that is not mapped is 0 and names no
    // letter: the DOS layer is told which letter was not ready, for the
    // hints of the frontends.
    if (s.S != 0) s.machine.dos().note_drive_not_ready(s.DD);
}

void CheckFreeSpace(Session& s) {
    s.DD = static_cast<std::int16_t>(drive_of_name(s, 1));
    s.machine.helper().poke(helper::kCellDriveNumber, low_byte(static_cast<std::uint16_t>(s.DD)));
    RecheckFreeSpace(s);
}

void RecheckFreeSpace(Session& s) {
    Helper& h = s.machine.helper();
    s.machine.CallHelper(helper::kEntryFreeSpace);
    s.S = static_cast<std::int16_t>(h.peek(helper::kCellStatus) + h.peek(helper::kCellStatus2));
}

void CheckDiskForWrite(Session& s) {
    s.ER = kErrNone;
    s.OPN = s.OP;
    CheckDriveReady(s);
    if (s.S != 0) {
        s.ER = kErrNotReady;
        return;
    }
    s.OPN = s.OP;
    CheckFreeSpace(s);
    if (s.S == 0) {
        s.ER = kErrDiskFull;
        return;
    }
    s.QQ = has_drive_prefix(s.OP) ? s.OP.substr(0, 2) : s.DRIVE;
    s.QQ = clip_text(s.QQ + "ZRKTEMPX.$$$" + std::string(1, '\0'));
    Helper& h = s.machine.helper();
    h.poke_text(helper::kCellName, name_part(s.QQ));
    s.machine.CallHelper(helper::kEntryWriteProbe);
    s.S = h.peek(helper::kCellStatus);
    if (s.S != 0) {
        s.ER = kErrWriteProtected;
        return;
    }
    s.OPN = clip_text((has_drive_prefix(s.OP) ? s.OP : s.DRIVE + s.OP) + std::string(1, '\0'));
    CheckFileExists(s);
    if (s.S == 2) {
        s.ER = kErrPathNotFound;
        return;
    }
    if (s.S != 0) {
        s.ER = kErrFileNotFound;
        return;
    }
}

}  // namespace zrk
