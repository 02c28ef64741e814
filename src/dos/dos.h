// The DOS calls of the machine, over a map of drives: drives A: to P:, each
// a DosDrive (a host directory), 8.3 upper-case names with "\" separators
// matched case-insensitively against the drive's entries, DOS wildcards,
// read-only and capacity settings, and every name confined to its drive.
// Names without a drive prefix belong to the current directory, which is the
// process's working directory. What a run changed is recorded, replacements
// are journaled so that a kill never loses a file, and a fault plan lets the
// tests fail any file operation.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dos/change_record.h"
#include "dos/dos_drive.h"
#include "dos/dos_names.h"
#include "dos/dos_status.h"
#include "dos/drive_map.h"
#include "dos/fault_plan.h"
#include "dos/free_space.h"
#include "dos/output_file.h"
#include "host/host_files.h"

namespace zrk {

// Why a drive refused what a run asked of it, as far as a setting of the
// drive map may be the cause: kept by letter for the frontends' hints, so
// that no frontend reads the error off the screen.
struct DriveRefusal {
    enum class Reason {
        kNotMapped,      // no ZRK_DRIVE_<L> names a folder for it
        kFolderMissing,  // its folder is not there
        kReadOnly,       // ZRK_DRIVE_<L>_READONLY protects it
        kNoSuchDrive,    // a letter past P:
    };
    int drive = 0;  // 0 for A:; kDriveCount and above for letters past P:
    Reason reason = Reason::kNotMapped;
    // Counts the refusals of the run, so that a frontend sees a new one of
    // the same drive and reason as new.
    unsigned long serial = 0;
};

class Dos {
public:
    Dos(DriveMap drives, std::string cwd);
    Dos(const Dos&) = delete;
    Dos& operator=(const Dos&) = delete;

    // Parses a DOS name, as parse_dos_name does.
    DosStatus parse(std::string_view dos_name, bool allow_wildcards, DosPath& out) const;

    const DriveConfig* drive_config(int drive) const;
    bool drive_ready(int drive) const;
    // The drive-ready check of the companion, which tests a drive by the
    // device code its letter has, notes here by letter a drive that was not
    // ready: a drive that is not mapped has the device code 0, which no
    // longer says which letter it was.
    void note_drive_not_ready(int drive);
    // The last refusal of a drive setting's kind in this run, if any.
    const std::optional<DriveRefusal>& last_refusal() const { return last_refusal_; }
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
    // An output file on a host file its caller opened, for the batch
    // converter, which takes host names from its command line and puts each
    // output into place itself. No drive settings apply, and the close
    // leaves the pushing to the disk to the caller.
    DosStatus open_host_output(std::unique_ptr<DriveFile> file,
                               std::unique_ptr<DosOutputFile>& out);
    // Replaces several files of the directories they name as one set: every
    // new file is written in full and flushed beside its target first, then
    // a journal naming them all is flushed in the current directory, then
    // each is renamed over its target; the journal goes in finish_writes(),
    // once the renames are on the disk. A run cut short before the journal
    // was complete leaves every old file; one cut short after it is
    // completed by recover_replacements().
    DosStatus replace_together(const std::vector<std::pair<std::string, std::string>>& files);
    // Completes the set replacement of a run that was cut short (or drops
    // its temporary files when its journal was never completed), and puts
    // back or drops the backup of a replacement that a run left behind.
    // Then drops what a cut-short host::write_file_atomic of `atomic_file`
    // (the memory file) left, when one is named.
    void recover_replacements(const std::string& atomic_file = {});
    // Folders this run changed without flushing them to the disk yet: a
    // set's renames, a backup's removal, the memory file's rename. Each is
    // flushed once, by the next set replacement or by finish_writes(),
    // which a run calls before it ends or starts the editor, and which then
    // removes the journal of the last set, its renames being on the disk.
    void note_unflushed_folder(const std::string& dir);
    void finish_writes();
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
    std::string changes_summary() const { return changes_.summary(); }
    bool changed_anything() const { return !changes_.empty(); }
    // A file that was closed whole but holds less than its writer meant to
    // write (a write stopped by a full disk before a bar) is noted as partly
    // written.
    void note_incomplete(std::string_view dos_name);

