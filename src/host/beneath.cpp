#include "host/beneath.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace zrk::host {

namespace {

bool g_force_check = false;

// The canonical form of a path, every link resolved; empty when a part of it
// is missing or cannot be read.
std::string resolved(const std::string& path) {
    const std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr),
                                                           &std::free);
    return real ? std::string(real.get()) : std::string();
}

bool inside(const std::string& real_root, const std::string& real_path) {
    if (real_path == real_root) return true;
    const std::string prefix = real_root == "/" ? real_root : real_root + "/";
    return real_path.compare(0, prefix.size(), prefix) == 0;
}

std::string last_part(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string all_but_last_part(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// The check by resolved path: the target, or for a file to be created its
// directory, is resolved and must lie inside the resolved root; it is then
// opened by that resolved path, with no link left to follow on the way.
int open_by_resolved_path(const std::string& root, const std::string& relative, int flags,
                          unsigned mode) {
    const std::string real_root = resolved(root);
    if (real_root.empty()) return -1;
    const std::string full = root + "/" + relative;
    std::string target = (flags & O_NOFOLLOW) != 0 ? std::string() : resolved(full);
    if (target.empty()) {
        // A missing target (or one not to be followed) is looked for in its
        // resolved directory, and created there when asked; a link under its
        // name is never followed.
        const int saved = errno;
        const std::string dir = resolved(all_but_last_part(full));
        if (dir.empty()) return -1;
        if (!inside(real_root, dir)) {
            errno = EXDEV;
            return -1;
        }
        errno = saved;
        const std::string name = last_part(full);
        if (name == "." || name == "..") {
            errno = EXDEV;
            return -1;
        }
        const std::string path = (dir == "/" ? dir : dir + "/") + name;
        return ::open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(mode));
    }
    if (!inside(real_root, target)) {
        errno = EXDEV;
        return -1;
    }
    return ::open(target.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(mode));
}

}  // namespace

void force_beneath_check(bool on) {
    g_force_check = on;
}

int open_beneath(const std::string& root, const std::string& relative, int flags, unsigned mode) {
    if (!g_force_check) {
        const int root_fd = ::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (root_fd < 0) return -1;
        open_how how{};
        how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
        how.mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? mode : 0;
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
        const long fd = ::syscall(SYS_openat2, root_fd, relative.c_str(), &how, sizeof how);
        const int err = errno;
        ::close(root_fd);
        if (fd >= 0) return static_cast<int>(fd);
        // EXDEV also comes for every absolute link, even one that points
        // back inside: the resolved path decides for those.
        if (err != ENOSYS && err != EXDEV) {
            errno = err;
            return -1;
        }
    }
    return open_by_resolved_path(root, relative, flags, mode);
}

}  // namespace zrk::host
