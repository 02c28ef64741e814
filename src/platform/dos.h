// DOS over a drive map: drives A: to P: mapped to host directories, 8.3
// upper-case names with "\" separators matched case-insensitively against the
// host entries, DOS wildcards, read-only and capacity settings, and every name
// confined to its drive's directory. Names without a drive prefix belong to
// the current directory, which is the process's working directory.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error_codes.h"
#include "platform/host_files.h"

namespace zrk {

// Failures of the DOS services, numbered as the companion's error codes so
// that a caller can hand them to the error report (error_code_for).
enum class DosStatus : int {
    kOk = kErrNone,
    kFileNotFound = kErrFileNotFound,
    kBadFileName = kErrBadFileName,
    kFileExists = kErrBackupExists,
    kWriteProtected = kErrWriteProtected,
    kNotReady = kErrNotReady,
    kIoError = kErrIoError,
    kDiskFull = kErrDiskFull,
    kPathNotFound = kErrPathNotFound,
    // A file larger than its reader takes: to the companion it is not a file
    // of the format it expects.
    kTooLarge = kErrFormatError,
};

// The error code of a failed DOS call: its own number. A name that is taken
// where a new file must go is reported as a backup in the way, the one place
// where the commands meet it.
constexpr std::int16_t error_code_for(DosStatus status) {
    return static_cast<std::int16_t>(status);
}

inline constexpr int kDriveCount = 16;    // A: to P:
inline constexpr int kCurrentDrive = -1;  // the working directory
inline constexpr std::uint32_t kClusterBytes = 1024;

struct DriveConfig {
    std::string host_dir;
    bool read_only = false;
    std::optional<std::uint64_t> capacity_bytes;
};

class DriveMap {
public:
    // ZRK_DRIVE_A ... ZRK_DRIVE_P, with _READONLY (1, yes, true, on or 0,
    // no, false, off) and _CAPACITY (bytes, or with a k, K, M or G suffix).
    // When no drive is set, A: and B: both map to `cwd`. Nothing, and a
    // message naming the variable in `error`, when a setting holds anything
    // else.
    static std::optional<DriveMap> from_environment(const std::string& cwd, std::string& error);

    void set(int drive, DriveConfig config) { drives_[drive] = std::move(config); }
    void unset(int drive) { drives_.erase(drive); }
    const DriveConfig* find(int drive) const;

private:
    std::map<int, DriveConfig> drives_;
};

// A DOS name taken apart. Each part is upper case; `name` is "BASE.EXT",
// "BASE" or a pattern with "*" and "?".
struct DosPath {
    int drive = kCurrentDrive;
    std::vector<std::string> dirs;  // ".." and "." already applied
    std::string name;               // empty when the path names a directory
};

struct DirEntry {
    std::string name;  // DOS form: "SONG.ZRK", "README", ".", ".."
    std::string base;  // up to 8 characters
    std::string ext;   // up to 3 characters
    bool is_dir = false;
    std::uint64_t size_bytes = 0;
    std::time_t modified = 0;
    std::string host_path;
};

// Faults for tests: the Nth file operation (counted over create, write,
// flush, close, rename and delete) fails with an I/O error and changes
// nothing on the disk. A call refused before it reaches the disk (a bad name,
// a read-only or unready drive, a missing file) is not counted.
struct FaultPlan {
    long fail_at_operation = 0;  // 0: never
    long operations_seen = 0;
};

class Dos;

// A file open for output. Text lines end with CR LF; closing a file written
// through `close_with_eof` adds the byte 1A. In atomic mode the bytes go to a
// hidden temporary file that replaces the target only when it is closed, so a
// failure at any point leaves the old file as it was.
class DosOutputFile {
public:
    ~DosOutputFile();
    DosOutputFile(const DosOutputFile&) = delete;
    DosOutputFile& operator=(const DosOutputFile&) = delete;

