#include "host/host_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "host/temp_file.h"

namespace zrk::host {

std::string errno_text(int err) {
    return std::strerror(err);
}

std::string dirname_of(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string basename_of(const std::string& path) {
    return path.substr(path.find_last_of('/') + 1);
}

namespace {

// One read(2) of a file opened without waiting. A regular file reads the
// same whether O_NONBLOCK is set or not, so the flag is left as it was
// opened; a file system that still answers EAGAIN for one (a user-space one
// may) gets the flag cleared and the read tried again, waiting as any read
// of a regular file does. Other descriptors (standard input) keep their
// flags and report EAGAIN.
ssize_t read_file_part(int fd, void* into, std::size_t size_bytes, bool regular_file) {
    for (;;) {
        const ssize_t n = ::read(fd, into, size_bytes);
        if (n >= 0) return n;
        if (errno == EINTR) continue;
        if (errno != EAGAIN || !regular_file) return n;
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags < 0 || (flags & O_NONBLOCK) == 0 ||
            ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
            errno = EAGAIN;
            return n;
        }
    }
}

// Reads `fd` to its end into `out`, first into `room_bytes` and then in
// chunks, never more than one byte past `max_bytes`. A longer stream is
// kTooLarge (with `too_large` as the reason), or with
// `prefix_only` gives its first `max_bytes`.
ReadStatus read_bounded(int fd, std::uint64_t max_bytes, std::uint64_t room_bytes,
                        const std::string& too_large, std::vector<std::uint8_t>& out,
                        std::string& error, bool prefix_only, bool regular_file) {
    constexpr std::size_t kChunkBytes = 65536;
    out.resize(static_cast<std::size_t>(room_bytes));
    std::size_t filled = 0;
    for (;;) {
        if (filled == out.size()) {
            if (filled > max_bytes) break;
            out.resize(static_cast<std::size_t>(
                std::min<std::uint64_t>(filled + kChunkBytes, max_bytes + 1)));
        }
        const ssize_t n =
            read_file_part(fd, out.data() + filled, out.size() - filled, regular_file);
        if (n < 0) {
            error = errno_text(errno);
            out.clear();
            return ReadStatus::kFailed;
        }
        if (n == 0) break;
        filled += static_cast<std::size_t>(n);
    }
    if (filled > max_bytes) {
        if (!prefix_only) {
            error = too_large;
            out.clear();
            return ReadStatus::kTooLarge;
        }
        filled = static_cast<std::size_t>(max_bytes);
    }
    out.resize(filled);
    return ReadStatus::kOk;
}

std::string too_large_text(std::uint64_t max_bytes) {
    return "larger than " + std::to_string(max_bytes) + " bytes";
}

// The checks before a byte is read, from one fstat: a regular file, of at
// most `max_bytes` unless a prefix is asked for.
ReadStatus check_before_read(int fd, std::uint64_t max_bytes, bool prefix_only,
                             std::uint64_t& size_bytes, std::string& error) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        error = errno_text(errno);
        return ReadStatus::kFailed;
    }
    if (!S_ISREG(st.st_mode)) {
        error = "not a regular file";
        return ReadStatus::kNotRegular;
    }
    size_bytes = static_cast<std::uint64_t>(st.st_size);
    if (size_bytes > max_bytes && !prefix_only) {
        error = too_large_text(max_bytes) + " (" + std::to_string(size_bytes) + " bytes)";
        return ReadStatus::kTooLarge;
    }
    return ReadStatus::kOk;
}

// Opens a file to read without waiting on it (O_NONBLOCK), so that a FIFO
// put in its place never blocks.
int open_to_read(const std::string& path, ReadStatus& status, std::string& error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        const int err = errno;
        error = errno_text(err);
        status = err == ENOENT ? ReadStatus::kMissing : ReadStatus::kFailed;
    }
    return fd;
}

}  // namespace

ReadStatus read_regular_open_file(int fd, std::uint64_t max_bytes, std::vector<std::uint8_t>& out,
                                  std::string& error, bool prefix_only) {
    out.clear();
    std::uint64_t size_bytes = 0;
    if (const ReadStatus status = check_before_read(fd, max_bytes, prefix_only, size_bytes, error);
        status != ReadStatus::kOk) {
        return status;
    }
    const std::string too_large = too_large_text(max_bytes);
    // Room for the bytes the size promises and one more: a file that has
    // grown since is read on in chunks, never past one byte over the limit.
    return read_bounded(fd, max_bytes, std::min(size_bytes, max_bytes) + 1,
                        too_large + " (it grew while it was read)", out, error, prefix_only, true);
}

