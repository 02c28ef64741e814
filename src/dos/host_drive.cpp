#include "dos/host_drive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <utility>

#include "dos/dos_names.h"
#include "dos/drive_names.h"
#include "host/backup_journal.h"
#include "host/beneath.h"
#include "host/host_files.h"
#include "host/temp_file.h"

namespace zrk {

namespace {

bool is_host_directory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string join(const std::string& dir, std::string_view name) {
    std::string out = dir;
    if (out.empty() || out.back() != '/') out += '/';
    out += name;
    return out;
}

// The path of a host entry below a drive's directory, as open_beneath takes it.
std::string relative_to(const std::string& root, const std::string& path) {
    if (path == root) return ".";
    return path.substr(root == "/" ? 1 : root.size() + 1);
}

// A host entry that DOS can see: a regular file or a directory whose name has
// an 8.3 form. A symbolic link is seen as what it leads to, and only when
// that is on the same drive: a link to a place outside the drive's directory,
// or to nothing, is no entry at all.
struct HostEntry {
    std::string dos_name;
    std::string host_name;
    bool is_dir = false;
    std::uint64_t size_bytes = 0;
    std::time_t modified = 0;
    unsigned mode = 0;
};

// The entry a host name stands for, from what lstat said of it: a link is
// followed within the drive; anything but a file or a directory is none.
bool entry_from_stat(const std::string& root, const std::string& host_dir,
                     const std::string& host_name, struct stat st, HostEntry& out) {
    if (S_ISLNK(st.st_mode)) {
        const std::string path = join(host_dir, host_name);
        const int fd = host::open_beneath(root, relative_to(root, path), O_PATH);
        if (fd < 0) return false;
        const int link_rc = ::fstat(fd, &st);
        ::close(fd);
        if (link_rc != 0) return false;
    }
    if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) return false;
    out.host_name = host_name;
    out.is_dir = S_ISDIR(st.st_mode);
    out.size_bytes = out.is_dir ? 0 : static_cast<std::uint64_t>(st.st_size);
    out.modified = st.st_mtime;
    out.mode = static_cast<unsigned>(st.st_mode) & 07777u;
    return true;
}

// `dir_fd`, when not -1, is the host directory open: each entry is then
// looked up by its name alone, not by walking the whole path again.
bool stat_entry(const std::string& root, const std::string& host_dir, const std::string& host_name,
                HostEntry& out, int dir_fd = -1) {
    struct stat st {};
    const int rc = dir_fd >= 0 ? ::fstatat(dir_fd, host_name.c_str(), &st, AT_SYMLINK_NOFOLLOW)
                               : ::lstat(join(host_dir, host_name).c_str(), &st);
    return rc == 0 && entry_from_stat(root, host_dir, host_name, st, out);
}

// The DOS names of the directories looked at lately. The program runs on one
// thread, and a directory's names are checked against its modification time
// before they are used, so one cache serves every drive.
DriveNameCache& name_cache() {
    static DriveNameCache cache;
    return cache;
}

// A host directory held open for looking up its entries by name; -1 when it
// cannot be opened, and the entries are then looked up by their paths.
class OpenHostDir {
public:
    explicit OpenHostDir(const std::string& host_dir)
        : fd_(::open(host_dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)) {}
    ~OpenHostDir() {
        if (fd_ >= 0) ::close(fd_);
    }
    OpenHostDir(const OpenHostDir&) = delete;
    OpenHostDir& operator=(const OpenHostDir&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

// The visible entries of a host directory whose DOS names match a pattern
// (in padded form), in directory order (by the padded DOS name). Names are
// matched before their entries are looked at, so that only the entries
// listed cost a look-up.
std::vector<HostEntry> scan_host_dir(const std::string& root, const std::string& host_dir,
                                     std::string_view pattern_form) {
    // Each entry's padded name is made once, not at every comparison.
    std::vector<std::pair<std::string, HostEntry>> keyed;
    const OpenHostDir dir(host_dir);
    for (const NamedHostEntry& named : name_cache().names_of(host_dir)) {
        std::string key = fcb_form(named.dos_name);
        if (!fcb_match(pattern_form, key)) continue;
        HostEntry entry;
        if (!stat_entry(root, host_dir, named.host_name, entry, dir.fd())) continue;
        entry.dos_name = named.dos_name;
        keyed.emplace_back(std::move(key), std::move(entry));
    }
    std::sort(keyed.begin(), keyed.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<HostEntry> entries;
    entries.reserve(keyed.size());
    for (auto& [key, entry] : keyed) entries.push_back(std::move(entry));
    return entries;
}

// Whether a host directory holds a visible entry whose DOS name matches a
// pattern (in padded form). It stops at the first one, so a search that
// finds a match looks at one entry, not at the whole directory.
bool host_dir_has_match(const std::string& root, const std::string& host_dir,
                        std::string_view pattern_form) {
    for (const NamedHostEntry& named : name_cache().names_of(host_dir)) {
        if (!fcb_match(pattern_form, fcb_form(named.dos_name))) continue;
        HostEntry entry;
        if (stat_entry(root, host_dir, named.host_name, entry)) return true;
    }
    return false;
}

// The host entry that a canonical DOS name denotes in a host directory. A
// host entry that holds the name but that DOS cannot see (a FIFO, a link to
// nothing or off the drive) hides it: no other entry takes its place.
bool find_host_entry(const std::string& root, const std::string& host_dir,
                     const std::string& dos_name, HostEntry& out) {
    // An 8.3 host name in upper case always has itself as its DOS name, so
    // when it exists no scan is needed.
    struct stat st {};
    if (::lstat(join(host_dir, dos_name).c_str(), &st) == 0) {
        if (!entry_from_stat(root, host_dir, dos_name, st, out)) return false;
    } else {
        const std::string host_name = name_cache().host_name_of(host_dir, dos_name);
        if (host_name.empty() || !stat_entry(root, host_dir, host_name, out)) return false;
    }
    out.dos_name = dos_name;
    return true;
}

bool host_entry_present(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

DirEntry dir_entry_of(const HostEntry& host, const std::string& host_dir) {
    DirEntry entry;
    entry.name = host.dos_name;
    const auto dot = host.dos_name.find('.');
    entry.base = host.dos_name.substr(0, dot);
    if (dot != std::string::npos) entry.ext = host.dos_name.substr(dot + 1);
    entry.is_dir = host.is_dir;
    entry.size_bytes = host.size_bytes;
    entry.modified = host.modified;
    entry.host_path = join(host_dir, host.host_name);
    return entry;
}

DirEntry dot_entry(const std::string& name, const std::string& host_path) {
    DirEntry entry;
    entry.name = name;
    entry.base = name;
    entry.is_dir = true;
    entry.host_path = host_path;
    struct stat st {};
    if (::stat(host_path.c_str(), &st) == 0) entry.modified = st.st_mtime;
    return entry;
}

// An open host file: written in place at `path`, or, with a temporary
// `replacement` beside it, written there and renamed over `path` once
// complete.
// Writes all of `bytes`, on through short writes and interrupted calls;
// `written` counts what the file took. 0, or the errno of the write that
// failed.
int write_counting(int fd, std::string_view bytes, std::size_t& written) {
    written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        written += static_cast<std::size_t>(n);
    }
    return 0;
}

class HostFile final : public DriveFile {
public:
    HostFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    HostFile(host::TempFile replacement, std::string path)
        : fd_(replacement.fd()), path_(std::move(path)), replacement_(std::move(replacement)) {}
    ~HostFile() override {
        if (fd_ >= 0 || replacement_) abandon({});
    }

    bool is_open() const override { return fd_ >= 0; }
    bool is_replacement() const override { return replacement_.has_value(); }
    const std::string& path() const override { return path_; }

    DosStatus write(std::string_view bytes, std::size_t& written) override {
        const int err = write_counting(fd_, bytes, written);
        return err == 0 ? DosStatus::kOk : status_of_errno(err);
    }

    DosStatus sync() override { return ::fsync(fd_) == 0 ? DosStatus::kOk : DosStatus::kIoError; }

    DosStatus finish(bool sync) override {
        if (replacement_) {
            // The replacement's lock stays until it is renamed into place.
            std::string error;
            fd_ = -1;
            return replacement_->finish_writing(
                       sync ? host::Durability::kFlushed : host::Durability::kCached, error)
                       ? DosStatus::kOk
                       : DosStatus::kIoError;
        }
        if (sync && ::fsync(fd_) != 0) return DosStatus::kIoError;
        const int rc = ::close(fd_);
        fd_ = -1;
        return rc == 0 ? DosStatus::kOk : DosStatus::kIoError;
    }

    DosStatus commit() override {
        if (!replacement_) return DosStatus::kOk;
        std::string error;
        // The folder is flushed by the commit: the data went to the disk
        // in finish() when it was asked to.
        const int err =
            replacement_->commit(host::Replace::kAllowed, host::Durability::kFlushed, error);
        replacement_.reset();
        return err == 0 ? DosStatus::kOk : status_of_errno(err);
    }

    void abandon(std::string_view unwritten) override {
        if (fd_ >= 0 && !replacement_) {
            std::size_t done = 0;
            while (done < unwritten.size()) {
                const ssize_t n = ::write(fd_, unwritten.data() + done, unwritten.size() - done);
                if (n <= 0) break;
                done += static_cast<std::size_t>(n);
            }
            ::close(fd_);
        }
        fd_ = -1;
        if (replacement_) replacement_->discard();
        replacement_.reset();
    }

    std::string release_replacement() override {
        if (!replacement_) return {};
        fd_ = -1;
        std::string path = replacement_->release();
        replacement_.reset();
        return path;
    }

private:
    int fd_;
    std::string path_;
    std::optional<host::TempFile> replacement_;
};

class DescriptorFile final : public DriveFile {
public:
    DescriptorFile(int fd, std::string path, int* write_errno)
        : fd_(fd), path_(std::move(path)), write_errno_(write_errno) {}

    bool is_open() const override { return open_; }
    bool is_replacement() const override { return false; }
    const std::string& path() const override { return path_; }

    DosStatus write(std::string_view bytes, std::size_t& written) override {
        const int err = write_counting(fd_, bytes, written);
        if (err == 0) return DosStatus::kOk;
        if (write_errno_ != nullptr) *write_errno_ = err;
        return status_of_errno(err);
    }
    DosStatus sync() override { return ::fsync(fd_) == 0 ? DosStatus::kOk : DosStatus::kIoError; }
    // The descriptor is the caller's: nothing is closed or pushed here.
    DosStatus finish(bool /*sync*/) override {
        open_ = false;
        return DosStatus::kOk;
    }
    DosStatus commit() override { return DosStatus::kOk; }
    void abandon(std::string_view /*unwritten*/) override { open_ = false; }
    std::string release_replacement() override { return {}; }

private:
    int fd_;
    std::string path_;
    int* write_errno_;
    bool open_ = true;
};

}  // namespace

std::unique_ptr<DriveFile> file_on_descriptor(int fd, std::string path, int* write_errno) {
    return std::make_unique<DescriptorFile>(fd, std::move(path), write_errno);
}

bool HostDrive::ready() const {
    return is_host_directory(settings_.host_dir);
}

void HostDrive::forget_names() {
    name_cache().forget();
}

DosStatus HostDrive::find_dir(const std::vector<std::string>& dirs, std::string& dir) const {
    dir = settings_.host_dir;
    for (const std::string& name : dirs) {
        HostEntry entry;
        if (!find_host_entry(settings_.host_dir, dir, name, entry) || !entry.is_dir)
            return DosStatus::kPathNotFound;
        dir = join(dir, entry.host_name);
    }
    return DosStatus::kOk;
}

bool HostDrive::find_entry(const std::string& dir, const std::string& dos_name,
                           DriveEntry& out) const {
    HostEntry entry;
    if (!find_host_entry(settings_.host_dir, dir, dos_name, entry)) return false;
    out.dos_name = entry.dos_name;
    out.host_name = entry.host_name;
    out.path = join(dir, entry.host_name);
    out.is_dir = entry.is_dir;
    out.read_only = (entry.mode & S_IWUSR) == 0;
    out.size_bytes = entry.size_bytes;
    out.modified = entry.modified;
    out.permissions = entry.mode;
    return true;
}

std::vector<DirEntry> HostDrive::find_all(const std::string& dir, std::string_view pattern) const {
    std::vector<DirEntry> out;
    const std::string pattern_form = fcb_form(pattern);
    if (dir != settings_.host_dir) {
        for (const DirEntry& dot : {dot_entry(".", dir), dot_entry("..", host::dirname_of(dir))}) {
            if (fcb_match(pattern_form, fcb_form(dot.name))) out.push_back(dot);
        }
    }
    const std::vector<HostEntry> entries = scan_host_dir(settings_.host_dir, dir, pattern_form);
    out.reserve(out.size() + entries.size());
    for (const HostEntry& entry : entries) out.push_back(dir_entry_of(entry, dir));
    return out;
}

bool HostDrive::find_first(const std::string& dir, std::string_view pattern) const {
    const std::string pattern_form = fcb_form(pattern);
    // A subdirectory holds "." and "..", which match as any entry does.
    if (dir != settings_.host_dir &&
        (fcb_match(pattern_form, fcb_form(".")) || fcb_match(pattern_form, fcb_form("..")))) {
        return true;
    }
    return host_dir_has_match(settings_.host_dir, dir, pattern_form);
}

std::string HostDrive::path_in(const std::string& dir, const std::string& host_name) const {
    return join(dir, host_name);
}

bool HostDrive::occupied(const std::string& path) const {
    return host_entry_present(path);
}

DosStatus HostDrive::read(const std::string& path, std::uint64_t max_bytes, bool prefix_only,
                          std::vector<std::uint8_t>& out) const {
    // Opened beneath the drive's directory, so that a link changed since the
    // lookup cannot lead the read out of the drive.
    // Without waiting, so that a FIFO put there since cannot block the read.
    const int fd = host::open_beneath(settings_.host_dir, relative_to(settings_.host_dir, path),
                                      O_RDONLY | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return errno == EXDEV ? DosStatus::kFileNotFound : DosStatus::kIoError;
    std::string error;
    const host::ReadStatus read =
        host::read_regular_open_file(fd, max_bytes, out, error, prefix_only);
    ::close(fd);
    switch (read) {
        case host::ReadStatus::kOk:
            return DosStatus::kOk;
        case host::ReadStatus::kTooLarge:
            return DosStatus::kTooLarge;
        // Gone, or no longer a file DOS can see, since it was looked up.
        case host::ReadStatus::kMissing:
        case host::ReadStatus::kNotRegular:
            return DosStatus::kFileNotFound;
        case host::ReadStatus::kFailed:
            break;
    }
    return DosStatus::kIoError;
}

DosStatus HostDrive::create(const std::string& path, bool existing, std::unique_ptr<DriveFile>& out,
                            const std::string& mode_from) {
    const int flags = O_WRONLY | O_CLOEXEC | (existing ? O_TRUNC : O_CREAT | O_EXCL);
    // A file that takes another's mode is made private first, so that it is
    // never readable by more users than the old file was.
    const bool takes_mode = !existing && !mode_from.empty();
    const int fd = host::open_beneath(settings_.host_dir, relative_to(settings_.host_dir, path),
                                      flags, takes_mode ? 0600 : 0666);
    if (fd < 0) return errno == EXDEV ? DosStatus::kWriteProtected : status_of_errno(errno);
    if (takes_mode) {
        if (const int err = host::give_mode_of(fd, AT_FDCWD, mode_from); err != 0) {
            ::close(fd);
            ::unlink(path.c_str());
            return status_of_errno(err);
        }
    }
    out = std::make_unique<HostFile>(fd, path);
    return DosStatus::kOk;
}

DosStatus HostDrive::create_replacement(const std::string& target,
                                        std::unique_ptr<DriveFile>& out) {
    std::string error;
    std::optional<host::TempFile> temp = host::TempFile::create_beside(target, error);
    if (!temp) return status_of_errno(errno);
    out = std::make_unique<HostFile>(std::move(*temp), target);
    return DosStatus::kOk;
}

bool HostDrive::writable(const std::string& path) const {
    const int fd =
        host::open_beneath(settings_.host_dir, relative_to(settings_.host_dir, path), O_WRONLY);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

DosStatus HostDrive::rename(const std::string& from, const std::string& to) {
    const int err = host::rename_no_replace(from, to);
    return err == 0 ? DosStatus::kOk : status_of_errno(err);
}

DosStatus HostDrive::replace(const std::string& from, const std::string& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) return status_of_errno(errno);
    host::fsync_directory(host::dirname_of(to));
    return DosStatus::kOk;
}

DosStatus HostDrive::remove(const std::string& path) {
    return ::unlink(path.c_str()) == 0 ? DosStatus::kOk : status_of_errno(errno);
}

std::uint64_t HostDrive::used_clusters() const {
    namespace fs = std::filesystem;
    std::uint64_t clusters = 0;
    std::error_code ec;
    // Symbolic links are not followed, so a link to a directory elsewhere
    // neither counts its files nor loops.
    fs::recursive_directory_iterator it(settings_.host_dir,
                                        fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code entry_ec;
        if (it->is_regular_file(entry_ec) && !it->is_symlink(entry_ec)) {
            const auto size = it->file_size(entry_ec);
            if (!entry_ec) clusters += clusters_for(size);
        }
    }
    return clusters;
}

DosStatus HostDrive::free_bytes(std::uint64_t& out) const {
    struct statvfs vfs {};
    if (::statvfs(settings_.host_dir.c_str(), &vfs) != 0) return DosStatus::kIoError;
    out = static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
    return DosStatus::kOk;
}

}  // namespace zrk
