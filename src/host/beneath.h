// Opening host files by a path under a directory so that the path never leads
// out of it: no "..", absolute symbolic link or link to a place elsewhere takes
// a name of a drive to a file that is not on that drive.
#pragma once

#include <string>

namespace zrk::host {

// Opens `relative`, a path of host names below the directory `root`, as
// openat would with `flags` and `mode`, provided every step of it (symbolic
// links followed, the last one too unless `flags` hold O_NOFOLLOW) stays
// inside `root`. -1 with errno EXDEV when it would leave, else -1 with the
// errno of the failing call. The kernel's own beneath-resolution is used
// where it exists; without it (ENOSYS), and for absolute links, which it
// refuses wholesale, the resolved path is checked instead, and an absolute
// link that lands inside `root` is followed.
int open_beneath(const std::string& root, const std::string& relative, int flags,
                 unsigned mode = 0);

// Whether the resolved-path check stands in for the kernel's resolution (for
// the tests of that check on a kernel that has both).
void force_beneath_check(bool on);

}  // namespace zrk::host
