/*
 * Reads files whole through POSIX descriptors and replaces files by way of a temporary sibling
 * that is renamed over the target. The vector form of the atomic write only supplies a fill
 * callback; the callback form owns the temporary file, its descriptor and the cleanup. The order
 * there is fill, set the mode, flush, close, rename, then flush the folder. Failures come back as
 * false, with errno text where the function takes an error string.
 */
#include "platform/host_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zrk::host {

std::string errno_text(int err) { return std::strerror(err); }

std::string dirname_of(const std::string& path) {
    const auto slash = path.find_last_of('/');
    // A bare name lives in the current folder and "/a" in the root, so the result can always be
    // opened as a folder: "out/x" gives "out".
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

bool read_file(const std::string& path, std::vector<std::uint8_t>& out, std::string& error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = errno_text(errno);
        return false;
    }
    const bool read = read_open_file(fd, out, error);
    ::close(fd);
    return read;
}

bool read_open_file(int fd, std::vector<std::uint8_t>& out, std::string& error) {
    out.clear();
    std::uint8_t chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0) {
            // A signal may interrupt the call before any data arrives; that is no failure, so the
            // read is tried again.
            if (errno == EINTR) continue;
            error = errno_text(errno);
            return false;
        }
        if (n == 0) break;
        out.insert(out.end(), chunk, chunk + n);
    }
    return true;
}

bool fsync_directory(const std::string& dir) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

void remove_atomic_leftovers(const std::string& path) {
    const std::string dir = dirname_of(path);
    // Without a slash, npos + 1 wraps to 0 and the whole path is taken as the name.
    const std::string prefix = path.substr(path.find_last_of('/') + 1) + ".tmp";
    constexpr std::size_t kRandomChars = 6;
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return;
    // Names are gathered first and unlinked after the scan, because removing entries while readdir
    // walks the folder may affect what it returns.
    std::vector<std::string> leftovers;
    while (const dirent* entry = ::readdir(d)) {
        const std::string name = entry->d_name;
        if (name.size() != prefix.size() + kRandomChars ||
            name.compare(0, prefix.size(), prefix) != 0)
            continue;
        struct stat st {};
        std::string leftover = dir;
        leftover += '/';
        leftover += name;
        // lstat does not follow links, so a symbolic link or folder with a matching name is left
        // alone.
        if (::lstat(leftover.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            leftovers.push_back(leftover);
    }
    ::closedir(d);
    for (const std::string& leftover : leftovers) ::unlink(leftover.c_str());
    if (!leftovers.empty()) fsync_directory(dir);
}

bool write_file_atomic_with(const std::string& path,
                            const std::function<bool(int fd, std::string& error)>& fill,
                            std::string& error, bool executable) {
    const std::string dir = dirname_of(path);
    // Staying in the target's folder keeps both names on one file system, which rename needs.
    std::string temp = path + ".tmpXXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        error = errno_text(errno);
        return false;
    }
    // The error number arrives by value, so close and unlink cannot overwrite errno before it is
    // turned into text.
    auto fail = [&](int err) {
        error = errno_text(err);
        ::close(fd);
        ::unlink(temp.c_str());
        return false;
    };
    if (!fill(fd, error)) {
        ::close(fd);
        ::unlink(temp.c_str());
        return false;
    }
    // mkstemp creates the file readable and writable by its owner only, so the final mode is set
    // before the file takes the target's name.
    if (::fchmod(fd, executable ? 0755 : 0644) != 0) return fail(errno);
    if (::fsync(fd) != 0) return fail(errno);
    if (::close(fd) != 0) {
        error = errno_text(errno);
        ::unlink(temp.c_str());
        return false;
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        error = errno_text(errno);
        ::unlink(temp.c_str());
        return false;
    }
    // The target is already replaced here, so a failed folder flush does not turn the result into
    // a failure.
    fsync_directory(dir);
    return true;
}

bool write_file_atomic(const std::string& path, const std::vector<std::uint8_t>& data,
                       std::string& error, bool executable) {
    return write_file_atomic_with(
        path,
        [&data](int fd, std::string& fill_error) {
            std::size_t done = 0;
            // write may take fewer bytes than offered, so the loop resumes at done; empty data
            // skips it and yields an empty file.
            while (done < data.size()) {
                const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
                if (n < 0) {
                    if (errno == EINTR) continue;
                    fill_error = errno_text(errno);
                    return false;
                }
                done += static_cast<std::size_t>(n);
            }
            return true;
        },
        error, executable);
}

}  // namespace zrk::host