    DosStatus write(std::string_view bytes);
    DosStatus write_line(std::string_view text);  // text + CR LF
    // Pushes the data to the disk (fsync).
    DosStatus flush();
    // Adds 1A when asked, flushes (unless the file was opened not to),
    // closes; in atomic mode renames over the target. The file is closed
    // afterwards whatever the outcome.
    DosStatus close(bool add_eof_mark = true);
    bool is_open() const { return fd_ >= 0; }
    std::uint64_t size_bytes() const { return size_bytes_; }

private:
    friend class Dos;
    DosOutputFile() = default;

    // Writes without counting a file operation, within the drive's capacity.
    DosStatus write_raw(std::string_view bytes);
    // Marks the file as failed: later writes, flushes and the close report
    // the same status, so a file with a gap is never passed off as whole.
    DosStatus fail(DosStatus status);
    // Closes the descriptor and, in atomic mode, removes the temporary file.
    void discard();

    Dos* dos_ = nullptr;
    int fd_ = -1;
    std::string host_path_;
    std::string temp_path_;  // atomic mode only
    // Bytes accepted but not yet handed to the host; they go out when the
    // buffer fills, at a flush and at the close.
    std::string pending_;
    DosStatus drain();
    int drive_ = kCurrentDrive;
    std::uint64_t size_bytes_ = 0;
    std::uint64_t other_used_clusters_ = 0;
    std::optional<std::uint64_t> capacity_clusters_;
    bool failed_ = false;
    // Whether the close pushes the data to the disk (fsync) before it closes.
    bool sync_on_close_ = true;
    // Set by Dos::replace_together: the close leaves the finished temporary
    // file beside its target, to be renamed with the others of its set.
    bool defer_commit_ = false;
    DosStatus failure_ = DosStatus::kOk;
    // The DOS name the file was opened by, for the record of what a run
    // changed; empty for host files.
    std::string dos_name_;
    unsigned target_mode_ = 0644;  // atomic mode: permissions the new file gets
};

class Dos {
public:
    Dos(DriveMap drives, std::string cwd);

    // Parses a DOS name: an optional "X:" prefix, "\" separated parts, each
    // part at most 8 characters, a "." and at most 3 characters. Blanks that
    // end the base name or the extension are padding and dropped. Control
    // characters, "/", blanks inside a part, and characters DOS cannot hold
    // in a name are refused. `allow_wildcards` lets "*" and "?" stand in the
    // last part.
    DosStatus parse(std::string_view dos_name, bool allow_wildcards, DosPath& out) const;

    const DriveConfig* drive_config(int drive) const;
    bool drive_ready(int drive) const;
    // Device code of a drive for the table at 0060:006C: 0x80 + drive for a
    // mapped drive, 0 for an unmapped one.
    std::uint8_t device_code(int drive) const;
    int drive_for_device_code(std::uint8_t code) const;  // -2 when none

    // Free whole clusters of a drive (capacity setting or host file system).
    DosStatus free_clusters(int drive, std::uint64_t& clusters) const;

    // The entries of a directory that match a pattern, in directory order:
    // "." and ".." first (not in a drive's root), then by name.
    DosStatus list(std::string_view pattern, std::vector<DirEntry>& out,
                   std::string* dir_label = nullptr) const;
    // Existence check as the helper reports it: 0 at least one entry matches,
    // 2 the path was not found, 18 no entry matches, 3 a name DOS cannot hold,
    // 21 the drive is not ready.
    int find_first(std::string_view pattern) const;

