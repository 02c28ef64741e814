// The companion's error codes: what ER holds after a failure and what the
// error report turns into a message. The DOS services fail with the same
// numbers, so a caller can hand a failed call's status to the report.
#pragma once

#include <cstdint>

namespace zrk {

// An unscoped enum so that a code is stored in ER and compared with it as
// the 16-bit number it is.
enum ErrorCode : std::int16_t {
    kErrNone = 0,
    kErrFileNotFound = 53,
    kErrBadFileName = 56,
    // A backup of the same name already stands on the disk, so that the old
    // file cannot be kept safely.
    kErrBackupExists = 58,
    kErrWriteProtected = 61,
    kErrNotReady = 62,
    kErrIoError = 64,
    kErrDiskFull = 68,
    kErrBadDrive = 70,
    kErrPathNotFound = 76,
    kErrPathNotFeature = 77,
    kErrFormatError = 255,
};

}  // namespace zrk
