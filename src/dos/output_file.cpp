#include "dos/output_file.h"

#include <algorithm>
#include <atomic>

namespace zrk {

namespace {

// Counted for every thread alike: each converts to disks the others write
// to as well.
std::atomic<std::uint64_t> claimed_by_process_bytes{0};

// What a file takes of a host disk beyond its bytes: its last block filled
// up, and a block for its directory entry and inode (blocks of 4 KiB).
constexpr std::uint64_t kFileAllowanceBytes = 8 * 1024;

void claim(std::uint64_t bytes) {
    claimed_by_process_bytes.fetch_add(bytes, std::memory_order_relaxed);
}

}  // namespace

std::uint64_t OutputFiles::bytes_claimed_by_process() const {
    std::uint64_t claimed = claimed_by_process_bytes.load(std::memory_order_relaxed);
    for (const DosOutputFile* file : open_) claimed += file->unclaimed_bytes_;
    return claimed;
}

void DosOutputFile::claim_given_bytes() {
    claim(unclaimed_bytes_);
    unclaimed_bytes_ = 0;
}

std::unique_ptr<DosOutputFile> OutputFiles::open(std::unique_ptr<DriveFile> file,
                                                 OutputFileSettings settings) {
    return std::unique_ptr<DosOutputFile>(
        new DosOutputFile(*this, std::move(file), std::move(settings)));
}

void OutputFiles::drain_all() {
    for (DosOutputFile* file : open_) {
        if (file->is_open() && !file->failed() && !file->pending_.empty()) file->drain();
    }
}

bool OutputFiles::writing_on(int drive) const {
    return std::any_of(open_.begin(), open_.end(), [drive](const DosOutputFile* file) {
        return file->is_open() && file->settings_.drive == drive;
    });
}

std::uint64_t OutputFiles::clusters_on(int drive) const {
    std::uint64_t clusters = 0;
    for (const DosOutputFile* file : open_) {
        if (file->is_open() && file->settings_.drive == drive)
            clusters += clusters_for(file->size_bytes_);
    }
    return clusters;
}

DosOutputFile::DosOutputFile(OutputFiles& owner, std::unique_ptr<DriveFile> file,
                             OutputFileSettings settings)
    : owner_(owner), file_(std::move(file)), settings_(std::move(settings)) {
    owner_.open_.push_back(this);
    pending_.swap(owner_.spare_buffer_);
    claim(kFileAllowanceBytes);
}

DosOutputFile::~DosOutputFile() {
    // A file never closed is given up: in atomic mode the old file stays.
    if (is_open()) discard();
    claim_given_bytes();
    std::erase(owner_.open_, this);
    // The buffer's room goes to the next file its owner opens.
    pending_.clear();
    if (pending_.capacity() > owner_.spare_buffer_.capacity()) owner_.spare_buffer_.swap(pending_);
}

DosStatus DosOutputFile::fail(DosStatus status) {
    failure_ = status;
    return status;
}

void DosOutputFile::discard() {
    owner_.on_change_();
    // A file written in place keeps what it was given, as a partly written
    // file on a real disk does.
    file_->abandon(pending_);
    pending_.clear();
}

DosStatus DosOutputFile::write_raw(std::string_view bytes) {
    if (settings_.capacity_clusters &&
        settings_.other_used_clusters + clusters_for(size_bytes_ + bytes.size()) >
            *settings_.capacity_clusters) {
        // What was accepted before stays in the file, as on a full disk.
        drain();
        return fail(DosStatus::kDiskFull);
    }
    pending_.append(bytes);
    size_bytes_ += bytes.size();
    unclaimed_bytes_ += bytes.size();
    constexpr std::uint64_t kClaimStepBytes = 64 * 1024;
    if (unclaimed_bytes_ >= kClaimStepBytes) claim_given_bytes();
    constexpr std::size_t kPendingLimitBytes = 64 * 1024;
    if (pending_.size() >= kPendingLimitBytes) return drain();
    return DosStatus::kOk;
}

DosStatus DosOutputFile::drain() {
    std::size_t written = 0;
    const DosStatus status = file_->write(pending_, written);
    pending_.erase(0, written);
    if (status != DosStatus::kOk) return fail(status);
    return DosStatus::kOk;
}

DosStatus DosOutputFile::write(std::string_view bytes) {
    if (!is_open()) return DosStatus::kIoError;
    if (failed()) return failure_;
    if (owner_.faults_.fault_now()) return fail(DosStatus::kIoError);
    return write_raw(bytes);
}

DosStatus DosOutputFile::write_line(std::string_view text) {
    std::string line(text);
    line += "\r\n";
    return write(line);
}

DosStatus DosOutputFile::flush() {
    if (!is_open()) return DosStatus::kIoError;
    if (failed()) return failure_;
    if (owner_.faults_.fault_now()) return fail(DosStatus::kIoError);
    if (const DosStatus status = drain(); status != DosStatus::kOk) return status;
    if (file_->sync() != DosStatus::kOk) return fail(DosStatus::kIoError);
    return DosStatus::kOk;
}

DosStatus DosOutputFile::close(bool add_eof_mark) {
    owner_.on_change_();
    if (!is_open()) return failed() ? failure_ : DosStatus::kOk;
    if (failed()) {
        discard();
        return failure_;
    }
    if (owner_.faults_.fault_now()) {
        fail(DosStatus::kIoError);
        discard();
        return failure_;
    }
    if (add_eof_mark) {
        if (const DosStatus status = write_raw("\x1A"); status != DosStatus::kOk) {
            discard();
            return status;
        }
    }
    if (const DosStatus status = drain(); status != DosStatus::kOk) {
        discard();
        return status;
    }
    if (file_->finish(settings_.sync_on_close) != DosStatus::kOk) {
        fail(DosStatus::kIoError);
        discard();
        return failure_;
    }
    if (!defer_commit_) {
        if (const DosStatus status = file_->commit(); status != DosStatus::kOk) {
            fail(status);
            discard();
            return failure_;
        }
        if (!settings_.dos_name.empty()) {
            owner_.changes_.note(
                {DiskChange::Kind::kWritten, file_->path(), settings_.dos_name, {}, {}});
        }
    }
    return DosStatus::kOk;
}

}  // namespace zrk