    // Reads a whole file of at most `max_bytes`, its size checked before it
    // is read (kTooLarge when it holds more); with `prefix_only` a longer
    // file gives its first `max_bytes` bytes. Only a regular file is read, and
    // it is opened so that nothing put in its place can make the read wait.
    DosStatus read_file(std::string_view dos_name, std::vector<std::uint8_t>& out,
                        std::uint64_t max_bytes = host::kDefaultReadLimitBytes,
                        bool prefix_only = false) const;
    DosStatus open_output(std::string_view dos_name, std::unique_ptr<DosOutputFile>& out,
                          bool atomic_replace = false);
    // A new output file at a host path, for the batch converter, which takes
    // host names from its command line. Never replaces a file: kFileExists
    // when the path is taken. No drive settings apply. Without
    // `sync_on_close` the close hands the bytes to the host and leaves the
    // pushing to the disk to it: for a file that no backup waits on.
    DosStatus open_host_output(const std::string& host_path, std::unique_ptr<DosOutputFile>& out,
                               bool sync_on_close = true);
    // Replaces several files of the directories they name as one set: every
    // new file is written in full and flushed beside its target first, then
    // a journal naming them all is flushed in the current directory, then
    // each is renamed over its target and the journal removed. A run cut
    // short before the journal was complete leaves every old file; one cut
    // short after it is completed by recover_replacements().
    DosStatus replace_together(const std::vector<std::pair<std::string, std::string>>& files);
    // Completes the set replacement of a run that was cut short (or drops
    // its temporary files when its journal was never completed), and puts
    // back or drops the backup of a replacement that a run left behind.
    void recover_replacements();
    // Renames a file; refuses with kFileExists when the new name is taken,
    // so a rename never overwrites a file.
    DosStatus rename(std::string_view from, std::string_view to);
    // A replacement's backup, kept safe across a kill. move_aside notes the
    // replacement in a journal of the current directory (flushed to the
    // disk) before it renames the file to its backup name; drop_backup
    // notes that the new file is complete, deletes the backup and the
    // journal; put_back gives the backup its file's name again in one step,
    // over whatever a failed write left under that name, and removes the
    // journal. A run cut short in between is undone by
    // recover_replacements() at the next start: the backup goes back over
    // an incomplete file, or is deleted beside a complete one.
    DosStatus move_aside(std::string_view dos_name, std::string_view backup);
    DosStatus drop_backup(std::string_view backup);
    DosStatus put_back(std::string_view backup, std::string_view dos_name);
    DosStatus remove(std::string_view dos_name);
    bool exists(std::string_view dos_name) const;
    // The files the companion runs on (its memory file, hand-off files,
    // helper image and picture), by host path: a SAVE or MAKE must never
    // replace them, since the hand-back would then destroy or read them.
    void set_running_files(std::vector<std::string> host_paths) {
        running_files_ = std::move(host_paths);
    }
    // kWriteProtected when the named file must not be replaced: it is read
    // only (the host's owner write bit, DOS's read-only attribute, is off)
    // or it is one of the running files; kOk otherwise, also when it does
    // not exist.
    DosStatus replace_refusal(std::string_view dos_name) const;
    // The write probe: creates and deletes a probe file on the drive of the
    // given name. kWriteProtected when the drive is read-only or refuses.
    DosStatus probe_write(std::string_view probe_name);

    // Host path of an existing file or of the place a new file would go.
    DosStatus host_path(std::string_view dos_name, std::string& out, bool must_exist) const;

    // What this run has left changed on its drives, in words for the message
    // of a run that ends before its end: "nothing was written", or what was
    // written, partly written, moved aside or deleted, by DOS name.
    std::string changes_summary() const;
    bool changed_anything() const { return !changes_.empty(); }
    // A file that was closed whole but holds less than its writer meant to
    // write (a write stopped by a full disk before a bar) is noted as partly
    // written.
    void note_incomplete(std::string_view dos_name);

    FaultPlan& faults() { return faults_; }
    // Counts one file operation; true when the fault plan says it must fail.
    bool fault_now();

private:
    friend class DosOutputFile;

    // The drive of a parsed name: its settings, or kNotReady when it is not
    // mapped or its host directory is missing.
    DosStatus drive_of(const DosPath& path, const DriveConfig*& config) const;
    // The host directory of a parsed name's directory part, each part matched
    // case-insensitively; kPathNotFound when one is missing.
    DosStatus locate_dir(const DosPath& path, const DriveConfig*& config,
                         std::string& host_dir) const;
    // Renames a host file unless the new name is taken.
    DosStatus rename_no_replace(const std::string& source_path, const std::string& target);
    // Whole clusters taken by all files under a drive's host directory.
    std::uint64_t used_clusters(const DriveConfig& config) const;

