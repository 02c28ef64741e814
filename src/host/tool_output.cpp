/*
 * Writes tool outputs under a temporary name and renames them into place. For a file, write runs
 * stage and then commit_all on a batch of one; a caller with many outputs stages each itself and
 * commits them together. stage sweeps old leftovers, refuses an unwanted replacement, then creates
 * and fills the temporary file. commit_all finishes and flushes the contents, renames, and last
 * flushes the folders, in that order. The mutex guards the two per-run folder maps and is not held
 * while an output is filled or committed.
 */
#include "host/tool_output.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>

#include "host/host_files.h"
#include "host/output_paths.h"
#include "host/shown_name.h"
#include "host/signal_cleanup.h"
#include "host/standard_streams.h"
#include "host/temp_file.h"

namespace zrk::host {

std::string output_exists_text(const std::string& output) {
    return shown_name(output) + " exists; --force replaces it";
}

std::string byte_size_text(std::uint64_t bytes) {
    const auto scaled = [bytes](double unit, const char* name) {
        char text[32];
        std::snprintf(text, sizeof text, "%.1f %s", static_cast<double>(bytes) / unit, name);
        return std::string(text);
    };
    // The unit is picked from the unrounded count, so 999,999,999 bytes read "1000.0 MB", not "1.0
    // GB".
    if (bytes >= 1'000'000'000) return scaled(1e9, "GB");
    if (bytes >= 1'000'000) return scaled(1e6, "MB");
    // Rounds up, so that a small file never reads as nothing: 1 byte gives 1000 / 1000 = 1 KB,
    // 12,001 bytes give 13 KB, and only 0 bytes give 0 KB.
    return std::to_string((bytes + 999) / 1000) + " KB";
}

bool output_has_room(const std::string& output, std::uint64_t bytes, std::string& error) {
    const PathParts parts = split_path(output);
    const std::string dir = parts.folder.empty() ? std::string(".") : parts.folder;
    struct statvfs vfs {};
    if (::statvfs(dir.c_str(), &vfs) != 0) {
        error = shown_name(output) + ": " + errno_text(errno);
        return false;
    }
    // f_bavail leaves out the blocks reserved for the superuser and counts in units of f_frsize:
    // 1000 blocks of 4096 bytes are 4,096,000 bytes. Both are widened before the product, which
    // could overflow a 32-bit type.
    const std::uint64_t free_bytes =
        static_cast<std::uint64_t>(vfs.f_bavail) * static_cast<std::uint64_t>(vfs.f_frsize);
    if (bytes <= free_bytes) return true;
    error = shown_name(output) + " would take " + byte_size_text(bytes) + ", more than the " +
            byte_size_text(free_bytes) + " free in its folder";
    return false;
}

bool output_may_be_written(const std::string& output, bool force, std::string& error) {
    struct stat st {};
    // lstat does not follow links, so a link that points nowhere still counts as there. Any lstat
    // failure, a missing folder included, passes here and is left for the creation of the file to
    // report.
    if (force || is_standard_stream(output) || ::lstat(output.c_str(), &st) != 0) return true;
    error = output_exists_text(output);
    return false;
}

ToolOutputs::~ToolOutputs() {
    for (const auto& [dir, fd] : folder_fds_) {
        if (fd >= 0) ::close(fd);
    }
}

int ToolOutputs::folder_fd(const std::string& dir) {
    // A few folders are plenty for the usual run: all outputs beside their
    // inputs in one folder, or in one output folder.
    constexpr std::size_t kMostFoldersHeld = 16;
    // Held across the open too: two threads opening the same folder at once would leave one
    // descriptor out of the map, and nothing would close it.
    const std::lock_guard<std::mutex> lock(mutex_);
    if (const auto it = folder_fds_.find(dir); it != folder_fds_.end()) return it->second;
    if (folder_fds_.size() >= kMostFoldersHeld) return -1;
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A failed open is stored as -1 as well, so it takes one of the 16 places and is not tried
    // again in this run.
    folder_fds_.emplace(dir, fd);
    return fd;
}

void ToolOutputs::sweep_leftovers(const std::string& path, std::vector<std::string>& notices) {
    if (is_standard_stream(path)) return;
    const PathParts parts = split_path(path);
    const std::string dir = parts.folder.empty() ? std::string(".") : parts.folder;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        // Only the first call for a folder inserts an entry, and so only that call lists it. If
        // opendir fails, the entry stays empty and later calls find nothing to sweep.
        auto [folder, listed_now] = leftovers_.try_emplace(dir);
        if (listed_now) {
            // The folder is listed once a run; a run of many files into one
            // folder sweeps only for the outputs it saw leftovers of.
            if (DIR* d = ::opendir(dir.c_str())) {
                while (const dirent* entry = ::readdir(d)) {
                    if (is_temp_file_name(entry->d_name))
                        folder->second.emplace_back(entry->d_name);
                }
                ::closedir(d);
            }
        }
        std::vector<std::string>& names = folder->second;
        const auto of_this_output = [&parts](const std::string& name) {
            return is_temp_file_name_of(name, parts.name);
        };
        if (std::none_of(names.begin(), names.end(), of_this_output)) return;
        // The names are taken off the list under the lock, so one thread alone goes on to sweep
        // for this output; the removal itself then runs unlocked.
        std::erase_if(names, of_this_output);
    }
    for (std::string& notice : swept_notices(sweep_temp_files(dir, parts.name)))
        notices.push_back(std::move(notice));
}

bool ToolOutputs::stage(const std::string& path, const OutputFill& fill, std::string& error,
                        std::vector<std::string>& notices, StagedOutput& staged) {
    sweep_leftovers(path, notices);
    TargetSeen seen;
    staged = StagedOutput();
    staged.path_ = path;
    seen.exists = ::lstat(path.c_str(), &seen.status) == 0;
    staged.replacing_ = seen.exists;
    if (staged.replacing_ && !settings_.force) {
        error = output_exists_text(path);
        return false;
    }
    // `why` may be `error` itself, as when the creation fails: the new text is built in full
    // before it is assigned.
    const auto fail = [&](const std::string& why) {
        error = shown_name(path) + ": " + why;
        staged = StagedOutput();
        return false;
    };
    // The temporary file has the mode the output will have: a replaced
    // file's, else the usual one under the umask.
    {
        // One scope covers both creating the file and registering its path, so that an ending
        // signal cannot fall between the two and leave the file behind.
        const EndingSignalsHeld held;
        staged.temp_ =
            TempFile::create_beside(path, error, false, &seen, folder_fd(dirname_of(path)));
        if (staged.temp_) staged.removed_on_signal_ = RemovedOnSignal(staged.temp_->path());
    }
    if (!staged.temp_) return fail(error);
    std::string fill_error;
    if (!fill(staged.temp_->fd(), fill_error)) return fail(fill_error);
    return true;
}

bool ToolOutputs::write(const std::string& path, const OutputFill& fill, std::string& error,
                        std::vector<std::string>& notices) {
    if (is_standard_stream(path)) {
        // Standard output takes the content as it comes; what went out
        // before a failure stays out.
        std::string fill_error;
        if (fill(STDOUT_FILENO, fill_error)) return true;
        error = "standard output: " + fill_error;
        return false;
    }
    std::vector<StagedOutput> staged(1);
    if (!stage(path, fill, error, notices, staged.front())) return false;
    error = std::move(commit_all(staged).front());
    return error.empty();
}

// Each element must come from a stage that returned true, since its temporary file is used without
// a check. An output that fails drops out of the later steps while the others go on, and its
// message keeps its index.
std::vector<std::string> ToolOutputs::commit_all(std::vector<StagedOutput>& staged) {
    std::vector<std::string> errors(staged.size());
    const auto must_last = [this](const StagedOutput& s) {
        return s.replacing_ || settings_.flush_new;
    };
    const auto fail = [&](std::size_t i, const std::string& why) {
        // The first reason is kept. Dropping the temporary file is also the mark by which the
        // later loops skip this output.
        if (errors[i].empty()) errors[i] = shown_name(staged[i].path_) + ": " + why;
        staged[i].temp_.reset();
    };
    if (staged.size() == 1) {
        // One output alone: its own flush costs less than the file system's.
        std::string why;
        if (!staged[0].temp_->finish_writing(
                must_last(staged[0]) ? Durability::kFlushed : Durability::kCached, why)) {
            fail(0, why);
        }
    } else {
        // Every file closed first; then one flush of each file system that
        // holds an output that must last, through its folder.
        std::map<std::string, bool> folders;  // folder: whether it must be flushed
        for (std::size_t i = 0; i < staged.size(); ++i) {
            std::string why;
            if (!staged[i].temp_->finish_writing(Durability::kCached, why)) fail(i, why);
            if (must_last(staged[i])) folders[dirname_of(staged[i].path_)] = true;
        }
        // Folders on one device share a result: with a/ and b/ on the same disk, a/ calls syncfs
        // and b/ reads what it returned, so a failed flush fails the outputs in both.
        std::map<dev_t, int> flushed;  // device: 0, or the errno of its flush
        for (const auto& [dir, wanted] : folders) {
            const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            struct stat st {};
            // errno is saved before the close below can change it; fstat is not reached when the
            // open failed.
            int err = fd < 0 || ::fstat(fd, &st) != 0 ? errno : 0;
            if (err == 0 && flushed.count(st.st_dev) == 0) {
                err = ::syncfs(fd) == 0 ? 0 : errno;
                flushed[st.st_dev] = err;
            } else if (err == 0) {
                err = flushed[st.st_dev];
            }
            if (fd >= 0) ::close(fd);
            if (err == 0) continue;
            for (std::size_t i = 0; i < staged.size(); ++i) {
                // Outputs in this folder that need not last are still renamed, flushed or not.
                if (staged[i].temp_ && must_last(staged[i]) && dirname_of(staged[i].path_) == dir)
                    fail(i, errno_text(err));
            }
        }
    }
    std::vector<std::string> renamed_folders;
    for (std::size_t i = 0; i < staged.size(); ++i) {
        StagedOutput& s = staged[i];
        if (!s.temp_) continue;
        std::string why;
        // kCached is enough here, because the contents that must last were flushed above, before
        // any rename.
        const int err = s.temp_->commit(settings_.force ? Replace::kAllowed : Replace::kRefused,
                                        Durability::kCached, why);
        // A file of that name appeared after stage looked; the message is the same as for the
        // early refusal, without the "path: reason" form.
        if (err == EEXIST && !settings_.force) {
            errors[i] = output_exists_text(s.path_);
        } else if (err != 0) {
            fail(i, why);
        } else if (must_last(s)) {
            const std::string dir = dirname_of(s.path_);
            if (std::find(renamed_folders.begin(), renamed_folders.end(), dir) ==
                renamed_folders.end())
                renamed_folders.push_back(dir);
        }
        s.temp_.reset();
    }
    // The renames go to the disk with one flush of each folder.
    for (const std::string& dir : renamed_folders) fsync_directory(dir);
    // By now each temporary file has been renamed or dropped, so the signal registrations end only
    // after their files are gone.
    staged.clear();
    return errors;
}

bool ToolOutputs::write_bytes(const std::string& path, std::string_view bytes, std::string& error,
                              std::vector<std::string>& notices) {
    // Standard output skips the room check, and a refusal for lack of room returns before write
    // touches the folder.
    return (is_standard_stream(path) || output_has_room(path, bytes.size(), error)) &&
           write(
               path,
               [bytes](int fd, std::string& fill_error) {
                   return write_all(fd, bytes.data(), bytes.size(), fill_error);
               },
               error, notices);
}

}  // namespace zrk::host
