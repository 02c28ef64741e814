// The journals that make a replacement safe across a kill, kept in the
// current directory, and what the next start does with one a run left: a
// set of files replaced together is completed or dropped as a whole, and a
// file moved aside to its backup name comes back or goes.
#pragma once

#include <string>
#include <vector>

#include "host/host_files.h"

namespace zrk {

// One file of a set replacement: the finished temporary file and the file
// it replaces, both in the journal's directory.
struct ReplacementMove {
    std::string temp_path;
    std::string target_path;
};

// Writes, flushed to the disk, the journal that names every move of a set;
// once it stands, the set is complete on the disk. False when it cannot.
bool write_replace_journal(const std::string& dir, const std::vector<ReplacementMove>& moves);
// Removes the journal of a set whose files all stand under their names.
void remove_replace_journal(const std::string& dir);
// The same once the renames are on the disk: the removal itself is left to
// the host's write-back, since a journal that comes back after a crash of
// the host names temporary files that are gone, and the next start then
// only removes it.
void drop_replace_journal(const std::string& dir);
// Completes the set that a journal names, or, when it was never completed,
// drops its temporary files; with no journal, drops the temporary files of
// ours that a run cut short left. Then, when `atomic_file` is given, drops
// the temporary files that a cut-short host::write_file_atomic of it left
// (as host::remove_atomic_leftovers), in the same scan of the folder when
// there is one and the file is in it.
void recover_replace_journal(const std::string& dir, const std::string& atomic_file = {});

// What a replacement's journal says: the file replaced, its backup, the
// identity of the old file (so that only that file is ever put back or
// deleted), and whether the new file was complete.
struct BackupJournal {
    std::string state;
    std::string target;
    std::string backup;
    unsigned long long device = 0;
    unsigned long long inode = 0;

    // The journal of a file about to be moved to its backup name, the new
    // file still being written. False when it cannot be made: with
    // `stat_errno` the errno of the look at the file that failed, or 0 when
    // a path does not fit a line of the journal.
    static bool of_file(const std::string& target, const std::string& backup, BackupJournal& out,
                        int& stat_errno);
    // Now the new file is complete.
    void mark_complete();
};

// Writes the journal, flushed to the disk unless `durability` says
// otherwise, and always whole; false when it cannot.
bool write_backup_journal(const std::string& dir, const BackupJournal& journal,
                          host::Durability durability = host::Durability::kFlushed);
// Notes in the journal that `journal` names that the new file is complete,
// in the journal's place and left to the host's write-back; false when the
// journal cannot be overwritten, which leaves it as it was or unreadable,
// never naming the old file as the one to keep.
bool note_backup_complete(const std::string& dir, BackupJournal& journal);
// Reads the journal of a directory; false when there is none or it does not
// read.
bool read_backup_journal(const std::string& dir, BackupJournal& out);
// Removes the journal; with kFolderLater the caller flushes the folder.
void remove_backup_journal(const std::string& dir,
                           host::Durability durability = host::Durability::kFlushed);
// Undoes a replacement a run left half done: the backup goes back over an
// incomplete file, or is deleted beside a complete one. Only a backup beside
// its file, in `dir` or below one of `drive_dirs`, is touched; a journal
// naming a place elsewhere waits for a start that has it.
// What it did, for the run's record of its changes.
struct BackupRecovery {
    enum class Kind { kNothing, kPutBack, kBackupRemoved };
    Kind kind = Kind::kNothing;
    std::string target;
    std::string backup;
};
BackupRecovery recover_backup_journal(const std::string& dir,
                                      const std::vector<std::string>& drive_dirs);

}  // namespace zrk
