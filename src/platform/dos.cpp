#include "platform/dos.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/beneath.h"
#include "platform/drive_names.h"
#include "platform/drive_settings.h"
#include "platform/host_files.h"

namespace zrk {

namespace {

constexpr std::size_t kBaseChars = 8;
constexpr std::size_t kExtChars = 3;
constexpr std::size_t kFcbChars = kBaseChars + kExtChars;

char upper_ascii(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string upper_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = upper_ascii(c);
    return out;
}

// Printable ASCII that a DOS directory entry can hold. Blanks, control
// characters, bytes above 7E and the separators and operators of the command
// line are refused; "." is handled by the callers as the extension mark.
bool dos_name_char_of(char c) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7F) return false;
    static constexpr std::string_view kRefused = "\"*+,./:;<=>?[\\]|";
    return kRefused.find(c) == std::string_view::npos;
}

std::string_view trim_trailing_blanks(std::string_view text) {
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
}

// One "BASE.EXT" part of a DOS name in canonical upper-case form. Blanks that
// end the base name or the extension are the padding of a fixed-width field
// and dropped; anything else DOS cannot hold is refused.
bool canonical_part(std::string_view part, bool allow_wildcards, std::string& out) {
    const auto dot = part.find('.');
    std::string_view base = part.substr(0, dot);
    std::string_view ext =
        dot == std::string_view::npos ? std::string_view{} : part.substr(dot + 1);
    if (ext.find('.') != std::string_view::npos) return false;
    base = trim_trailing_blanks(base);
    ext = trim_trailing_blanks(ext);
    if (base.empty() || base.size() > kBaseChars || ext.size() > kExtChars) return false;
    for (std::string_view piece : {base, ext}) {
        for (char c : piece) {
            if (c == '*' || c == '?') {
                if (!allow_wildcards) return false;
            } else if (!dos_name_char_of(c)) {
                return false;
            }
        }
    }
    out = upper_ascii(base);
    if (!ext.empty()) out += "." + upper_ascii(ext);
    return true;
}

// The 11-character padded form of a name or pattern as a directory search
// compares it: "*" fills the rest of its part with "?".
std::string fcb_form(std::string_view name) {
    std::string out(kFcbChars, ' ');
    if (name == "." || name == "..") {
        std::copy(name.begin(), name.end(), out.begin());
        return out;
    }
    const auto dot = name.find('.');
    const std::string_view base = name.substr(0, dot);
    const std::string_view ext =
        dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
    auto fill = [&out](std::string_view piece, std::size_t first, std::size_t width) {
        for (std::size_t i = 0; i < piece.size() && i < width; ++i) {
            if (piece[i] == '*') {
                std::fill(out.begin() + static_cast<std::ptrdiff_t>(first + i),
                          out.begin() + static_cast<std::ptrdiff_t>(first + width), '?');
                return;
            }
            out[first + i] = upper_ascii(piece[i]);
        }
    };
    fill(base, 0, kBaseChars);
    fill(ext, kBaseChars, kExtChars);
    return out;
}

std::uint64_t clusters_for(std::uint64_t size_bytes) {
    return (size_bytes + kClusterBytes - 1) / kClusterBytes;
}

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

// `dir_fd`, when not -1, is the host directory open: each entry is then
// looked up by its name alone, not by walking the whole path again.
bool stat_entry(const std::string& root, const std::string& host_dir, const std::string& host_name,
                HostEntry& out, int dir_fd = -1) {
    struct stat st {};
    const int rc = dir_fd >= 0 ? ::fstatat(dir_fd, host_name.c_str(), &st, AT_SYMLINK_NOFOLLOW)
                               : ::lstat(join(host_dir, host_name).c_str(), &st);
    if (rc != 0) return false;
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

// The DOS names of the directories looked at lately. The program runs on one
// thread, and a directory's names are checked against its modification time
// before they are used, so one cache serves every Dos.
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

// Whether a name in padded form matches a pattern in padded form.
bool fcb_match(std::string_view pattern_form, std::string_view name_form) {
    for (std::size_t i = 0; i < kFcbChars; ++i) {
        if (pattern_form[i] != '?' && pattern_form[i] != name_form[i]) return false;
    }
    return true;
}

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
    std::string host_name = dos_name;
    if (::lstat(join(host_dir, dos_name).c_str(), &st) != 0) {
        host_name = name_cache().host_name_of(host_dir, dos_name);
        if (host_name.empty()) return false;
    }
    if (!stat_entry(root, host_dir, host_name, out)) return false;
    out.dos_name = dos_name;
    return true;
}

