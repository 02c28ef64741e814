// What a run has changed on its drives, file by file, so that a run that ends
// before its end can say what it left behind.
#pragma once

#include <string>
#include <vector>

namespace zrk {

// One file this run changed, by its host path.
struct DiskChange {
    enum class Kind { kPartlyWritten, kWritten, kMovedAside, kDeleted, kPutBack };
    Kind kind = Kind::kWritten;
    std::string host_path;
    std::string dos_name;
    // kMovedAside: the name and host path the file had before; kPutBack
    // (an old file a cut-short run left under its backup name, given its
    // own name again by the recovery): the backup's.
    std::string old_dos_name;
    std::string old_host_path;
};

class ChangeRecord {
public:
    // Notes a change, in place of whatever was noted of the same file.
    void note(DiskChange change);
    DiskChange* at(const std::string& host_path);
    void forget(const std::string& host_path);
    // Keeps the record of a file that got another name.
    void note_move(const std::string& from_host, const std::string& from_dos,
                   const std::string& to_host, const std::string& to_dos);
    // A file that was written whole now counts as partly written.
    void note_incomplete(const std::string& host_path);
    // Notes a file deleted; one this run wrote or moved aside is gone again.
    void note_deleted(const std::string& host_path, const std::string& dos_name);

    bool empty() const { return changes_.empty(); }
    // "nothing was written", or what was written, partly written, moved
    // aside or deleted, by DOS name.
    std::string summary() const;

private:
    std::vector<DiskChange> changes_;
};

}  // namespace zrk
