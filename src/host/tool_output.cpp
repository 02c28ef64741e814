#include "host/tool_output.h"

#include <dirent.h>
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
    if (bytes >= 1'000'000'000) return scaled(1e9, "GB");
    if (bytes >= 1'000'000) return scaled(1e6, "MB");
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
    const std::uint64_t free_bytes =
        static_cast<std::uint64_t>(vfs.f_bavail) * static_cast<std::uint64_t>(vfs.f_frsize);
    if (bytes <= free_bytes) return true;
    error = shown_name(output) + " would take " + byte_size_text(bytes) + ", more than the " +
            byte_size_text(free_bytes) + " free in its folder";
    return false;
}

bool output_may_be_written(const std::string& output, bool force, std::string& error) {
    struct stat st {};
    if (force || is_standard_stream(output) || ::lstat(output.c_str(), &st) != 0) return true;
    error = output_exists_text(output);
    return false;
}

void ToolOutputs::sweep_leftovers(const std::string& path, std::vector<std::string>& notices) {
    if (is_standard_stream(path)) return;
    const PathParts parts = split_path(path);
    const std::string dir = parts.folder.empty() ? std::string(".") : parts.folder;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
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
        std::erase_if(names, of_this_output);
    }
    for (std::string& notice : swept_notices(sweep_temp_files(dir, parts.name)))
        notices.push_back(std::move(notice));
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
    sweep_leftovers(path, notices);
    struct stat old {};
    const bool replacing = ::lstat(path.c_str(), &old) == 0;
    if (replacing && !settings_.force) {
        error = output_exists_text(path);
        return false;
    }
    const auto fail = [&](const std::string& why) {
        error = shown_name(path) + ": " + why;
        return false;
    };
    // The temporary file has the mode the output will have: a replaced
    // file's, else the usual one under the umask.
    // Released after the temporary file is removed or renamed, never
    // before.
    RemovedOnSignal removed_on_signal;
    std::optional<TempFile> temp;
    {
        const EndingSignalsHeld held;
        temp = TempFile::create_beside(path, error);
        if (temp) removed_on_signal = RemovedOnSignal(temp->path());
    }
    if (!temp) return fail(error);
    std::string fill_error;
    if (!fill(temp->fd(), fill_error)) return fail(fill_error);
    // A replacement is pushed to the disk before it takes the old file's
    // place: the old file is what the flush protects.
    const Durability durability =
        replacing || settings_.flush_new ? Durability::kFlushed : Durability::kCached;
    const int err =
        temp->commit(settings_.force ? Replace::kAllowed : Replace::kRefused, durability, error);
    if (err == EEXIST && !settings_.force) {
        error = output_exists_text(path);
        return false;
    }
    return err == 0 || fail(error);
}

bool ToolOutputs::write_bytes(const std::string& path, std::string_view bytes, std::string& error,
                              std::vector<std::string>& notices) {
    return (is_standard_stream(path) || output_has_room(path, bytes.size(), error)) &&
           write(
               path,
               [bytes](int fd, std::string& fill_error) {
                   return write_all(fd, bytes.data(), bytes.size(), fill_error);
               },
               error, notices);
}

}  // namespace zrk::host
