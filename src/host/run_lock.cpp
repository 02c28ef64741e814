#include "host/run_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>

#include "host/host_files.h"
#include "host/shown_name.h"

namespace zrk::host {

namespace {

// The descriptor number in ZRK_LOCK_FD: plain decimal digits, nothing else.
std::optional<int> handed_on_descriptor() {
    const char* text = std::getenv(kLockFdVariable);
    if (text == nullptr || *text == '\0') return std::nullopt;
    long value = 0;
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') return std::nullopt;
        value = value * 10 + (*c - '0');
        if (value > INT_MAX) return std::nullopt;
    }
    return static_cast<int>(value);
}

bool same_directory(int fd, const struct stat& dir) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_dev == dir.st_dev &&
           st.st_ino == dir.st_ino;
}

// flock without waiting; 0, or the errno of the refusal.
int lock_now(int fd) {
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EINTR) return errno;
    }
    return 0;
}

std::string busy_message(const std::string& dir) {
    return "the lock on the directory " + shown_name(dir) +
           " is held by another companion or stand-in editor";
}

std::string failed_message(const std::string& dir, int err) {
    return "cannot take the lock on the directory " + shown_name(dir) + ": " + errno_text(err);
}

void set_close_on_exec(int fd, bool on) {
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags < 0) return;
    ::fcntl(fd, F_SETFD, on ? (flags | FD_CLOEXEC) : (flags & ~FD_CLOEXEC));
}

}  // namespace

RunLock::~RunLock() {
    if (fd_ >= 0) ::close(fd_);
}

RunLock::Outcome RunLock::take(const std::string& dir, std::string& error) {
    struct stat dir_st {};
    if (::stat(dir.c_str(), &dir_st) != 0) {
        error = failed_message(dir, errno);
        return Outcome::kFailed;
    }
    // The variable is only for the program started next; whatever this one
    // starts later gets it again from hand_on_at_exec.
    const std::optional<int> handed_on = handed_on_descriptor();
    ::unsetenv(kLockFdVariable);
    if (handed_on && same_directory(*handed_on, dir_st)) {
        // The lock of the program this one replaced: taking it again through
        // the same open directory succeeds at once, where a fresh one would
        // wait for this very process.
        if (const int err = lock_now(*handed_on); err != 0) {
            error = err == EWOULDBLOCK ? busy_message(dir) : failed_message(dir, err);
            return err == EWOULDBLOCK ? Outcome::kBusy : Outcome::kFailed;
        }
        fd_ = *handed_on;
        set_close_on_exec(fd_, true);
        return Outcome::kTaken;
    }
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        error = failed_message(dir, errno);
        return Outcome::kFailed;
    }
    if (const int err = lock_now(fd); err != 0) {
        ::close(fd);
        error = err == EWOULDBLOCK ? busy_message(dir) : failed_message(dir, err);
        return err == EWOULDBLOCK ? Outcome::kBusy : Outcome::kFailed;
    }
    fd_ = fd;
    return Outcome::kTaken;
}

void RunLock::hand_on_at_exec() {
    if (fd_ < 0) return;
    set_close_on_exec(fd_, false);
    ::setenv(kLockFdVariable, std::to_string(fd_).c_str(), 1);
}

}  // namespace zrk::host
