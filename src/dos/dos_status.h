// The outcome of a DOS service, numbered as the companion's error codes, and
// the host failures that each stands for.
#pragma once

#include <cstdint>

#include "dos/error_codes.h"

namespace zrk {

// Failures of the DOS services, numbered as the companion's error codes so
// that a caller can hand them to the error report (error_code_for).
enum class DosStatus : int {
    kOk = kErrNone,
    kFileNotFound = kErrFileNotFound,
    kBadFileName = kErrBadFileName,
    kFileExists = kErrBackupExists,
    kWriteProtected = kErrWriteProtected,
    kNotReady = kErrNotReady,
    kIoError = kErrIoError,
    kDiskFull = kErrDiskFull,
    kPathNotFound = kErrPathNotFound,
    // A file larger than its reader takes: to the companion it is not a file
    // of the format it expects.
    kTooLarge = kErrFormatError,
};

// The error code of a failed DOS call: its own number. A name that is taken
// where a new file must go is reported as a backup in the way, the one place
// where the commands meet it.
constexpr std::int16_t error_code_for(DosStatus status) {
    return static_cast<std::int16_t>(status);
}

// The status of a failed host call, by its errno: a refused write is a
// protected disk, a full one a full disk, anything unexpected an I/O error.
DosStatus status_of_errno(int err);

}  // namespace zrk
