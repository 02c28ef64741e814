#include "host/temp_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <utility>
#include <vector>

#include "host/shown_name.h"

namespace zrk::host {

namespace {

constexpr std::size_t kRandomChars = 6;
constexpr std::string_view kMarker = kTempFileMarker;
// The marker, the random part and the dot after it.
constexpr std::size_t kHeadChars = kMarker.size() + kRandomChars + 1;
// The longest name a folder of the host holds.
constexpr std::size_t kLongestName = NAME_MAX;
// Names tried before giving up: each is new with all but certainty, so a
// run of taken names means something else is wrong.
constexpr int kNameTries = 100;

constexpr std::string_view kNameChars =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

bool is_name_char(char c) {
    return kNameChars.find(c) != std::string_view::npos;
}

// The part of a target's name that its temporary files carry: all of it
// when it fits beside the head, else its first bytes.
std::string_view target_part(std::string_view target_name) {
    return target_name.substr(0, kLongestName - kHeadChars);
}

// The six letters of `value`, a number below kNameSpace, in the name's
// alphabet.
std::string name_letters(std::uint64_t value) {
    std::string out(kRandomChars, 'A');
    for (char& c : out) {
        c = kNameChars[value % kNameChars.size()];
        value /= kNameChars.size();
    }
    return out;
}

// How many different six-letter parts there are.
constexpr std::uint64_t kNameSpace = [] {
    std::uint64_t n = 1;
    for (std::size_t i = 0; i < kRandomChars; ++i) n *= kNameChars.size();
    return n;
}();

// A number from the host's randomness; without it, one that still differs
// by process, time and a count.
std::uint64_t random_number() {
    std::uint64_t value = 0;
    auto* bytes = reinterpret_cast<unsigned char*>(&value);
    std::size_t got = 0;
    while (got < sizeof value) {
        const ssize_t n = ::getrandom(bytes + got, sizeof value - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    if (got < sizeof value) {
        // Threads of a batch make names at once.
        static std::atomic<unsigned> counter{0};
        std::uint64_t seed = static_cast<std::uint64_t>(::getpid()) * 2654435761u ^
                             static_cast<std::uint64_t>(::time(nullptr)) ^
                             counter.fetch_add(1, std::memory_order_relaxed);
        for (int i = 0; i < 4; ++i) seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        value = seed;
    }
    return value;
}

// The six letters of a new name. The first name of each try comes from one
// random start drawn once a process and a count after it, so that a batch
// of many outputs asks the host for randomness once, not once a file; the
// names of one process never repeat one another before the count wraps,
// and another process starts somewhere else at random. A name found taken
// (another process's count ran into this one's, or a child process carries
// on its parent's count) is retried with fresh randomness.
std::string random_part(bool fresh) {
    if (fresh) return name_letters(random_number() % kNameSpace);
    static const std::uint64_t start = random_number();
    static std::atomic<std::uint64_t> count{0};
    return name_letters((start + count.fetch_add(1, std::memory_order_relaxed)) % kNameSpace);
}

std::string join_path(const std::string& dir, std::string_view name) {
    std::string out = dir;
    if (out.empty() || out.back() != '/') out += '/';
    out += name;
    return out;
}

bool same_inode(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether `name` in the folder still names the file open as `fd`.
bool still_named(int dir_fd, const std::string& name, int fd) {
    struct stat named {};
    struct stat open {};
    return ::fstatat(dir_fd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           ::fstat(fd, &open) == 0 && same_inode(named, open);
}

int lock_exclusive(int fd, int how) {
    for (;;) {
        if (::flock(fd, how) == 0) return 0;
        if (errno != EINTR) return errno;
    }
}

// The process's umask, read without changing it where the host tells it
// (threads may be making files meanwhile); else read by setting it back.
mode_t current_umask() {
    std::vector<std::uint8_t> status;
    std::string error;
    if (read_regular_file("/proc/self/status", 64 * 1024, status, error, true) == ReadStatus::kOk) {
        const std::string text(status.begin(), status.end());
        const auto at = text.find("\nUmask:");
        if (at != std::string::npos) {
            return static_cast<mode_t>(std::strtoul(text.c_str() + at + 7, nullptr, 8)) & 0777;
        }
    }
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

}  // namespace

namespace {

// Gives the file open as `fd` (whose status is `mine`) the permission bits of
// the regular file whose status is `old`, and its owner and group where the
// process may.
int copy_mode(int fd, const struct stat& old, const struct stat& mine) {
    // Another user's file keeps its owner only for a process that may give
    // files away, and a group only one the process is in.
    if (old.st_uid != mine.st_uid || old.st_gid != mine.st_gid) {
        if (::fchown(fd, old.st_uid, old.st_gid) != 0 &&
            ::fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0) {
            // Kept as the process's own.
        }
    }
    // The permission bits, not the set-id bits, which new content does not
    // inherit.
    return ::fchmod(fd, old.st_mode & 0777) == 0 ? 0 : errno;
}

}  // namespace

int give_mode_of(int fd, int dir_fd, const std::string& target_name, bool executable) {
    struct stat old {};
    // A link is followed: the mode a user sees is that of the file it
    // leads to.
    if (::fstatat(dir_fd, target_name.c_str(), &old, 0) == 0 && S_ISREG(old.st_mode)) {
        struct stat mine {};
        if (::fstat(fd, &mine) != 0) return errno;
        return copy_mode(fd, old, mine);
    }
    const mode_t usual = (executable ? 0777 : 0666) & ~current_umask();
    return ::fchmod(fd, usual) == 0 ? 0 : errno;
}

bool is_temp_file_name(std::string_view name) {
    if (name.size() <= kHeadChars || name.substr(0, kMarker.size()) != kMarker) return false;
    for (std::size_t i = kMarker.size(); i < kMarker.size() + kRandomChars; ++i) {
        if (!is_name_char(name[i])) return false;
    }
    return name[kHeadChars - 1] == '.';
}

bool is_temp_file_name_of(std::string_view name, std::string_view target_name) {
    return !target_name.empty() && is_temp_file_name(name) &&
           name.substr(kHeadChars) == target_part(target_name);
}

std::optional<TempFile> TempFile::create_beside(const std::string& target, std::string& error,
                                                bool executable, const TargetSeen* seen,
                                                int dir_fd) {
    // The errno of a failure stays set for a caller that maps it.
    const auto fail = [&error](int err) -> std::optional<TempFile> {
        error = errno_text(err);
        errno = err;
        return std::nullopt;
    };
    TempFile temp;
    temp.target_ = target;
    temp.target_name_ = basename_of(target);
    if (temp.target_name_.empty() || temp.target_name_ == "." || temp.target_name_ == "..") {
        return fail(EINVAL);
    }
    const std::string dir = dirname_of(target);
    if (dir_fd >= 0) {
        temp.dir_fd_ = dir_fd;
        temp.owns_dir_fd_ = false;
    } else {
        temp.dir_fd_ = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (temp.dir_fd_ < 0) return fail(errno);
    }
    // The file replaced, if any: a link is followed, for the mode a user
    // sees is that of the file it leads to. What the caller saw of the name
    // just now is not looked at again, unless it was a link.
    struct stat old {};
    bool replacing = false;
    if (seen != nullptr && !seen->exists) {
        replacing = false;
    } else if (seen != nullptr && !S_ISLNK(seen->status.st_mode)) {
        old = seen->status;
        replacing = S_ISREG(old.st_mode);
    } else {
        replacing = ::fstatat(temp.dir_fd_, temp.target_name_.c_str(), &old, 0) == 0 &&
                    S_ISREG(old.st_mode);
    }
    // A replacement is private until it has the old file's owner and mode; a
    // new file is made with the usual mode, which the umask (or the folder's
    // default access list) cuts as for any new file.
    const mode_t create_mode = replacing ? 0600 : executable ? 0777 : 0666;
    bool fresh_name = false;
    for (int attempt = 0; attempt < kNameTries; ++attempt) {
        std::string name = std::string(kMarker) + random_part(fresh_name) + ".";
        name += target_part(temp.target_name_);
        const int fd =
            ::openat(temp.dir_fd_, name.c_str(),
                     O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, create_mode);
        if (fd < 0) {
            if (errno == EEXIST) {
                fresh_name = true;
                continue;
            }
            return fail(errno);
        }
        // A sweep that looked at the new file before the lock was taken
        // may have removed it meanwhile: then another name is taken. Once
        // the lock is held and the file still has its name, no sweep takes
        // it. The file was made under this name and only a sweep removes
        // such a file, so a file that still has a name has this one.
        if (const int err = lock_exclusive(fd, LOCK_EX); err != 0) {
            ::unlinkat(temp.dir_fd_, name.c_str(), 0);
            ::close(fd);
            return fail(err);
        }
        struct stat mine {};
        if (::fstat(fd, &mine) != 0) {
            const int err = errno;
            ::unlinkat(temp.dir_fd_, name.c_str(), 0);
            ::close(fd);
            return fail(err);
        }
        if (mine.st_nlink == 0) {
            ::close(fd);
            fresh_name = true;
            continue;
        }
        temp.fd_ = fd;
        temp.name_ = std::move(name);
        temp.path_ = join_path(dir, temp.name_);
        if (replacing) {
            if (const int err = copy_mode(fd, old, mine); err != 0) {
                temp.discard();
                return fail(err);
            }
        }
        return temp;
    }
    return fail(EEXIST);
}

TempFile::TempFile(TempFile&& other) noexcept
    : dir_fd_(std::exchange(other.dir_fd_, -1)),
      owns_dir_fd_(other.owns_dir_fd_),
      fd_(std::exchange(other.fd_, -1)),
      lock_fd_(std::exchange(other.lock_fd_, -1)),
      name_(std::move(other.name_)),
      target_name_(std::move(other.target_name_)),
      path_(std::move(other.path_)),
      target_(std::move(other.target_)) {
    other.name_.clear();
}

TempFile& TempFile::operator=(TempFile&& other) noexcept {
    if (this != &other) {
        discard();
        dir_fd_ = std::exchange(other.dir_fd_, -1);
        owns_dir_fd_ = other.owns_dir_fd_;
        fd_ = std::exchange(other.fd_, -1);
        lock_fd_ = std::exchange(other.lock_fd_, -1);
        name_ = std::exchange(other.name_, {});
        target_name_ = std::move(other.target_name_);
        path_ = std::move(other.path_);
        target_ = std::move(other.target_);
    }
    return *this;
}

TempFile::~TempFile() {
    discard();
}

void TempFile::close_all() {
    for (int* fd : {&fd_, &lock_fd_}) {
        if (*fd >= 0) ::close(*fd);
        *fd = -1;
    }
    if (dir_fd_ >= 0 && owns_dir_fd_) ::close(dir_fd_);
    dir_fd_ = -1;
}

bool TempFile::finish_writing(Durability durability, std::string& error) {
    if (fd_ < 0) {
        if (lock_fd_ >= 0) return true;
        error = "the temporary file is not open";
        return false;
    }
    if (durability != Durability::kCached && ::fsync(fd_) != 0) {
        error = errno_text(errno);
        return false;
    }
    lock_fd_ = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    if (lock_fd_ < 0) {
        error = errno_text(errno);
        return false;
    }
    // A failed close may mean bytes that never reached the disk.
    const int rc = ::close(fd_);
    fd_ = -1;
    if (rc != 0) {
        error = errno_text(errno);
        return false;
    }
    return true;
}

int TempFile::commit(Replace replace, Durability durability, std::string& error) {
    if (name_.empty()) {
        error = "the temporary file is gone";
        return ENOENT;
    }
    if (!finish_writing(durability, error)) {
        discard();
        return EIO;
    }
    const int err =
        replace == Replace::kAllowed
            ? (::renameat(dir_fd_, name_.c_str(), dir_fd_, target_name_.c_str()) == 0 ? 0 : errno)
            : rename_file_no_replace_at(dir_fd_, name_, dir_fd_, target_name_);
    if (err != 0) {
        error = err == EEXIST ? "the name is taken" : errno_text(err);
        discard();
        return err;
    }
    name_.clear();
    if (durability == Durability::kFlushed) ::fsync(dir_fd_);
    close_all();
    return 0;
}

void TempFile::discard() {
    if (!name_.empty() && dir_fd_ >= 0) {
        const int held = fd_ >= 0 ? fd_ : lock_fd_;
        // Removed only while the name still leads to this file.
        if (held >= 0 && still_named(dir_fd_, name_, held)) ::unlinkat(dir_fd_, name_.c_str(), 0);
    }
    name_.clear();
    close_all();
}

std::string TempFile::release() {
    std::string error;
    if (fd_ >= 0) finish_writing(Durability::kCached, error);
    name_.clear();
    close_all();
    return path_;
}

SweptTempFiles sweep_temp_files(const std::string& dir, std::string_view target_name) {
    SweptTempFiles swept;
    swept.dir = dir;
    const int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd < 0) return swept;
    std::vector<std::string> candidates;
    if (DIR* d = ::fdopendir(::fcntl(dir_fd, F_DUPFD_CLOEXEC, 0))) {
        while (const dirent* entry = ::readdir(d)) {
            const std::string_view name = entry->d_name;
            if (target_name.empty() ? is_temp_file_name(name)
                                    : is_temp_file_name_of(name, target_name))
                candidates.emplace_back(name);
        }
        ::closedir(d);
    }
    for (const std::string& name : candidates) {
        // A link of that name is never followed, and only a regular file
        // is taken: nothing else is ours.
        const int fd = ::openat(dir_fd, name.c_str(),
                                O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) {
            if (errno != ENOENT && errno != ELOOP) swept.in_use.push_back(name);
            continue;
        }
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            continue;
        }
        // Held by its writer: a live process is still at work on it.
        if (lock_exclusive(fd, LOCK_EX | LOCK_NB) != 0) {
            swept.in_use.push_back(name);
            ::close(fd);
            continue;
        }
        if (still_named(dir_fd, name, fd) && ::unlinkat(dir_fd, name.c_str(), 0) == 0)
            swept.removed.push_back(name);
        ::close(fd);
    }
    if (!swept.removed.empty()) ::fsync(dir_fd);
    ::close(dir_fd);
    return swept;
}

std::vector<std::string> swept_notices(const SweptTempFiles& swept) {
    std::vector<std::string> notices;
    for (const std::string& name : swept.removed) {
        notices.push_back("removed " + shown_name(join_path(swept.dir, name)) +
                          ", left by a run that was cut short");
    }
    return notices;
}

void say_swept(std::string_view program, const SweptTempFiles& swept) {
    for (const std::string& notice : swept_notices(swept))
        std::cerr << program << ": " << notice << "\n";
}

}  // namespace zrk::host
