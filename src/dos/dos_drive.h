// A DOS drive: the directories and files behind one drive letter, as the DOS
// calls see them. The calls name directories by DOS names and files by
// their entries; a drive keeps them where it likes (a host directory, for
// the drives of this machine) and says where, so that the DOS layer can
// record what it changed and refuse to touch the files the program runs on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dos/dos_status.h"
#include "dos/drive_map.h"

namespace zrk {

inline constexpr std::uint32_t kClusterBytes = 1024;

// Whole clusters that a file of this size takes.
constexpr std::uint64_t clusters_for(std::uint64_t size_bytes) {
    return (size_bytes + kClusterBytes - 1) / kClusterBytes;
}

// An entry of a directory listing.
struct DirEntry {
    std::string name;  // DOS form: "SONG.ZRK", "README", ".", ".."
    std::string base;  // up to 8 characters
    std::string ext;   // up to 3 characters
    bool is_dir = false;
    std::uint64_t size_bytes = 0;
    std::time_t modified = 0;
    std::string host_path;
};

// An entry that a DOS name denotes in a directory of a drive.
struct DriveEntry {
    std::string dos_name;
    std::string host_name;  // the name the drive keeps it under
    std::string path;       // where the drive keeps it
    bool is_dir = false;
    // DOS's read-only attribute (on a host directory: the owner write bit
    // off).
    bool read_only = false;
    std::uint64_t size_bytes = 0;
    std::time_t modified = 0;
    unsigned permissions = 0;  // host permission bits, which a replacement keeps
};

// A file of a drive open for output.
class DriveFile {
public:
    // A file still open is abandoned.
    virtual ~DriveFile() = default;
    DriveFile() = default;
    DriveFile(const DriveFile&) = delete;
    DriveFile& operator=(const DriveFile&) = delete;

    virtual bool is_open() const = 0;
    // Whether the bytes go to a hidden replacement that takes the target's
    // place only when committed.
    virtual bool is_replacement() const = 0;
    // Where the file will stand once complete.
    virtual const std::string& path() const = 0;
    // Writes the bytes; `written` counts those the drive took before a
    // failure.
    virtual DosStatus write(std::string_view bytes, std::size_t& written) = 0;
    // Pushes what was written to the disk.
    virtual DosStatus sync() = 0;
    // Closes the file, pushing it to the disk first when asked; a
    // replacement gets the permissions of the file it replaces.
    virtual DosStatus finish(bool sync) = 0;
    // A finished replacement takes its target's place (in one step, the
    // directory then pushed to the disk); nothing for a file written in
    // place.
    virtual DosStatus commit() = 0;
    // Gives up the file: one written in place keeps what it was given and
    // takes `unwritten` as well where it can, as a partly written file on a
    // real disk does; a replacement is removed.
    virtual void abandon(std::string_view unwritten) = 0;
    // Hands a finished replacement's own path to the caller, which then
    // answers for it: it is no longer removed with the file.
    virtual std::string release_replacement() = 0;
};

class DosDrive {
public:
    virtual ~DosDrive() = default;
    DosDrive() = default;
    DosDrive(const DosDrive&) = delete;
    DosDrive& operator=(const DosDrive&) = delete;

    virtual const DriveConfig& settings() const = 0;
    // Whether the drive can be used now (its host directory is there).
    virtual bool ready() const = 0;

    // Directories, named by where the drive keeps them. The root of the
    // drive holds no "." and "..", every directory below it does.
    virtual DosStatus find_dir(const std::vector<std::string>& dirs, std::string& dir) const = 0;
    // The entry that a canonical DOS name denotes in a directory.
    virtual bool find_entry(const std::string& dir, const std::string& dos_name,
                            DriveEntry& out) const = 0;
    // The entries whose names match a pattern, in directory order ("." and
    // ".." first, then by padded name).
    virtual std::vector<DirEntry> find_all(const std::string& dir,
                                           std::string_view pattern) const = 0;
    // Whether any entry matches a pattern; it stops at the first one.
    virtual bool find_first(const std::string& dir, std::string_view pattern) const = 0;
    // Where an entry of the directory of a host name stands.
    virtual std::string path_in(const std::string& dir, const std::string& host_name) const = 0;
    // Whether anything at all stands at a path, seen by DOS or not.
    virtual bool occupied(const std::string& path) const = 0;

    // Reads a whole regular file of at most `max_bytes` (kTooLarge past it;
    // with `prefix_only`, its first `max_bytes`).
    virtual DosStatus read(const std::string& path, std::uint64_t max_bytes, bool prefix_only,
                           std::vector<std::uint8_t>& out) const = 0;
    // Opens a file for writing in place: a new one (never over an entry) or
    // an existing one, emptied. A new file takes the mode of the file at
    // `mode_from` when one is named (the old file it replaces, moved to its
    // backup name), else the usual mode of a new file.
    virtual DosStatus create(const std::string& path, bool existing,
                             std::unique_ptr<DriveFile>& out,
                             const std::string& mode_from = {}) = 0;
    // Opens a hidden replacement beside the file at `target`, with the mode
    // of the file it replaces (that of a new file when there is none).
    virtual DosStatus create_replacement(const std::string& target,
                                         std::unique_ptr<DriveFile>& out) = 0;
    // Whether an existing file can be opened for writing.
    virtual bool writable(const std::string& path) const = 0;
    // Renames a file, refusing with kFileExists when the new name is taken.
    virtual DosStatus rename(const std::string& from, const std::string& to) = 0;
    // Renames a file over whatever has the new name, in one step.
    virtual DosStatus replace(const std::string& from, const std::string& to) = 0;
    virtual DosStatus remove(const std::string& path) = 0;

    // Whole clusters that all the files of the drive take.
    virtual std::uint64_t used_clusters() const = 0;
    // Bytes free on the disk that holds the drive.
    virtual DosStatus free_bytes(std::uint64_t& out) const = 0;
};

}  // namespace zrk