    FaultPlan& faults() { return faults_; }
    // Counts one file operation; true when the fault plan says it must fail.
    bool fault_now() { return faults_.fault_now(); }

private:
    // The drive of a drive number (the current directory for
    // kCurrentDrive); nullptr when none is mapped.
    DosDrive* drive_at(int drive) const;
    // The drive of a parsed name, or kNotReady when it is not mapped or its
    // host directory is missing.
    DosStatus drive_of(const DosPath& path, DosDrive*& drive) const;
    // The directory of a parsed name's directory part on its drive, each
    // part matched case-insensitively; kPathNotFound when one is missing.
    DosStatus locate_dir(const DosPath& path, DosDrive*& drive, std::string& dir) const;

    // A file's name found on its drive: the parsed name, the drive, the
    // directory the name stands in and the entry it names there, if any.
    struct Located {
        DosPath path;
        DosDrive* drive = nullptr;
        std::string dir;
        DriveEntry entry;
        bool found = false;
    };
    enum class Access { kRead, kWrite };
    // Finds where a file name stands: kBadFileName when it is no file name,
    // kNotReady, kWriteProtected when it is to be written on a protected
    // drive, kPathNotFound when a directory is missing. A name to be written
    // notes a change to the drives first, whatever the outcome.
    DosStatus locate_file(std::string_view dos_name, Access access, Located& out) const;
    // The same for a file that must exist: kFileNotFound when the name holds
    // none (a directory is no file).
    DosStatus locate_existing_file(std::string_view dos_name, Access access, Located& out) const;
    // A file name and the one it is to get, parsed: kBadFileName unless
    // both name files. A new name without a drive stays on the drive of the
    // old one.
    DosStatus parse_pair(std::string_view from, std::string_view to, DosPath& from_path,
                         DosPath& to_path) const;

    std::vector<std::string> running_files_;
    // The file this run moved to its backup name last, and the backup: the
    // new file written under the old name takes the backup's mode.
    std::string aside_target_;
    std::string aside_backup_;
    bool is_running_file(const std::string& host_path) const;

    std::string cwd_;
    std::vector<std::string> unflushed_folders_;
    // The journal of the last set replaced waits for its renames to reach
    // the disk before it goes.
    bool set_journal_waits_ = false;
    // Flushes every unflushed folder but `except`.
    void flush_folders(const std::string& except = {});
    std::array<std::unique_ptr<DosDrive>, kDriveCount> drives_;
    std::unique_ptr<DosDrive> current_drive_;  // names without a drive prefix
    // Every directory a drive of this run stands for, for the recovery.
    std::vector<std::string> drive_dirs() const;
    FaultPlan faults_;
    ChangeRecord changes_;
    // Noted by the lookups, which are const: what was refused is a record
    // of the run, not a state of the drives.
    mutable std::optional<DriveRefusal> last_refusal_;
    void note_refusal(int drive, DriveRefusal::Reason reason) const;
    mutable FreeSpace free_space_;
    // Output files open now: their buffered bytes go to the host before the
    // free space of a drive is measured, so that the measure sees them.
    mutable OutputFiles output_files_;
    // Notes a change the companion made to a drive.
    void changed() const;
    // Notes the opening or the close of an output file, which takes of a
    // host disk only what the free space's count of their bytes follows.
    void output_changed() const;

    // The host names that files of a host name other than their DOS name had
    // before the companion renamed them (a file moved to its backup name),
    // by host directory and DOS name: a new file under that DOS name, or the
    // backup put back, takes the old host name again, so that replacing
    // "my song.zrk" through its short name leaves "my song.zrk".
    std::map<std::string, std::string> vacated_;
    void note_vacated(const DosDrive& drive, const std::string& dir, const std::string& dos_name,
                      const std::string& host_name);
    // The host name a new file of a DOS name gets: the vacated one, when the
    // directory does not hold it again, else the DOS name itself.
    std::string new_host_name(const DosDrive& drive, const std::string& dir,
                              const std::string& dos_name) const;
};

}  // namespace zrk
