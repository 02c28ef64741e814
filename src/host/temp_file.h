// The host-side temporary files of both programs, made by one routine and
// swept by one routine.
//
// How a writer uses it:
//
//   std::string error;
//   std::optional<host::TempFile> temp = host::TempFile::create_beside(target, error);
//   if (!temp) ...                        // error says why; nothing was made
//   write the bytes to temp->fd();        // the lock is held all along
//   int err = temp->commit(host::Replace::kRefused, host::Durability::kFlushed, error);
//   // 0: the file stands under `target`; EEXIST: `target` appeared and was
//   // kept (only with kRefused); any other errno: the target is as it was.
//   // A TempFile given up (not committed, or destroyed on an error path)
//   // removes its file.
//
// - The file is made in the target's own folder, so that the last step is one
//   rename on one file system, and is named
//       .zrk-tmp.XXXXXX.TARGET
//   (six random letters or digits, then the target's name, cut to fit the
//   host's longest name): a leading dot and a fixed marker that a user does
//   not choose, and the target's name, so that a later run can tell its own.
// - Its writer holds an exclusive flock on it from before anyone can take it
//   until the file is renamed into place or removed, so a sweep never takes
//   the file of a live process: a starting companion keeps the files of a
//   conversion running beside it.
// - Its mode is settled when it is made: a file that replaces an existing
//   regular file gets that file's permission bits (and its owner and group,
//   where the process may give them), a new file the usual mode under the
//   umask (rw for everyone, rwx with `executable`, less the umask). A
//   replacement is never readable by more users than the old file was.
// - commit() renames it into place: kAllowed replaces the target in one step
//   (what --force asks); kRefused never replaces a file that has the name,
//   however late it appeared (renameat2 RENAME_NOREPLACE, else a hard link).
//
// sweep_temp_files() removes the files of that form that nobody holds, all of
// a folder's or only a target's, and says which; the DOS-side names (such as
// ZRKTEMP0.$$$ or a backup NAME.$$$) are a different matter and stay as they
// are.
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/host_files.h"

namespace zrk::host {

// Whether the last step may replace a file that has the target's name.
enum class Replace { kAllowed, kRefused };

// What a caller saw under the target's name, looked at without following a
// link, just before it makes the target's temporary file.
struct TargetSeen {
    bool exists = false;
    struct stat status {};
};

class TempFile {
public:
    // A new temporary file beside `target`, locked, with the mode the target
    // will have (see above). Nothing, with `error` set, when it cannot be
    // made. `seen`, when given, spares looking at the target again (but a
    // link is still followed to the file it leads to). `dir_fd`, when given,
    // is the target's folder held open by a caller that makes many files
    // there: it is used, not closed, and must stay open while the file does.
    static std::optional<TempFile> create_beside(const std::string& target, std::string& error,
                                                 bool executable = false,
                                                 const TargetSeen* seen = nullptr, int dir_fd = -1);

    TempFile(TempFile&& other) noexcept;
    TempFile& operator=(TempFile&& other) noexcept;
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile();

    // The descriptor to write to, open for reading and writing; -1 once the
    // file is committed, released or discarded.
    int fd() const { return fd_; }
    // The host path of the temporary file, and of its target.
    const std::string& path() const { return path_; }
    const std::string& target() const { return target_; }

    // Pushes the bytes to the disk (unless `durability` is kCached) and
    // closes the descriptor written to; the lock stays until the file is
    // committed, released or discarded. False, with `error`, when the bytes
    // may not all be on the disk.
    bool finish_writing(Durability durability, std::string& error);
    // Finishes writing when that is not done yet, then renames the file over
    // its target: 0 when it stands there, else the errno of the step that
    // failed (EEXIST when kRefused found the name taken), with `error` set;
    // the temporary file is gone either way. With kFlushed the folder is
    // flushed after the rename.
    int commit(Replace replace, Durability durability, std::string& error);
    // Gives up the file: it is removed and the lock dropped.
    void discard();
    // Hands the finished file to a caller that renames it itself (with
    // others of a set): the path is returned, the file stays and the lock
    // goes.
    std::string release();

private:
    TempFile() = default;
    void close_all();

    int dir_fd_ = -1;
    // Whether dir_fd_ is this file's own to close.
    bool owns_dir_fd_ = true;
    int fd_ = -1;
    // A second descriptor of the same open file, which holds the lock once
    // the one written to is closed.
    int lock_fd_ = -1;
    std::string name_;
    std::string target_name_;
    std::string path_;
    std::string target_;
};

// Gives the file open as `fd` the mode of the regular file `name` of the
// folder open as `dir_fd` (AT_FDCWD: a path): its permission bits, and its
// owner and group where the process may; when there is no such file, the
// usual mode of a new file under the umask. 0, or the errno of the step that
// failed.
int give_mode_of(int fd, int dir_fd, const std::string& name, bool executable = false);

// The fixed start of every temporary file name.
inline constexpr char kTempFileMarker[] = ".zrk-tmp.";

// Whether `name` (a name in a folder, not a path) has the form of our
// temporary files; with a target name, the form of one made for that target.
bool is_temp_file_name(std::string_view name);
bool is_temp_file_name_of(std::string_view name, std::string_view target_name);

// What a sweep of a folder found: the temporary files it removed, and those
// it left because a live process holds them (or they cannot be looked at).
struct SweptTempFiles {
    std::string dir;
    std::vector<std::string> removed;
    std::vector<std::string> in_use;
};

// Removes the temporary files of `dir` (only those made for `target_name`
// when it is given) that no process holds: each is a regular file of our
// form, not a link, locked by this sweep and still under its name when it
// goes. The folder is flushed when one went.
SweptTempFiles sweep_temp_files(const std::string& dir, std::string_view target_name = {});

// What a sweep removed, one line a file, as "removed DIR/NAME, left by a run
// that was cut short", for a caller that gathers its messages.
std::vector<std::string> swept_notices(const SweptTempFiles& swept);

// Tells a person on standard error what a sweep removed, one line a file,
// as "PROGRAM: removed DIR/NAME, left by a run that was cut short"; nothing
// when it removed nothing.
void say_swept(std::string_view program, const SweptTempFiles& swept);

}  // namespace zrk::host