ReadStatus read_open_stream(int fd, std::uint64_t max_bytes, std::vector<std::uint8_t>& out,
                            std::string& error) {
    out.clear();
    return read_bounded(fd, max_bytes, 0, "more than " + std::to_string(max_bytes) + " bytes", out,
                        error, false, false);
}

ReadStatus read_regular_file(const std::string& path, std::uint64_t max_bytes,
                             std::vector<std::uint8_t>& out, std::string& error, bool prefix_only) {
    out.clear();
    ReadStatus status = ReadStatus::kOk;
    const int fd = open_to_read(path, status, error);
    if (fd < 0) return status;
    status = read_regular_open_file(fd, max_bytes, out, error, prefix_only);
    ::close(fd);
    return status;
}

ReadStatus read_regular_file_into(const std::string& path, std::span<std::uint8_t> into,
                                  std::size_t& size_bytes, std::string& error) {
    size_bytes = 0;
    ReadStatus status = ReadStatus::kOk;
    const int fd = open_to_read(path, status, error);
    if (fd < 0) return status;
    std::uint64_t found_bytes = 0;
    status = check_before_read(fd, into.size(), false, found_bytes, error);
    std::size_t filled = 0;
    while (status == ReadStatus::kOk && filled < into.size()) {
        const ssize_t n = read_file_part(fd, into.data() + filled, into.size() - filled, true);
        if (n < 0) {
            error = errno_text(errno);
            status = ReadStatus::kFailed;
        } else if (n == 0) {
            break;
        } else {
            filled += static_cast<std::size_t>(n);
        }
    }
    // One byte past the room tells a file that grew while it was read.
    if (std::uint8_t more = 0; status == ReadStatus::kOk && filled == into.size()) {
        const ssize_t n = read_file_part(fd, &more, 1, true);
        if (n != 0) {
            error = n < 0 ? errno_text(errno)
                          : too_large_text(into.size()) + " (it grew while it was read)";
            status = n < 0 ? ReadStatus::kFailed : ReadStatus::kTooLarge;
        }
    }
    ::close(fd);
    size_bytes = filled;
    return status;
}

bool read_file(const std::string& path, std::vector<std::uint8_t>& out, std::string& error) {
    return read_regular_file(path, kDefaultReadLimitBytes, out, error) == ReadStatus::kOk;
}

bool fsync_directory(const std::string& dir) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

bool write_file_atomic_with(const std::string& path,
                            const std::function<bool(int fd, std::string& error)>& fill,
                            std::string& error, bool executable, Durability durability) {
    std::optional<TempFile> temp = TempFile::create_beside(path, error, executable);
    if (!temp) return false;
    if (!fill(temp->fd(), error)) return false;
    return temp->commit(Replace::kAllowed, durability, error) == 0;
}

bool write_all(int fd, const void* data, std::size_t size_bytes, std::string& error) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    std::size_t done = 0;
    while (done < size_bytes) {
        const ssize_t n = ::write(fd, bytes + done, size_bytes - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = errno_text(errno);
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool write_file_atomic(const std::string& path, const std::vector<std::uint8_t>& data,
                       std::string& error, bool executable, Durability durability) {
    return write_file_atomic_with(
        path,
        [&data](int fd, std::string& fill_error) {
            return write_all(fd, data.data(), data.size(), fill_error);
        },
        error, executable, durability);
}

int rename_no_replace(const std::string& from, const std::string& to) {
    return rename_no_replace_at(AT_FDCWD, from, AT_FDCWD, to);
}

int rename_no_replace_at(int from_dir, const std::string& from, int to_dir, const std::string& to) {
    struct stat st {};
    if (::fstatat(from_dir, from.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
    if (S_ISDIR(st.st_mode)) return EISDIR;
    return rename_file_no_replace_at(from_dir, from, to_dir, to);
}

int rename_file_no_replace_at(int from_dir, const std::string& from, int to_dir,
                              const std::string& to) {
    struct stat st {};
    if (::renameat2(from_dir, from.c_str(), to_dir, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    if (::linkat(from_dir, from.c_str(), to_dir, to.c_str(), 0) == 0) {
        if (::unlinkat(from_dir, from.c_str(), 0) != 0) {
            const int err = errno;
            ::unlinkat(to_dir, to.c_str(), 0);
            return err;
        }
        return 0;
    }
    if (errno == EEXIST || ::fstatat(to_dir, to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        return EEXIST;
    if (::renameat(from_dir, from.c_str(), to_dir, to.c_str()) != 0) return errno;
    return 0;
}

}  // namespace zrk::host
