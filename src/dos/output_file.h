// Buffered output files of the DOS calls: text lines with CR LF, the end
// mark 1A, a drive's capacity kept to, a failure that sticks, and in atomic
// mode a hidden replacement that takes the target's place only once whole.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dos/change_record.h"
#include "dos/dos_drive.h"
#include "dos/dos_names.h"
#include "dos/fault_plan.h"

namespace zrk {

class OutputFiles;

// How a new output file is kept.
struct OutputFileSettings {
    int drive = kCurrentDrive;
    // The DOS name the file was opened by, for the record of what a run
    // changed; empty for host files.
    std::string dos_name;
    // A drive with a capacity: its clusters, and those taken by the other
    // files when this one was opened.
    std::optional<std::uint64_t> capacity_clusters;
    std::uint64_t other_used_clusters = 0;
    // Whether the close pushes the data to the disk (fsync) before it closes.
    bool sync_on_close = true;
};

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
    bool is_open() const { return file_ != nullptr && file_->is_open(); }
    std::uint64_t size_bytes() const { return size_bytes_; }

private:
    friend class OutputFiles;
    friend class Dos;
    DosOutputFile(OutputFiles& owner, std::unique_ptr<DriveFile> file, OutputFileSettings settings);

    // Writes without counting a file operation, within the drive's capacity.
    DosStatus write_raw(std::string_view bytes);
    // Marks the file as failed: later writes, flushes and the close report
    // the same status, so a file with a gap is never passed off as whole.
    DosStatus fail(DosStatus status);
    // Closes the file and, in atomic mode, removes the temporary file.
    void discard();
    // Hands the buffered bytes to the drive.
    DosStatus drain();

    OutputFiles& owner_;
    std::unique_ptr<DriveFile> file_;
    OutputFileSettings settings_;
    // Bytes accepted but not yet handed to the drive; they go out when the
    // buffer fills, at a flush and at the close.
    std::string pending_;
    std::uint64_t size_bytes_ = 0;
    // Bytes given to the file and not yet added to the count of the whole
    // process; they are added in steps, and at the close.
    std::uint64_t unclaimed_bytes_ = 0;
    void claim_given_bytes();
    // The first failure of the file; once there is one, every later call
    // reports it.
    DosStatus failure_ = DosStatus::kOk;
    bool failed() const { return failure_ != DosStatus::kOk; }
    // Set for a file of a set replacement: the close leaves the finished
    // temporary file beside its target, to be renamed with the others of
    // its set.
    bool defer_commit_ = false;
};

// The output files open on one DOS, and what they have taken of its drives.
class OutputFiles {
public:
    // Every file operation of the files is counted by `faults`, every file
    // closed whole is noted in `changes`, and `on_change` hears of every
    // change a file makes to a drive.
    OutputFiles(FaultPlan& faults, ChangeRecord& changes, std::function<void()> on_change)
        : faults_(faults), changes_(changes), on_change_(std::move(on_change)) {}
    OutputFiles(const OutputFiles&) = delete;
    OutputFiles& operator=(const OutputFiles&) = delete;

    // A new output file, registered as open. The buffer of the last file
    // closed is handed on to it, so that a program writing file after file
    // (the batch converter) takes that room from the host once and does not
    // give it back, and have it trimmed, file by file.
    std::unique_ptr<DosOutputFile> open(std::unique_ptr<DriveFile> file,
                                        OutputFileSettings settings);

    // The buffered bytes of every open file go to their drives, so that a
    // measure of the free space sees them.
    void drain_all();
    bool writing_on(int drive) const;
    // Whole clusters taken by the files open on a drive.
    std::uint64_t clusters_on(int drive) const;
    // What the output files of every thread of this process may have taken
    // of their disks, ever: the bytes they were given, and for each file
    // opened the room of its last block and its entry. The files of this
    // owner are counted to the byte; another thread's open file is counted
    // in steps of 64 KiB, so that the threads do not all write one counter
    // at every write.
    std::uint64_t bytes_claimed_by_process() const;

private:
    friend class DosOutputFile;

    FaultPlan& faults_;
    ChangeRecord& changes_;
    std::function<void()> on_change_;
    std::vector<DosOutputFile*> open_;
    std::string spare_buffer_;
};

}  // namespace zrk
