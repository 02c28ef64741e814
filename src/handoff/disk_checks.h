// The disk checks that the commands make before they write, built on the
// helper's entries. They work on the globals OP, OPN, S, ER and DRIVE and
// never stop the program.
#pragma once

#include "handoff/session.h"

namespace zrk {

// S = 0 when at least one file matches OPN (which ends with a byte 0).
void CheckFileExists(Session& s);
// S = 0 when the drive of OPN is ready.
void CheckDriveReady(Session& s);
// S = 0 when the drive of OPN has no free space.
void CheckFreeSpace(Session& s);
// As CheckFreeSpace, for the drive the last CheckFreeSpace named.
void RecheckFreeSpace(Session& s);
// The checks before a write of the file named OP: ER 62 not ready, 68 full,
// 61 write protected, 76 path not found, 53 no such file yet, 0 the file
// exists. OPN is left holding the completed name and a byte 0.
void CheckDiskForWrite(Session& s);

}  // namespace zrk
