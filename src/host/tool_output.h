// How the file tools (convert, render, export, import) write their outputs:
// each output is written whole under a temporary name in its own folder and
// only then takes its name, so that a tool stopped at any moment leaves the
// old file or the new one under that name, never a part of one.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/signal_cleanup.h"
#include "host/temp_file.h"

namespace zrk::host {

// The words every file tool gives an output that is there already, without
// the program's name: "OUT.wav exists; --force replaces it".
std::string output_exists_text(const std::string& output);

// Whether an output may be written: without `force`, an output that is there
// already (a file, a link, anything of that name) is refused with
// output_exists_text. This is the early word before work that takes long;
// the final rename refuses again should one appear meanwhile.
bool output_may_be_written(const std::string& output, bool force, std::string& error);

// A size as the tools' messages give one, in decimal units: "3.4 GB",
// "120.5 MB", "12 KB".
std::string byte_size_text(std::uint64_t bytes);

// Whether the folder of `output` has room for a file of `bytes` beside what
// it holds (the old file stays until the new one is whole, so it counts as
// taken): false, with "OUT would take 3.4 GB, more than the 1.2 GB free in
// its folder" or the reason the folder cannot be measured, when not.
bool output_has_room(const std::string& output, std::uint64_t bytes, std::string& error);

// Writes the whole content of an output to the descriptor of its temporary
// file; false, with the reason in `error`, when it cannot.
using OutputFill = std::function<bool(int fd, std::string& error)>;

struct OutputSettings {
    // Replace an output that is there; without it the output is made only
    // where no file has its name, checked by the rename itself.
    bool force = false;
    // Push a new output to the disk before it takes its name. A replacement
    // always is: the old file is what the flush protects.
    bool flush_new = true;
};

// An output written whole under its temporary name, whose last steps (the
// flush, the rename) wait for ToolOutputs::commit_all with others.
class StagedOutput {
public:
    StagedOutput() = default;
    StagedOutput(StagedOutput&&) noexcept = default;
    StagedOutput& operator=(StagedOutput&&) noexcept = default;
    const std::string& path() const { return path_; }

private:
    friend class ToolOutputs;
    std::string path_;
    bool replacing_ = false;
    // Released after the temporary file is removed or renamed, never
    // before.
    RemovedOnSignal removed_on_signal_;
    std::optional<TempFile> temp_;
};

// The outputs of one run of a file tool. Safe to use from several threads.
// The output "-" is standard output: it is written as it comes, with no
// temporary file, no sweep and no check of a file of that name.
class ToolOutputs {
public:
    explicit ToolOutputs(OutputSettings settings) : settings_(settings) {}
    ToolOutputs(const ToolOutputs&) = delete;
    ToolOutputs& operator=(const ToolOutputs&) = delete;
    // Closes the folders held open; every output staged must be committed
    // or dropped before.
    ~ToolOutputs();

    // Writes `path`: first removes what an earlier run that was cut short left
    // of this output (its temporary files that no running process holds),
    // with a line in `notices` for each; then, unless forced, refuses an
    // existing output; then fills a temporary file beside it, which is
    // removed should SIGINT, SIGTERM or SIGHUP stop the process, gives it the
    // mode of the file it replaces (else the usual mode under the umask),
    // and renames it into place. Returns false with `error` (which names the
    // output, "nodir/x.mdc: No such file or directory") when any step fails;
    // the old file, or the absence of one, is then as it was.
    bool write(const std::string& path, const OutputFill& fill, std::string& error,
               std::vector<std::string>& notices);

    // The same for an output held whole in memory, refused first with
    // output_has_room's words when its folder lacks the room.
    bool write_bytes(const std::string& path, std::string_view bytes, std::string& error,
                     std::vector<std::string>& notices);

    // The steps of write up to the last ones: the output stands whole under
    // its temporary name in `staged`, which commit_all puts into place. For a
    // file only: standard output is written by write.
    bool stage(const std::string& path, const OutputFill& fill, std::string& error,
               std::vector<std::string>& notices, StagedOutput& staged);

    // The last steps of many staged outputs, paid for once: the outputs that
    // must outlast a crash of the host (every replacement, and new ones when
    // flush_new is set) go to the disk with one flush of each file system
    // (syncfs) before any is renamed, then each is renamed into place, then
    // each folder is flushed once. One output alone is flushed by itself. A
    // crash at any moment leaves each output old or new under its name.
    // Returns a message for each output, in order: empty for one that stands
    // under its name, else why not (as write's `error`). `staged` is emptied.
    std::vector<std::string> commit_all(std::vector<StagedOutput>& staged);

    // Only the sweep of the leftovers of `path` (see write), for a tool that
    // decides against writing before it begins.
    void sweep_leftovers(const std::string& path, std::vector<std::string>& notices);

private:
    OutputSettings settings_;
    std::mutex mutex_;
    // The folders listed for leftovers in this run, and for each the
    // temporary files found there that no sweep has looked at yet.
    std::map<std::string, std::vector<std::string>> leftovers_;
    // The output folders held open for the run, so that each output does
    // not open its folder again; -1 for one that cannot be opened. Only the
    // first few folders are held, so that a run over many folders does not
    // run out of descriptors; outputs elsewhere open their own.
    std::map<std::string, int> folder_fds_;

    // The descriptor of `dir` held for the run, or -1.
    int folder_fd(const std::string& dir);
};

}  // namespace zrk::host
