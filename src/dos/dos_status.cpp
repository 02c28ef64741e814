/*
 * Folds host errno values into the DOS statuses with a plain switch; zero is no success here but
 * falls to the default, so call it only after a failure.
 */
#include "dos/dos_status.h"

#include <cerrno>

namespace zrk {

DosStatus status_of_errno(int err) {
    switch (err) {
        case EACCES:
        case EPERM:
        case EROFS:
            return DosStatus::kWriteProtected;
        case ENOSPC:
        case EDQUOT:
            return DosStatus::kDiskFull;
        case EEXIST:
            return DosStatus::kFileExists;
        case ENOENT:
            return DosStatus::kFileNotFound;
        case ENOTDIR:
            return DosStatus::kPathNotFound;
        default:
            return DosStatus::kIoError;
    }
}

}  // namespace zrk
