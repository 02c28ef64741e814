#include "host/backup_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string_view>
#include <system_error>

#include "host/beneath.h"
#include "host/host_files.h"
#include "host/shown_name.h"
#include "host/temp_file.h"

namespace zrk {

namespace {

constexpr char kJournalName[] = ".zrk-replace.journal";
constexpr char kBackupJournalName[] = ".zrk-backup.journal";
constexpr char kJournalEnd[] = "end";
// Far more than a set of this program's files takes: a longer journal is
// not ours.
constexpr std::uint64_t kJournalLimitBytes = 64 * 1024;

constexpr char kBackupJournalHead[] = "zrk backup journal";
constexpr char kStateWriting[] = "writing";
// As long as the state it replaces, so that the note that the new file is
// complete overwrites the journal in its place.
constexpr char kStateComplete[] = "written";
static_assert(sizeof kStateComplete == sizeof kStateWriting);
// What journals of earlier builds said for the same.
constexpr char kStateCompleteBefore[] = "complete";

// The path of a plain name in a directory.
std::string journal_path(const std::string& dir, std::string_view name) {
    std::string out = dir;
    out += '/';
    out += name;
    return out;
}

// Removes a journal and pushes its removal to the disk, unless the caller
// flushes the folder later with other changes.
void remove_journal(const std::string& dir, const char* name,
                    host::Durability durability = host::Durability::kFlushed) {
    ::unlink(journal_path(dir, name).c_str());
    if (durability == host::Durability::kFlushed) host::fsync_directory(dir);
}

// A journal line names a temporary file and its target, both plain names in
// the current directory: anything else in a journal is not ours.
bool plain_name(const std::string& name) {
    return !name.empty() && name.find('/') == std::string::npos && name != "." && name != "..";
}

// Whether `temp` is a temporary file made for `target`: of the form every
// temporary file has now, or of the form earlier builds gave a set's files
// (".zrk-" TARGET "." and six letters or digits), which a set they left
// half done still names.
bool temporary_of(const std::string& temp, const std::string& target) {
    if (host::is_temp_file_name_of(temp, target)) return true;
    constexpr std::string_view kEarlierPrefix = ".zrk-";
    constexpr std::size_t kRandomChars = 6;
    const std::string_view name = temp;
    if (name.size() != kEarlierPrefix.size() + target.size() + 1 + kRandomChars ||
        name.substr(0, kEarlierPrefix.size()) != kEarlierPrefix ||
        name.substr(kEarlierPrefix.size(), target.size()) != target ||
        name[kEarlierPrefix.size() + target.size()] != '.')
        return false;
    const std::string_view random = name.substr(name.size() - kRandomChars);
    return std::all_of(random.begin(), random.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

// Removes the temporary files that runs cut short left in `dir` and, when
// `atomic_file` is elsewhere, those made for it beside it; each only when
// no live process holds it. What goes is said on standard error.
void sweep_leftovers(const std::string& dir, const std::string& atomic_file) {
    host::say_swept(program_invocation_short_name, host::sweep_temp_files(dir));
    if (!atomic_file.empty() && host::dirname_of(atomic_file) != dir) {
        host::say_swept(
            program_invocation_short_name,
            host::sweep_temp_files(host::dirname_of(atomic_file), host::basename_of(atomic_file)));
    }
}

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
    if (out.state == kStateCompleteBefore) out.state = kStateComplete;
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

// Whether a journal's path is one this program writes: absolute, with no
// empty, "." or ".." part and no trailing slash. Such a path cannot climb
// out of a folder it starts with by its letters alone.
bool plain_absolute_path(const std::string& path) {
    if (path.size() < 2 || path[0] != '/' || path.back() == '/') return false;
    std::size_t at = 1;
    while (at <= path.size()) {
        const std::size_t end = std::min(path.find('/', at), path.size());
        const std::string_view part = std::string_view(path).substr(at, end - at);
        if (part.empty() || part == "." || part == "..") return false;
        at = end + 1;
    }
    return true;
}

// The drive folder among `roots` that `path` starts with, and the path of
// its folder below it ("." for the drive's own); false when none does.
bool folder_below_a_root(const std::string& path, const std::vector<std::string>& roots,
                         std::string& root, std::string& below) {
    const std::string folder = host::dirname_of(path);
    for (std::string candidate : roots) {
        while (candidate.size() > 1 && candidate.back() == '/') candidate.pop_back();
        if (candidate.empty()) continue;
        const std::string prefix = candidate == "/" ? candidate : candidate + "/";
        if (folder == candidate) {
            below = ".";
        } else if (folder.compare(0, prefix.size(), prefix) == 0) {
            below = folder.substr(prefix.size());
        } else {
            continue;
        }
        root = candidate;
        return true;
    }
    return false;
}

// Whether `backup` is the backup name SAVE and MAKE give `target`: its name
// up to the first dot, then ".$$$" ("$$$" for a name without one), in
// either case, as DOS names are.
bool is_own_backup_name(const std::string& target, const std::string& backup) {
    const auto dot = target.find('.');
    const std::string expected =
        dot == std::string::npos ? target + "$$$" : target.substr(0, dot) + ".$$$";
    return expected.size() == backup.size() &&
           std::equal(expected.begin(), expected.end(), backup.begin(), [](char a, char b) {
               return std::toupper(static_cast<unsigned char>(a)) ==
                      std::toupper(static_cast<unsigned char>(b));
           });
}

// Tells a person why the files a backup journal names were left as they are.
void say_left_alone(const std::string& journal_file, const BackupJournal& journal,
                    std::string_view reason) {
    std::cerr << program_invocation_short_name << ": " << host::shown_name(journal_file)
              << " names " << host::shown_name(journal.target) << " and its backup "
              << host::shown_name(journal.backup) << ", " << reason
              << "; both were left as they are\n";
}

}  // namespace

bool write_replace_journal(const std::string& dir, const std::vector<ReplacementMove>& moves) {
    std::string journal;
    for (const auto& [temp, target] : moves) {
        journal.append(temp, dir.size() + 1).append("\t");
        journal.append(target, dir.size() + 1).append("\n");
    }
    journal += std::string(kJournalEnd) + "\n";
    std::string error;
    return host::write_file_atomic(journal_path(dir, kJournalName),
                                   {journal.begin(), journal.end()}, error);
}

void remove_replace_journal(const std::string& dir) {
    host::fsync_directory(dir);
    remove_journal(dir, kJournalName);
}

void drop_replace_journal(const std::string& dir) {
    remove_journal(dir, kJournalName, host::Durability::kCached);
}

void recover_replace_journal(const std::string& dir, const std::string& atomic_file) {
    std::vector<std::uint8_t> bytes;
    std::string error;
    const std::string journal = journal_path(dir, kJournalName);
    const host::ReadStatus read =
        host::read_regular_file(journal, kJournalLimitBytes, bytes, error);
    if (read == host::ReadStatus::kMissing) {
        // Without a journal, temporary files of ours are what a run left when
        // it was cut short while writing them: the old files are whole.
        sweep_leftovers(dir, atomic_file);
        return;
    }
    std::vector<ReplacementMove> moves;
    bool complete = false;
    bool doubtful = read != host::ReadStatus::kOk;
    std::string text(bytes.begin(), bytes.end());
    std::size_t pos = 0;
    while (!doubtful && pos < text.size()) {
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
        // A line this program never writes: the journal is not ours, and
        // nothing it names is touched.
        if (!plain_name(temp) || !plain_name(target) || !temporary_of(temp, target)) {
            doubtful = true;
            break;
        }
        moves.push_back({temp, target});
    }
    if (doubtful) {
        std::cerr << program_invocation_short_name << ": " << host::shown_name(journal)
                  << " is no journal of this program; it and the files it names were left "
                     "alone\n";
        sweep_leftovers(dir, atomic_file);
        return;
    }
    // Each name is taken in the folder itself, never through a link: only
    // a regular temporary file is moved or removed, and a target that is a
    // link is replaced as a link, never followed out of the folder.
    const int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (const auto& [temp, target] : moves) {
        struct stat st {};
        if (dir_fd < 0 || ::fstatat(dir_fd, temp.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(st.st_mode))
            continue;
        if (complete) {
            ::renameat(dir_fd, temp.c_str(), dir_fd, target.c_str());
        } else {
            ::unlinkat(dir_fd, temp.c_str(), 0);
        }
    }
    if (dir_fd >= 0) ::close(dir_fd);
    remove_replace_journal(dir);
    sweep_leftovers(dir, atomic_file);
}

bool BackupJournal::of_file(const std::string& target, const std::string& backup,
                            BackupJournal& out, int& stat_errno) {
    stat_errno = 0;
    struct stat st {};
    if (::stat(target.c_str(), &st) != 0) {
        stat_errno = errno;
        return false;
    }
    // A journal holds one name a line.
    if (target.find('\n') != std::string::npos || backup.find('\n') != std::string::npos)
        return false;
    out = {kStateWriting, target, backup, static_cast<unsigned long long>(st.st_dev),
           static_cast<unsigned long long>(st.st_ino)};
    return true;
}

void BackupJournal::mark_complete() {
    state = kStateComplete;
}

bool write_backup_journal(const std::string& dir, const BackupJournal& journal,
                          host::Durability durability) {
    const std::string text = format_backup_journal(journal);
    std::string error;
    return host::write_file_atomic(journal_path(dir, kBackupJournalName),
                                   {text.begin(), text.end()}, error, false, durability);
}

bool note_backup_complete(const std::string& dir, BackupJournal& journal) {
    journal.mark_complete();
    const std::string text = format_backup_journal(journal);
    const std::string path = journal_path(dir, kBackupJournalName);
    // The note goes over the journal in its place: only the state word
    // changes, to one of the same length, so a kill leaves the one journal
    // or the other, and no file is made or freed. Only the journal this run
    // wrote, of the same length, is overwritten.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
              static_cast<std::uint64_t>(st.st_size) == text.size();
    ok = ok && ::pwrite(fd, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size());
    return ::close(fd) == 0 && ok;
}

bool read_backup_journal(const std::string& dir, BackupJournal& out) {
    std::vector<std::uint8_t> bytes;
    std::string error;
    return host::read_file(journal_path(dir, kBackupJournalName), bytes, error) &&
           parse_backup_journal(std::string(bytes.begin(), bytes.end()), out);
}

void remove_backup_journal(const std::string& dir, host::Durability durability) {
    remove_journal(dir, kBackupJournalName, durability);
}

BackupRecovery recover_backup_journal(const std::string& dir,
                                      const std::vector<std::string>& drive_dirs) {
    BackupRecovery done;
    std::vector<std::uint8_t> bytes;
    std::string error;
    const std::string journal_file = journal_path(dir, kBackupJournalName);
    if (!host::read_file(journal_file, bytes, error)) return done;
    BackupJournal journal;
    // The journal is written whole or not at all; one that does not read
    // is not ours to act on.
    if (!parse_backup_journal(std::string(bytes.begin(), bytes.end()), journal)) {
        remove_backup_journal(dir);
        return done;
    }
    // The journal is read as outside input: its names must be of the shape
    // this program writes, the backup the target's own backup name in the
    // same folder, and the folder found beneath a drive of this run by the
    // rules of every other access. Anything else is not acted on.
    const std::string target_name = host::basename_of(journal.target);
    const std::string backup_name = host::basename_of(journal.backup);
    if (!plain_absolute_path(journal.target) || !plain_absolute_path(journal.backup) ||
        host::dirname_of(journal.backup) != host::dirname_of(journal.target) ||
        !is_own_backup_name(target_name, backup_name)) {
        say_left_alone(journal_file, journal, "which is no backup this program makes");
        remove_backup_journal(dir);
        return done;
    }
    std::vector<std::string> roots{dir};
    roots.insert(roots.end(), drive_dirs.begin(), drive_dirs.end());
    std::string root;
    std::string below;
    if (!folder_below_a_root(journal.target, roots, root, below)) {
        // Kept for a start that has that drive.
        say_left_alone(journal_file, journal, "on no drive of this run");
        return done;
    }
    const int folder = host::open_beneath(root, below, O_RDONLY | O_DIRECTORY);
    if (folder < 0) {
        if (errno == EXDEV) {
            say_left_alone(journal_file, journal, "whose folder leads out of its drive");
            remove_backup_journal(dir);
        } else if (errno == ENOENT || errno == ENOTDIR) {
            // The folder is gone, and the backup with it.
            remove_backup_journal(dir);
        } else {
            // Left for the next start to try again.
            say_left_alone(journal_file, journal, "whose folder cannot be opened now");
        }
        return done;
    }
    // Both names are looked at in that folder, never through a link.
    struct stat backup {};
    struct stat target {};
    const bool backup_there =
        ::fstatat(folder, backup_name.c_str(), &backup, AT_SYMLINK_NOFOLLOW) == 0;
    const bool target_there =
        ::fstatat(folder, target_name.c_str(), &target, AT_SYMLINK_NOFOLLOW) == 0;
    bool keep_journal = false;
    if (!backup_there) {
        // Already put back or removed by the run itself.
    } else if (!S_ISREG(backup.st_mode) || !same_file(backup, journal)) {
        say_left_alone(journal_file, journal, "which is another file than the one moved aside");
    } else if (target_there && !S_ISREG(target.st_mode)) {
        say_left_alone(journal_file, journal, "which is no regular file now");
    } else if (journal.state == kStateComplete) {
        // The new file was whole: the backup goes, but only beside it.
        if (!target_there) {
            say_left_alone(journal_file, journal, "which is missing beside its backup");
        } else {
            if (::unlinkat(folder, backup_name.c_str(), 0) == 0)
                done = {BackupRecovery::Kind::kBackupRemoved, journal.target, journal.backup};
            ::fsync(folder);
        }
    } else if (::renameat(folder, backup_name.c_str(), folder, target_name.c_str()) == 0) {
        done = {BackupRecovery::Kind::kPutBack, journal.target, journal.backup};
        ::fsync(folder);
    } else {
        // Left for the next start to try again.
        keep_journal = true;
    }
    ::close(folder);
    if (!keep_journal) remove_backup_journal(dir);
    return done;
}

}  // namespace zrk