bool host_entry_present(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

std::string drive_prefix(int drive) {
    if (drive < 0) return {};
    return std::string(1, static_cast<char>('A' + drive)) + ":";
}

// A parsed name as DOS writes it: "B:SUB\SONG.ZRK", or "SONG.ZRK" on the
// current directory.
std::string dos_label(const DosPath& path) {
    std::string out = drive_prefix(path.drive);
    for (const std::string& dir : path.dirs) out += dir + "\\";
    return out + path.name;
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

std::string normalise_host_dir(const std::string& dir, const std::string& cwd) {
    std::filesystem::path path(dir);
    if (path.is_relative()) path = std::filesystem::path(cwd) / path;
    std::string out = path.lexically_normal().string();
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

}  // namespace

// ---------------------------------------------------------------------------
// Names

bool dos_wildcard_match(std::string_view pattern, std::string_view name) {
    return fcb_match(fcb_form(pattern), fcb_form(name));
}

bool is_dos_name_char(char c) {
    return dos_name_char_of(c);
}

std::string dos_name_of_host_entry(std::string_view host_name) {
    // Host names beginning with "." are hidden entries, never seen by DOS; a
    // name ending in "." would fold onto the name without it.
    if (host_name.empty() || host_name.front() == '.' || host_name.back() == '.') return {};
    std::string out;
    if (!canonical_part(host_name, false, out)) return {};
    // Padding blanks are dropped in DOS names but a host name holding them is
    // a different name, so it stays invisible rather than aliasing another.
    if (out.size() != host_name.size()) return {};
    return out;
}

DosStatus Dos::parse(std::string_view dos_name, bool allow_wildcards, DosPath& out) const {
    DosPath path;
    std::string_view rest = trim_trailing_blanks(dos_name);
    if (rest.size() >= 2 && rest[1] == ':') {
        const char letter = upper_ascii(rest[0]);
        if (letter < 'A' || letter > 'Z') return DosStatus::kBadFileName;
        path.drive = letter - 'A';
        rest.remove_prefix(2);
    }
    // The current directory of every drive is its root, so a leading "\"
    // changes nothing.
    if (!rest.empty() && rest.front() == '\\') rest.remove_prefix(1);

    std::vector<std::string_view> parts;
    while (!rest.empty()) {
        const auto sep = rest.find('\\');
        parts.push_back(rest.substr(0, sep));
        if (sep == std::string_view::npos) break;
        rest.remove_prefix(sep + 1);
        // A trailing "\" names the directory itself.
        if (rest.empty()) parts.emplace_back();
    }
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const bool last = i + 1 == parts.size();
        const std::string_view part = parts[i];
        if (part == ".") continue;
        if (part == "..") {
            if (!path.dirs.empty()) path.dirs.pop_back();
            continue;
        }
        if (part.empty()) {
            if (last) continue;
            return DosStatus::kBadFileName;
        }
        std::string canonical;
        if (!canonical_part(part, allow_wildcards && last, canonical))
            return DosStatus::kBadFileName;
        if (last) {
            path.name = std::move(canonical);
        } else {
            path.dirs.push_back(std::move(canonical));
        }
    }
    out = std::move(path);
    return DosStatus::kOk;
}

// ---------------------------------------------------------------------------
// Drives

std::optional<DriveMap> DriveMap::from_environment(const std::string& cwd, std::string& error) {
    DriveMap map;
    bool any_drive = false;
    for (int drive = 0; drive < kDriveCount; ++drive) {
        const std::string key = std::string("ZRK_DRIVE_") + static_cast<char>('A' + drive);
        const char* dir = std::getenv(key.c_str());
        if (dir != nullptr && *dir != '\0') {
            any_drive = true;
            map.drives_[drive].host_dir = normalise_host_dir(dir, cwd);
        }
    }
    if (!any_drive) {
        map.drives_[0].host_dir = normalise_host_dir(cwd, cwd);
        map.drives_[1].host_dir = normalise_host_dir(cwd, cwd);
    }
    // Every setting is checked, of a mapped drive or not: a value that means
    // nothing stops the start rather than leave a drive unprotected or of a
    // size nobody asked for. An empty value is no setting, as for the drives.
    for (int drive = 0; drive < kDriveCount; ++drive) {
        const std::string key = std::string("ZRK_DRIVE_") + static_cast<char>('A' + drive);
        const auto it = map.drives_.find(drive);
        const std::string read_only_key = key + "_READONLY";
        if (const char* text = std::getenv(read_only_key.c_str());
            text != nullptr && *text != '\0') {
            const std::optional<bool> read_only = parse_switch_setting(text);
            if (!read_only) {
                error = read_only_key + "=" + text +
                        ": use 1, yes, true or on to protect the drive, 0, no, false or off not to";
                return std::nullopt;
            }
            if (it != map.drives_.end()) it->second.read_only = *read_only;
        }
        const std::string capacity_key = key + "_CAPACITY";
        if (const char* text = std::getenv(capacity_key.c_str());
            text != nullptr && *text != '\0') {
            const std::optional<std::uint64_t> bytes = parse_size_setting(text);
            if (!bytes) {
                error =
                    capacity_key + "=" + text +
                    ": give a number of bytes, optionally followed by k or K, M or G (1024-based)";
                return std::nullopt;
            }
            if (it != map.drives_.end()) it->second.capacity_bytes = *bytes;
        }
    }
    return map;
}

const DriveConfig* DriveMap::find(int drive) const {
    const auto it = drives_.find(drive);
    return it == drives_.end() ? nullptr : &it->second;
}

Dos::Dos(DriveMap drives, std::string cwd) : drives_(std::move(drives)), cwd_(std::move(cwd)) {
    while (cwd_.size() > 1 && cwd_.back() == '/') cwd_.pop_back();
    current_drive_.host_dir = cwd_;
}

const DriveConfig* Dos::drive_config(int drive) const {
    if (drive == kCurrentDrive) return &current_drive_;
    if (drive < 0 || drive >= kDriveCount) return nullptr;
    return drives_.find(drive);
}

bool Dos::drive_ready(int drive) const {
    const DriveConfig* config = drive_config(drive);
    return config != nullptr && is_host_directory(config->host_dir);
}

std::uint8_t Dos::device_code(int drive) const {
    if (drive < 0 || drive >= kDriveCount || drive_config(drive) == nullptr) return 0;
    return static_cast<std::uint8_t>(0x80 + drive);
}

int Dos::drive_for_device_code(std::uint8_t code) const {
    if (code < 0x80 || code >= 0x80 + kDriveCount) return -2;
    const int drive = code - 0x80;
    return drive_config(drive) != nullptr ? drive : -2;
}

DosStatus Dos::drive_of(const DosPath& path, const DriveConfig*& config) const {
    config = drive_config(path.drive);
    if (config == nullptr || !is_host_directory(config->host_dir)) return DosStatus::kNotReady;
    return DosStatus::kOk;
}

DosStatus Dos::locate_dir(const DosPath& path, const DriveConfig*& config,
                          std::string& host_dir) const {
    if (const DosStatus status = drive_of(path, config); status != DosStatus::kOk) return status;
    host_dir = config->host_dir;
    for (const std::string& dir : path.dirs) {
        HostEntry entry;
        if (!find_host_entry(config->host_dir, host_dir, dir, entry) || !entry.is_dir)
            return DosStatus::kPathNotFound;
        host_dir = join(host_dir, entry.host_name);
    }
    return DosStatus::kOk;
}

std::uint64_t Dos::used_clusters(const DriveConfig& config) const {
    namespace fs = std::filesystem;
    std::uint64_t clusters = 0;
    std::error_code ec;
    // Symbolic links are not followed, so a link to a directory elsewhere
    // neither counts its files nor loops.
    fs::recursive_directory_iterator it(config.host_dir,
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

void Dos::drain_open_files() const {
    for (DosOutputFile* file : open_files_) {
        if (file->fd_ >= 0 && !file->failed_ && !file->pending_.empty()) file->drain();
    }
}

std::uint64_t Dos::open_file_clusters(int drive) const {
    std::uint64_t clusters = 0;
    for (const DosOutputFile* file : open_files_) {
        if (file->fd_ >= 0 && file->drive_ == drive) clusters += clusters_for(file->size_bytes_);
    }
    return clusters;
}

bool Dos::writing_on(int drive) const {
    return std::any_of(open_files_.begin(), open_files_.end(), [drive](const DosOutputFile* file) {
        return file->fd_ >= 0 && file->drive_ == drive;
    });
}

DosStatus Dos::free_clusters(int drive, std::uint64_t& clusters) const {
    clusters = 0;
    const DriveConfig* config = drive_config(drive);
    if (config == nullptr) return DosStatus::kNotReady;
    const bool writing = writing_on(drive);
    // Far from full, a host disk is measured again only when the files
    // written since could have used up what was free.
    constexpr std::uint64_t kHostMarginBytes = 16u * 1024 * 1024;
    if (writing && free_cache_.valid && free_cache_.drive == drive &&
        free_cache_.generation == generation_) {
        if (config->capacity_bytes) {
            const std::uint64_t total = *config->capacity_bytes / kClusterBytes;
            const std::uint64_t used = free_cache_.used_other_clusters + open_file_clusters(drive);
            clusters = total > used ? total - used : 0;
            return DosStatus::kOk;
        }
        const std::uint64_t consumed = bytes_accepted_ - free_cache_.accepted_at_measure;
        if (free_cache_.free_bytes > consumed + kHostMarginBytes) {
            clusters = (free_cache_.free_bytes - consumed) / kClusterBytes;
            return DosStatus::kOk;
        }
    }
    free_cache_.valid = false;
    if (!is_host_directory(config->host_dir)) return DosStatus::kNotReady;
    if (config->capacity_bytes) {
        drain_open_files();
        const std::uint64_t total = *config->capacity_bytes / kClusterBytes;
        const std::uint64_t used = used_clusters(*config);
        clusters = total > used ? total - used : 0;
        const std::uint64_t open_clusters = open_file_clusters(drive);
        free_cache_ = {writing, drive, generation_, used > open_clusters ? used - open_clusters : 0,
                       0,       0};
        return DosStatus::kOk;
    }
    struct statvfs vfs {};
    if (::statvfs(config->host_dir.c_str(), &vfs) != 0) return DosStatus::kIoError;
    const std::uint64_t free_bytes = static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
    clusters = free_bytes / kClusterBytes;
    free_cache_ = {writing, drive, generation_, 0, free_bytes, bytes_accepted_};
    return DosStatus::kOk;
}

// ---------------------------------------------------------------------------
// Directory search

DosStatus Dos::list(std::string_view pattern, std::vector<DirEntry>& out,
                    std::string* dir_label) const {
    out.clear();
    DosPath path;
    if (parse(pattern, true, path) != DosStatus::kOk) return DosStatus::kBadFileName;
    // A name that ends at a directory lists all of it.
    const std::string name_pattern = path.name.empty() ? "*.*" : path.name;
    if (dir_label != nullptr) {
        std::string label = drive_prefix(path.drive) + "\\";
        for (const std::string& dir : path.dirs) label += dir + "\\";
        *dir_label = label + name_pattern;
    }
    const DriveConfig* config = nullptr;
    std::string host_dir;
    if (const DosStatus status = locate_dir(path, config, host_dir); status != DosStatus::kOk)
        return status;

    const std::string pattern_form = fcb_form(name_pattern);
    if (!path.dirs.empty()) {
        for (const DirEntry& dot :
             {dot_entry(".", host_dir), dot_entry("..", host::dirname_of(host_dir))}) {
            if (fcb_match(pattern_form, fcb_form(dot.name))) out.push_back(dot);
        }
    }
    const std::vector<HostEntry> entries = scan_host_dir(config->host_dir, host_dir, pattern_form);
    out.reserve(out.size() + entries.size());
    for (const HostEntry& entry : entries) out.push_back(dir_entry_of(entry, host_dir));
    return DosStatus::kOk;
}

int Dos::find_first(std::string_view pattern) const {
    DosPath path;
    if (parse(pattern, true, path) != DosStatus::kOk) return 3;
    // A name that ends at a directory holds no file name to look for.
    if (path.name.empty()) {
        const DriveConfig* config = nullptr;
        std::string host_dir;
        const DosStatus status = locate_dir(path, config, host_dir);
        if (status == DosStatus::kNotReady) return 21;
        return status == DosStatus::kOk ? 18 : 2;
    }
    // The first match answers: the directory is not listed in full.
    const DriveConfig* config = nullptr;
    std::string host_dir;
    switch (locate_dir(path, config, host_dir)) {
        case DosStatus::kOk:
            break;
        case DosStatus::kNotReady:
            return 21;
        case DosStatus::kPathNotFound:
            return 2;
        default:
            return 3;
    }
    const std::string pattern_form = fcb_form(path.name);
    // A subdirectory holds "." and "..", which match as any entry does.
    if (!path.dirs.empty() &&
        (fcb_match(pattern_form, fcb_form(".")) || fcb_match(pattern_form, fcb_form("..")))) {
        return 0;
    }
    return host_dir_has_match(config->host_dir, host_dir, pattern_form) ? 0 : 18;
}

// ---------------------------------------------------------------------------
// Files

DosStatus Dos::read_file(std::string_view dos_name, std::vector<std::uint8_t>& out,
                         std::uint64_t max_bytes, bool prefix_only) const {
    DosPath path;
    if (parse(dos_name, false, path) != DosStatus::kOk || path.name.empty())
        return DosStatus::kBadFileName;
    const DriveConfig* config = nullptr;
    std::string host_dir;
    if (const DosStatus status = locate_dir(path, config, host_dir); status != DosStatus::kOk)
        return status;
    HostEntry entry;
    if (!find_host_entry(config->host_dir, host_dir, path.name, entry) || entry.is_dir)
        return DosStatus::kFileNotFound;
    // Opened beneath the drive's directory, so that a link changed since the
    // lookup cannot lead the read out of the drive.
    // Without waiting, so that a FIFO put there since cannot block the read.
    const int fd = host::open_beneath(
        config->host_dir, relative_to(config->host_dir, join(host_dir, entry.host_name)),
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

bool Dos::is_running_file(const std::string& host_path) const {
    struct stat target {};
    const bool target_exists = ::stat(host_path.c_str(), &target) == 0;
    const std::string normal = std::filesystem::path(host_path).lexically_normal().string();
    for (const std::string& running : running_files_) {
        // The same file under another spelling (a link, another drive on
        // the same directory) is the same file.
        struct stat st {};
        if (target_exists && ::stat(running.c_str(), &st) == 0 && st.st_dev == target.st_dev &&
            st.st_ino == target.st_ino) {
            return true;
        }
        // A running file that does not exist yet (a memory file the run
        // will write) is known by its path.
        if (std::filesystem::path(running).lexically_normal().string() == normal) return true;
    }
    return false;
}

DosStatus Dos::replace_refusal(std::string_view dos_name) const {
    DosPath path;
    if (parse(dos_name, false, path) != DosStatus::kOk || path.name.empty()) return DosStatus::kOk;
    const DriveConfig* config = nullptr;
    std::string host_dir;
    if (locate_dir(path, config, host_dir) != DosStatus::kOk) return DosStatus::kOk;
    HostEntry entry;
    const bool found = find_host_entry(config->host_dir, host_dir, path.name, entry);
    if (found && !entry.is_dir && (entry.mode & S_IWUSR) == 0) return DosStatus::kWriteProtected;
    if (is_running_file(join(host_dir, found ? entry.host_name : path.name)))
        return DosStatus::kWriteProtected;
    return DosStatus::kOk;
}

bool Dos::exists(std::string_view dos_name) const {
    std::string host;
    return host_path(dos_name, host, true) == DosStatus::kOk;
}

DosStatus Dos::host_path(std::string_view dos_name, std::string& out, bool must_exist) const {
    DosPath path;
    if (parse(dos_name, false, path) != DosStatus::kOk || path.name.empty())
        return DosStatus::kBadFileName;
    const DriveConfig* config = nullptr;
    std::string host_dir;
    if (const DosStatus status = locate_dir(path, config, host_dir); status != DosStatus::kOk)
        return status;
    HostEntry entry;
    if (find_host_entry(config->host_dir, host_dir, path.name, entry)) {
        out = join(host_dir, entry.host_name);
        return DosStatus::kOk;
    }
    if (must_exist) return DosStatus::kFileNotFound;
    out = join(host_dir, path.name);
    return DosStatus::kOk;
}

DosStatus Dos::open_output(std::string_view dos_name, std::unique_ptr<DosOutputFile>& out,
                           bool atomic_replace) {
    changed();
    out.reset();
    DosPath path;
    if (parse(dos_name, false, path) != DosStatus::kOk || path.name.empty())
        return DosStatus::kBadFileName;
    const DriveConfig* config = nullptr;
    if (const DosStatus status = drive_of(path, config); status != DosStatus::kOk) return status;
    if (config->read_only) return DosStatus::kWriteProtected;
    std::string host_dir;
    if (const DosStatus status = locate_dir(path, config, host_dir); status != DosStatus::kOk)
        return status;

    HostEntry existing;
    const bool exists_now = find_host_entry(config->host_dir, host_dir, path.name, existing);
    if (exists_now && existing.is_dir) return DosStatus::kFileExists;
    const std::string target =
        join(host_dir, exists_now ? existing.host_name : new_host_name(host_dir, path.name));
    // A host entry DOS cannot see (a FIFO, a device, a link to nothing or to
    // a place off the drive) may hold the upper-case name; it is never
    // written through or replaced, and the name is protected against writing.
    if (!exists_now && host_entry_present(target)) return DosStatus::kWriteProtected;
    // A read-only file is not written over in place, whoever runs the
    // program.
    if (exists_now && !atomic_replace && (existing.mode & S_IWUSR) == 0)
        return DosStatus::kWriteProtected;

    if (fault_now()) return DosStatus::kIoError;
    std::unique_ptr<DosOutputFile> file = new_output_file();
    file->drive_ = path.drive;
    file->host_path_ = target;
    file->dos_name_ = dos_label(path);
    if (atomic_replace) {
        std::string temp = join(host_dir, ".zrk-" + path.name + ".XXXXXX");
        const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
        if (fd < 0) return status_of_errno(errno);
        file->fd_ = fd;
        file->temp_path_ = std::move(temp);
        file->target_mode_ = exists_now ? existing.mode : 0644u;
    } else {
        const int flags = O_WRONLY | O_CLOEXEC | (exists_now ? O_TRUNC : O_CREAT | O_EXCL);
        const int fd = host::open_beneath(config->host_dir, relative_to(config->host_dir, target),
                                          flags, 0666);
        if (fd < 0) return errno == EXDEV ? DosStatus::kWriteProtected : status_of_errno(errno);
        file->fd_ = fd;
        // From here on the file stands on the disk, whole only once closed.
        note_change({DiskChange::Kind::kPartlyWritten, target, file->dos_name_, {}, {}});
    }
    if (config->capacity_bytes) {
        // Taken after the file was created (or truncated), so the clusters
        // counted are those of every other file, and in atomic mode those of
        // the old file too, which stays until the new one is complete.
        file->capacity_clusters_ = *config->capacity_bytes / kClusterBytes;
        file->other_used_clusters_ = used_clusters(*config);
    }
    out = std::move(file);
    return DosStatus::kOk;
}

std::unique_ptr<DosOutputFile> Dos::new_output_file() {
    std::unique_ptr<DosOutputFile> file(new DosOutputFile());
    file->dos_ = this;
    open_files_.push_back(file.get());
    file->pending_.swap(spare_output_buffer_);
    return file;
}

DosStatus Dos::open_host_output(const std::string& host_path, std::unique_ptr<DosOutputFile>& out,
                                bool sync_on_close) {
    changed();
    out.reset();
    if (fault_now()) return DosStatus::kIoError;
    const int fd = ::open(host_path.c_str(), O_WRONLY | O_CLOEXEC | O_CREAT | O_EXCL, 0666);
    if (fd < 0) return errno == EEXIST ? DosStatus::kFileExists : status_of_errno(errno);
    std::unique_ptr<DosOutputFile> file = new_output_file();
    file->fd_ = fd;
    file->host_path_ = host_path;
    file->sync_on_close_ = sync_on_close;
    out = std::move(file);
    return DosStatus::kOk;
}

namespace {

constexpr char kJournalName[] = ".zrk-replace.journal";
constexpr char kBackupJournalName[] = ".zrk-backup.journal";
constexpr char kJournalEnd[] = "end";
constexpr char kTempPrefix[] = ".zrk-";

// A journal line names a temporary file and its target, both plain names in
// the current directory: anything else in a journal is not ours.
bool plain_name(const std::string& name) {
    return !name.empty() && name.find('/') == std::string::npos && name != "." && name != "..";
}

// The temporary files that atomic writes make: ".zrk-" NAME "." and six
// random characters, and the journals' own ".zrk-replace.journal.tmp" or
// ".zrk-backup.journal.tmp" and six. Other files whose names merely start alike are not ours.
bool is_our_temporary(const std::string& name) {
    if (name.rfind(kTempPrefix, 0) != 0) return false;
    for (const char* journal : {kJournalName, kBackupJournalName}) {
        const std::string journal_temp = std::string(journal) + ".tmp";
        if (name.rfind(journal_temp, 0) == 0) return name.size() == journal_temp.size() + 6;
    }
    const auto dot = name.rfind('.');
    return dot != std::string::npos && dot > std::strlen(kTempPrefix) && name.size() - dot - 1 == 6;
}

}  // namespace

DosStatus Dos::replace_together(const std::vector<std::pair<std::string, std::string>>& files) {
    std::vector<std::pair<std::string, std::string>> moves;  // temporary file, target
    std::vector<std::string> labels;
    const auto drop_temps = [&moves] {
        for (const auto& move : moves) ::unlink(move.first.c_str());
    };
    for (const auto& [name, bytes] : files) {
        std::unique_ptr<DosOutputFile> file;
        DosStatus status = open_output(name, file, true);
        if (status == DosStatus::kOk) {
            file->defer_commit_ = true;
            status = file->write(bytes);
            if (status == DosStatus::kOk) status = file->close(false);
        }
        if (status != DosStatus::kOk) {
            drop_temps();
            return status;
        }
        // Only plain names of the current directory go into the journal.
        if (host::dirname_of(file->host_path_) != cwd_) {
            ::unlink(file->temp_path_.c_str());
            drop_temps();
            return DosStatus::kBadFileName;
        }
        moves.emplace_back(file->temp_path_, file->host_path_);
        labels.push_back(file->dos_name_);
        file->temp_path_.clear();
    }
    std::string journal;
    for (const auto& [temp, target] : moves) {
        journal += temp.substr(cwd_.size() + 1) + "\t" + target.substr(cwd_.size() + 1) + "\n";
    }
    journal += std::string(kJournalEnd) + "\n";
    const std::string journal_path = cwd_ + "/" + kJournalName;
    std::string error;
    if (fault_now() ||
        !host::write_file_atomic(journal_path, {journal.begin(), journal.end()}, error)) {
        drop_temps();
        return DosStatus::kIoError;
    }
    // From here on the new set is complete on the disk: a rename that fails
    // is finished by the recovery of the next start.
    for (std::size_t i = 0; i < moves.size(); ++i) {
        if (fault_now() || ::rename(moves[i].first.c_str(), moves[i].second.c_str()) != 0)
            return DosStatus::kIoError;
        note_change({DiskChange::Kind::kWritten, moves[i].second, labels[i], {}, {}});
    }
    host::fsync_directory(cwd_);
    ::unlink(journal_path.c_str());
    host::fsync_directory(cwd_);
    return DosStatus::kOk;
}

void Dos::recover_replacements() {
    recover_backup();
    const std::string journal_path = cwd_ + "/" + kJournalName;
    std::vector<std::uint8_t> bytes;
    std::string error;
    if (!host::read_file(journal_path, bytes, error)) {
        // Without a journal, temporary files of ours are what a run left when
        // it was cut short while writing them: the old files are whole.
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(cwd_, ec)) {
            const std::string name = entry.path().filename().string();
            if (is_our_temporary(name) && entry.is_regular_file(ec)) ::unlink(entry.path().c_str());
        }
        return;
    }
    std::vector<std::pair<std::string, std::string>> moves;
    bool complete = false;
    std::string text(bytes.begin(), bytes.end());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto end = text.find('\n', pos);
        if (end == std::string::npos) break;
        const std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        if (line == kJournalEnd) {
            complete = pos == text.size();
            break;
        }
        const auto tab = line.find('\t');
        if (tab == std::string::npos) break;
        std::string temp = line.substr(0, tab);
        std::string target = line.substr(tab + 1);
        if (!plain_name(temp) || !plain_name(target) || temp.rfind(kTempPrefix, 0) != 0) break;
        moves.emplace_back(cwd_ + "/" + temp, cwd_ + "/" + target);
    }
    for (const auto& [temp, target] : moves) {
        if (complete) {
            ::rename(temp.c_str(), target.c_str());
        } else {
            ::unlink(temp.c_str());
        }
    }
    host::fsync_directory(cwd_);
    ::unlink(journal_path.c_str());
    host::fsync_directory(cwd_);
}

DosStatus Dos::rename(std::string_view from, std::string_view to) {
    changed();
    DosPath from_path;
    DosPath to_path;
    if (parse(from, false, from_path) != DosStatus::kOk || from_path.name.empty() ||
        parse(to, false, to_path) != DosStatus::kOk || to_path.name.empty()) {
        return DosStatus::kBadFileName;
    }
    // A new name without a drive stays on the drive of the old one.
    if (to_path.drive == kCurrentDrive) to_path.drive = from_path.drive;
    const DriveConfig* from_config = nullptr;
    const DriveConfig* to_config = nullptr;
    if (const DosStatus status = drive_of(from_path, from_config); status != DosStatus::kOk)
        return status;
    if (const DosStatus status = drive_of(to_path, to_config); status != DosStatus::kOk)
        return status;
    // A rename never moves a file to another disk.
    if (from_config->host_dir != to_config->host_dir) return DosStatus::kBadFileName;
    if (from_config->read_only || to_config->read_only) return DosStatus::kWriteProtected;

    std::string from_dir;
    std::string to_dir;
    if (const DosStatus status = locate_dir(from_path, from_config, from_dir);
        status != DosStatus::kOk) {
        return status;
    }
    HostEntry source;
    // Only files are renamed: a directory that happens to carry a file's name
    // is never moved aside as if it were a backup.
    if (!find_host_entry(from_config->host_dir, from_dir, from_path.name, source) ||
        source.is_dir) {
        return DosStatus::kFileNotFound;
    }
    if (const DosStatus status = locate_dir(to_path, to_config, to_dir); status != DosStatus::kOk)
        return status;
    HostEntry taken;
    const std::string target = join(to_dir, new_host_name(to_dir, to_path.name));
    if (find_host_entry(to_config->host_dir, to_dir, to_path.name, taken) ||
        host_entry_present(target)) {
        return DosStatus::kFileExists;
    }
    if (fault_now()) return DosStatus::kIoError;

    const std::string source_path = join(from_dir, source.host_name);
    const DosStatus status = rename_no_replace(source_path, target);
    if (status == DosStatus::kOk) {
        note_vacated(from_dir, from_path.name, source.host_name);
        note_move(source_path, dos_label(from_path), target, dos_label(to_path));
    }
    return status;
}

namespace {

constexpr char kBackupJournalHead[] = "zrk backup journal";
constexpr char kStateWriting[] = "writing";
constexpr char kStateComplete[] = "complete";

// What a replacement's journal says: the file replaced, its backup, the
// identity of the old file (so that only that file is ever put back or
// deleted), and whether the new file was complete.
struct BackupJournal {
    std::string state;
    std::string target;
    std::string backup;
    unsigned long long device = 0;
    unsigned long long inode = 0;
};

std::string format_backup_journal(const BackupJournal& j) {
    return std::string(kBackupJournalHead) + "\nstate " + j.state + "\ntarget " + j.target +
           "\nbackup " + j.backup + "\nfile " + std::to_string(j.device) + " " +
           std::to_string(j.inode) + "\nend\n";
}

bool parse_backup_journal(const std::string& text, BackupJournal& out) {
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto end = text.find('\n', pos);
        if (end == std::string::npos) return false;
        lines.push_back(text.substr(pos, end - pos));
        pos = end + 1;
    }
    if (lines.size() != 6 || lines[0] != kBackupJournalHead || lines[5] != "end") return false;
    const auto value = [&lines](std::size_t i, std::string_view key, std::string& v) {
        if (lines[i].rfind(std::string(key) + " ", 0) != 0) return false;
        v = lines[i].substr(key.size() + 1);
        return !v.empty();
    };
    std::string file;
    if (!value(1, "state", out.state) || !value(2, "target", out.target) ||
        !value(3, "backup", out.backup) || !value(4, "file", file)) {
        return false;
    }
    if (out.state != kStateWriting && out.state != kStateComplete) return false;
    char* end = nullptr;
    out.device = std::strtoull(file.c_str(), &end, 10);
    if (end == file.c_str() || *end != ' ') return false;
    const char* inode_text = end + 1;
    out.inode = std::strtoull(inode_text, &end, 10);
    return end != inode_text && *end == '\0';
}

bool same_file(const struct stat& st, const BackupJournal& j) {
    return static_cast<unsigned long long>(st.st_dev) == j.device &&
           static_cast<unsigned long long>(st.st_ino) == j.inode;
}

bool inside_dir(const std::string& path, const std::string& dir) {
    return path == dir || (path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 &&
                           (dir.back() == '/' || path[dir.size()] == '/'));
}

}  // namespace

std::string Dos::backup_journal_path() const {
    return cwd_ + "/" + kBackupJournalName;
}

DosStatus Dos::move_aside(std::string_view dos_name, std::string_view backup) {
    std::string target;
    std::string backup_path;
    if (const DosStatus status = host_path(dos_name, target, true); status != DosStatus::kOk)
        return status;
    if (const DosStatus status = host_path(backup, backup_path, false); status != DosStatus::kOk)
        return status;
    struct stat st {};
    if (::stat(target.c_str(), &st) != 0) return status_of_errno(errno);
    // A journal holds one name a line.
    if (target.find('\n') != std::string::npos || backup_path.find('\n') != std::string::npos)
        return DosStatus::kBadFileName;
    // A name already taken is refused before anything is noted.
    if (host_entry_present(backup_path) || exists(backup)) return DosStatus::kFileExists;
    const BackupJournal journal{kStateWriting, target, backup_path,
                                static_cast<unsigned long long>(st.st_dev),
                                static_cast<unsigned long long>(st.st_ino)};
    const std::string text = format_backup_journal(journal);
    std::string error;
    if (fault_now() ||
        !host::write_file_atomic(backup_journal_path(), {text.begin(), text.end()}, error))
        return DosStatus::kIoError;
    const DosStatus status = rename(dos_name, backup);
    if (status != DosStatus::kOk) {
        ::unlink(backup_journal_path().c_str());
        host::fsync_directory(cwd_);
    }
    return status;
}

DosStatus Dos::drop_backup(std::string_view backup) {
    std::vector<std::uint8_t> bytes;
    std::string error;
    BackupJournal journal;
    if (host::read_file(backup_journal_path(), bytes, error) &&
        parse_backup_journal(std::string(bytes.begin(), bytes.end()), journal)) {
        // Should the delete be cut short, the next start keeps the new
        // file and deletes the backup. When this note cannot be written,
        // the next start puts the old file back instead: safe either way.
        journal.state = kStateComplete;
        const std::string text = format_backup_journal(journal);
        if (!fault_now())
            host::write_file_atomic(backup_journal_path(), {text.begin(), text.end()}, error);
    }
    const DosStatus status = remove(backup);
    if (status == DosStatus::kOk) {
        ::unlink(backup_journal_path().c_str());
        host::fsync_directory(cwd_);
    }
    return status;
}

void Dos::recover_backup() {
    const std::string journal_path = backup_journal_path();
    std::vector<std::uint8_t> bytes;
    std::string error;
    if (!host::read_file(journal_path, bytes, error)) return;
    BackupJournal journal;
    const auto drop_journal = [&journal_path, this] {
        ::unlink(journal_path.c_str());
        host::fsync_directory(cwd_);
    };
    // The journal is written whole or not at all; one that does not read
    // is not ours to act on.
    if (!parse_backup_journal(std::string(bytes.begin(), bytes.end()), journal)) {
        drop_journal();
        return;
    }
    // Only a backup beside its file, on a drive of this run, is ever
    // renamed or deleted; a journal naming anything else waits for a start
    // that has that drive.
    const std::string dir = host::dirname_of(journal.target);
    const std::string backup_name = journal.backup.substr(journal.backup.find_last_of('/') + 1);
    const bool backup_named =
        backup_name.size() > 4 && upper_ascii(backup_name.substr(backup_name.size() - 4)) == ".$$$";
    bool on_a_drive = inside_dir(dir, cwd_);
    for (int drive = 0; drive < kDriveCount && !on_a_drive; ++drive) {
        if (const DriveConfig* config = drives_.find(drive))
            on_a_drive = inside_dir(dir, config->host_dir);
    }
    if (host::dirname_of(journal.backup) != dir || !backup_named) {
        drop_journal();
        return;
    }
    if (!on_a_drive) return;
    struct stat st {};
    if (::lstat(journal.backup.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        same_file(st, journal)) {
        if (journal.state == kStateComplete) {
            ::unlink(journal.backup.c_str());
        } else if (::rename(journal.backup.c_str(), journal.target.c_str()) != 0) {
            // Left for the next start to try again.
            return;
        }
        host::fsync_directory(dir);
    }
    drop_journal();
}

DosStatus Dos::put_back(std::string_view backup, std::string_view dos_name) {
    changed();
    DosPath from_path;
    DosPath to_path;
    if (parse(backup, false, from_path) != DosStatus::kOk || from_path.name.empty() ||
        parse(dos_name, false, to_path) != DosStatus::kOk || to_path.name.empty()) {
        return DosStatus::kBadFileName;
    }
    if (to_path.drive == kCurrentDrive) to_path.drive = from_path.drive;
    const DriveConfig* config = nullptr;
    std::string dir;
    if (const DosStatus status = locate_dir(from_path, config, dir); status != DosStatus::kOk)
        return status;
    if (config->read_only) return DosStatus::kWriteProtected;
    std::string to_dir;
    const DriveConfig* to_config = nullptr;
    if (const DosStatus status = locate_dir(to_path, to_config, to_dir); status != DosStatus::kOk)
        return status;
    if (to_dir != dir) return DosStatus::kBadFileName;
    HostEntry source;
    if (!find_host_entry(config->host_dir, dir, from_path.name, source) || source.is_dir)
        return DosStatus::kFileNotFound;
    HostEntry taken;
    const bool target_exists = find_host_entry(config->host_dir, dir, to_path.name, taken);
    if (target_exists && taken.is_dir) return DosStatus::kFileExists;
    const std::string target =
        join(dir, target_exists ? taken.host_name : new_host_name(dir, to_path.name));
    if (fault_now()) return DosStatus::kIoError;
    const std::string source_path = join(dir, source.host_name);
    // One rename replaces the partial file: there is no moment at which
    // neither the old file nor the partial one has the name.
    if (::rename(source_path.c_str(), target.c_str()) != 0) return status_of_errno(errno);
    host::fsync_directory(dir);
    forget_change(target);
    note_move(source_path, dos_label(from_path), target, dos_label(to_path));
    ::unlink(backup_journal_path().c_str());
    host::fsync_directory(cwd_);
    return DosStatus::kOk;
}

DosStatus Dos::rename_no_replace(const std::string& source_path, const std::string& target) {
    const int err = host::rename_no_replace(source_path, target);
    return err == 0 ? DosStatus::kOk : status_of_errno(err);
}

DosStatus Dos::remove(std::string_view dos_name) {
    changed();
    DosPath path;
    if (parse(dos_name, false, path) != DosStatus::kOk || path.name.empty())
        return DosStatus::kBadFileName;
    const DriveConfig* config = nullptr;
    if (const DosStatus status = drive_of(path, config); status != DosStatus::kOk) return status;
    if (config->read_only) return DosStatus::kWriteProtected;
    std::string host_dir;
    if (const DosStatus status = locate_dir(path, config, host_dir); status != DosStatus::kOk)
        return status;
    HostEntry entry;
    // Directories are not files: deleting one by its name finds no file.
    if (!find_host_entry(config->host_dir, host_dir, path.name, entry) || entry.is_dir)
        return DosStatus::kFileNotFound;
    if (fault_now()) return DosStatus::kIoError;
    const std::string removed = join(host_dir, entry.host_name);
    if (::unlink(removed.c_str()) != 0) return status_of_errno(errno);
    if (change_at(removed) != nullptr) {
        // A file this run wrote or moved aside is gone again.
        forget_change(removed);
    } else {
        note_change({DiskChange::Kind::kDeleted, removed, dos_label(path), {}, {}});
    }
    return DosStatus::kOk;
}

void Dos::note_incomplete(std::string_view dos_name) {
    std::string host;
    if (host_path(dos_name, host, true) != DosStatus::kOk) return;
    if (DiskChange* change = change_at(host);
        change != nullptr && change->kind == DiskChange::Kind::kWritten) {
        change->kind = DiskChange::Kind::kPartlyWritten;
    }
}

void Dos::note_change(DiskChange change) {
    forget_change(change.host_path);
    changes_.push_back(std::move(change));
}

Dos::DiskChange* Dos::change_at(const std::string& host_path) {
    const auto it =
        std::find_if(changes_.begin(), changes_.end(),
                     [&host_path](const DiskChange& c) { return c.host_path == host_path; });
    return it == changes_.end() ? nullptr : &*it;
}

void Dos::forget_change(const std::string& host_path) {
    std::erase_if(changes_, [&host_path](const DiskChange& c) { return c.host_path == host_path; });
}

void Dos::note_move(const std::string& from_host, const std::string& from_dos,
                    const std::string& to_host, const std::string& to_dos) {
    DiskChange* change = change_at(from_host);
    if (change == nullptr) {
        note_change({DiskChange::Kind::kMovedAside, to_host, to_dos, from_dos, from_host});
        return;
    }
    if (change->kind == DiskChange::Kind::kMovedAside && change->old_host_path == to_host) {
        // Back under its own name: as if it had never moved.
        forget_change(from_host);
        return;
    }
    change->host_path = to_host;
    change->dos_name = to_dos;
}

std::string Dos::changes_summary() const {
    if (changes_.empty()) return "nothing was written";
    std::vector<std::string> parts;
    const auto names_of = [this](DiskChange::Kind kind) {
        std::string names;
        for (const DiskChange& c : changes_) {
            if (c.kind != kind) continue;
            if (!names.empty()) names += ", ";
            names += c.dos_name;
        }
        return names;
    };
    if (const std::string names = names_of(DiskChange::Kind::kWritten); !names.empty())
        parts.push_back("written: " + names);
    if (const std::string names = names_of(DiskChange::Kind::kPartlyWritten); !names.empty())
        parts.push_back("partly written: " + names);
    for (const DiskChange& c : changes_) {
        if (c.kind == DiskChange::Kind::kMovedAside)
            parts.push_back(c.dos_name + " holds the old " + c.old_dos_name);
    }
    if (const std::string names = names_of(DiskChange::Kind::kDeleted); !names.empty())
        parts.push_back("deleted: " + names);
    std::string out;
    for (const std::string& part : parts) out += (out.empty() ? "" : "; ") + part;
    return out;
}

DosStatus Dos::probe_write(std::string_view probe_name) {
    changed();
    DosPath path;
    if (parse(probe_name, false, path) != DosStatus::kOk || path.name.empty())
        return DosStatus::kBadFileName;
    const DriveConfig* config = nullptr;
    if (const DosStatus status = drive_of(path, config); status != DosStatus::kOk) return status;
    if (config->read_only) return DosStatus::kWriteProtected;
    std::string host_dir;
    if (const DosStatus status = locate_dir(path, config, host_dir); status != DosStatus::kOk)
        return status;

    HostEntry existing;
    if (find_host_entry(config->host_dir, host_dir, path.name, existing)) {
        // A probe file left from before: the disk accepts writing when the
        // file can be opened for it. It is left where it is.
        if (existing.is_dir) return DosStatus::kWriteProtected;
        if (fault_now()) return DosStatus::kIoError;
        const int fd = host::open_beneath(
            config->host_dir, relative_to(config->host_dir, join(host_dir, existing.host_name)),
            O_WRONLY);
        if (fd < 0) return DosStatus::kWriteProtected;
        ::close(fd);
        return DosStatus::kOk;
    }
    const std::string probe = join(host_dir, path.name);
    if (fault_now()) return DosStatus::kIoError;
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return DosStatus::kWriteProtected;
    ::close(fd);
    const bool fault = fault_now();
    if (fault || ::unlink(probe.c_str()) != 0) {
        // The probe file stays, and the run says so if it ends early.
        note_change({DiskChange::Kind::kWritten, probe, dos_label(path), {}, {}});
        return fault ? DosStatus::kIoError : DosStatus::kWriteProtected;
    }
    return DosStatus::kOk;
}

void Dos::note_vacated(const std::string& host_dir, const std::string& dos_name,
                       const std::string& host_name) {
    if (host_name != dos_name) vacated_[join(host_dir, dos_name)] = host_name;
}

std::string Dos::new_host_name(const std::string& host_dir, const std::string& dos_name) const {
    const auto it = vacated_.find(join(host_dir, dos_name));
    if (it != vacated_.end() && !host_entry_present(join(host_dir, it->second))) return it->second;
    return dos_name;
}

void Dos::changed() const {
    ++generation_;
    name_cache().forget();
}

bool Dos::fault_now() {
    ++faults_.operations_seen;
    return faults_.fail_at_operation > 0 && faults_.operations_seen == faults_.fail_at_operation;
}

// ---------------------------------------------------------------------------
// Output files

DosOutputFile::~DosOutputFile() {
    // A file never closed is given up: in atomic mode the old file stays.
    if (fd_ >= 0) discard();
    if (dos_ != nullptr) {
        std::erase(dos_->open_files_, this);
        // The buffer's room goes to the next file its Dos opens.
        pending_.clear();
        if (pending_.capacity() > dos_->spare_output_buffer_.capacity())
            dos_->spare_output_buffer_.swap(pending_);
    }
}

DosStatus DosOutputFile::fail(DosStatus status) {
    failed_ = true;
    failure_ = status;
    return status;
}

void DosOutputFile::discard() {
    if (dos_ != nullptr) dos_->changed();
    // A file written in place keeps what it was given, as a partly written
    // file on a real disk does.
    if (fd_ >= 0 && temp_path_.empty() && !pending_.empty()) {
        std::size_t done = 0;
        while (done < pending_.size()) {
            const ssize_t n = ::write(fd_, pending_.data() + done, pending_.size() - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
    }
    pending_.clear();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temp_path_.empty()) {
        ::unlink(temp_path_.c_str());
        temp_path_.clear();
    }
}

DosStatus DosOutputFile::write_raw(std::string_view bytes) {
    if (capacity_clusters_ &&
        other_used_clusters_ + clusters_for(size_bytes_ + bytes.size()) > *capacity_clusters_) {
        // What was accepted before stays in the file, as on a full disk.
        drain();
        return fail(DosStatus::kDiskFull);
    }
    pending_.append(bytes);
    size_bytes_ += bytes.size();
    dos_->bytes_accepted_ += bytes.size();
    constexpr std::size_t kPendingLimitBytes = 64 * 1024;
    if (pending_.size() >= kPendingLimitBytes) return drain();
    return DosStatus::kOk;
}

DosStatus DosOutputFile::drain() {
    std::size_t done = 0;
    while (done < pending_.size()) {
        const ssize_t n = ::write(fd_, pending_.data() + done, pending_.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            pending_.erase(0, done);
            return fail(status_of_errno(errno));
        }
        done += static_cast<std::size_t>(n);
    }
    pending_.clear();
    return DosStatus::kOk;
}

DosStatus DosOutputFile::write(std::string_view bytes) {
    if (fd_ < 0) return DosStatus::kIoError;
    if (failed_) return failure_;
    if (dos_->fault_now()) return fail(DosStatus::kIoError);
    return write_raw(bytes);
}

DosStatus DosOutputFile::write_line(std::string_view text) {
    std::string line(text);
    line += "\r\n";
    return write(line);
}

DosStatus DosOutputFile::flush() {
    if (fd_ < 0) return DosStatus::kIoError;
    if (failed_) return failure_;
    if (dos_->fault_now()) return fail(DosStatus::kIoError);
    if (const DosStatus status = drain(); status != DosStatus::kOk) return status;
    if (::fsync(fd_) != 0) return fail(DosStatus::kIoError);
    return DosStatus::kOk;
}

DosStatus DosOutputFile::close(bool add_eof_mark) {
    // Every file is made by its Dos, which it names from the start.
    dos_->changed();
    if (fd_ < 0) return failed_ ? failure_ : DosStatus::kOk;
    if (failed_) {
        discard();
        return failure_;
    }
    if (dos_->fault_now()) {
        fail(DosStatus::kIoError);
        discard();
        return failure_;
    }
    if (add_eof_mark) {
        if (const DosStatus status = write_raw("\x1A"); status != DosStatus::kOk) {
            discard();
            return status;
        }
    }
    if (const DosStatus status = drain(); status != DosStatus::kOk) {
        discard();
        return status;
    }
    const bool atomic = !temp_path_.empty();
    if ((sync_on_close_ && ::fsync(fd_) != 0) || (atomic && ::fchmod(fd_, target_mode_) != 0)) {
        fail(DosStatus::kIoError);
        discard();
        return failure_;
    }
    const int rc = ::close(fd_);
    fd_ = -1;
    if (rc != 0) {
        fail(DosStatus::kIoError);
        discard();
        return failure_;
    }
    if (atomic && !defer_commit_) {
        if (::rename(temp_path_.c_str(), host_path_.c_str()) != 0) {
            fail(status_of_errno(errno));
            discard();
            return failure_;
        }
        temp_path_.clear();
        host::fsync_directory(host::dirname_of(host_path_));
    }
    if (!dos_name_.empty() && (!atomic || !defer_commit_)) {
        dos_->note_change({Dos::DiskChange::Kind::kWritten, host_path_, dos_name_, {}, {}});
    }
    return DosStatus::kOk;
}

}  // namespace zrk