    // One file this run changed, by its host path.
    struct DiskChange {
        enum class Kind { kPartlyWritten, kWritten, kMovedAside, kDeleted };
        Kind kind = Kind::kWritten;
        std::string host_path;
        std::string dos_name;
        // kMovedAside: the name and host path the file had before.
        std::string old_dos_name;
        std::string old_host_path;
    };
    std::vector<DiskChange> changes_;
    void note_change(DiskChange change);
    DiskChange* change_at(const std::string& host_path);
    void forget_change(const std::string& host_path);
    // Keeps the record of a file that got another name.
    void note_move(const std::string& from_host, const std::string& from_dos,
                   const std::string& to_host, const std::string& to_dos);

    std::vector<std::string> running_files_;
    std::string backup_journal_path() const;
    void recover_backup();
    bool is_running_file(const std::string& host_path) const;

    DriveMap drives_;
    std::string cwd_;
    DriveConfig current_drive_;  // names without a drive prefix
    FaultPlan faults_;
    // Output files open now: their buffered bytes go to the host before the
    // free space of a drive is measured, so that the measure sees them.
    mutable std::vector<DosOutputFile*> open_files_;
    void drain_open_files() const;
    // A new output file of this Dos, registered as open. The buffer of the
    // last file closed is handed on to it, so that a program writing file
    // after file (the batch converter) takes that room from the host once and
    // does not give it back, and have it trimmed, file by file.
    std::unique_ptr<DosOutputFile> new_output_file();
    std::string spare_output_buffer_;

    // While an output file is open on a drive, the drive's free space is
    // measured once and then kept up to date from what the open files are
    // given, so that the check before every bar stays cheap: during a write
    // the companion is the only writer it accounts for. Any create, rename,
    // delete or close makes the next check measure afresh, and so does a
    // check while no file is being written.
    struct FreeSpaceCache {
        bool valid = false;
        int drive = 0;
        std::uint64_t generation = 0;
        std::uint64_t used_other_clusters = 0;  // a drive with a capacity: the files not open
        std::uint64_t free_bytes = 0;           // a host drive: free at the measure
        std::uint64_t accepted_at_measure = 0;
    };
    mutable FreeSpaceCache free_cache_;
    mutable std::uint64_t generation_ = 0;
    std::uint64_t bytes_accepted_ = 0;
    // Notes a change the companion made to a drive.
    void changed() const;

    // The host names that files of a host name other than their DOS name had
    // before the companion renamed them (a file moved to its backup name),
    // by host directory and DOS name: a new file under that DOS name, or the
    // backup put back, takes the old host name again, so that replacing
    // "my song.zrk" through its short name leaves "my song.zrk".
    std::map<std::string, std::string> vacated_;
    void note_vacated(const std::string& host_dir, const std::string& dos_name,
                      const std::string& host_name);
    // The host name a new file of a DOS name gets: the vacated one, when the
    // host directory does not hold it again, else the DOS name itself.
    std::string new_host_name(const std::string& host_dir, const std::string& dos_name) const;
    std::uint64_t open_file_clusters(int drive) const;
    bool writing_on(int drive) const;
};

// DOS wildcard match of an 8.3 name against a pattern, in the 11-character
// padded form: "*" fills the rest of its part with "?", "?" matches any
// character or the padding.
bool dos_wildcard_match(std::string_view pattern, std::string_view name);
// Upper-case 8.3 form of a host entry name; empty when the name cannot be one.
std::string dos_name_of_host_entry(std::string_view host_name);
// Whether a DOS directory entry can hold the character in a name ("." being
// the extension mark, it is not one of them).
bool is_dos_name_char(char c);

}  // namespace zrk
