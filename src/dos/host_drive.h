// The drive of a host directory: DOS names matched case-insensitively against
// the host entries (long and clashing host names seen through their short
// names), every path confined to the drive's directory, and files written in
// place or through a hidden replacement beside their target.
#pragma once

#include <memory>
#include <string>

#include "dos/dos_drive.h"

namespace zrk {

class HostDrive final : public DosDrive {
public:
    explicit HostDrive(DriveConfig settings) : settings_(std::move(settings)) {}

    const DriveConfig& settings() const override { return settings_; }
    bool ready() const override;

    DosStatus find_dir(const std::vector<std::string>& dirs, std::string& dir) const override;
    bool find_entry(const std::string& dir, const std::string& dos_name,
                    DriveEntry& out) const override;
    std::vector<DirEntry> find_all(const std::string& dir, std::string_view pattern) const override;
    bool find_first(const std::string& dir, std::string_view pattern) const override;
    std::string path_in(const std::string& dir, const std::string& host_name) const override;
    bool occupied(const std::string& path) const override;

    DosStatus read(const std::string& path, std::uint64_t max_bytes, bool prefix_only,
                   std::vector<std::uint8_t>& out) const override;
    DosStatus create(const std::string& path, bool existing, std::unique_ptr<DriveFile>& out,
                     const std::string& mode_from = {}) override;
    DosStatus create_replacement(const std::string& target,
                                 std::unique_ptr<DriveFile>& out) override;
    bool writable(const std::string& path) const override;
    DosStatus rename(const std::string& from, const std::string& to) override;
    DosStatus replace(const std::string& from, const std::string& to) override;
    DosStatus remove(const std::string& path) override;

    std::uint64_t used_clusters() const override;
    DosStatus free_bytes(std::uint64_t& out) const override;

    // The DOS names of the host directories looked at lately are kept, and
    // checked against each directory's modification time before they are
    // used; after a change of the program's own they are read again.
    static void forget_names();

private:
    DriveConfig settings_;
};

// A file to write on a descriptor its caller opened and keeps: the caller
// closes it, pushes it to the disk and puts it into place; the file only
// writes. A write that fails leaves the system's errno in `*write_errno`
// (when given), so that the caller can say why.
std::unique_ptr<DriveFile> file_on_descriptor(int fd, std::string path, int* write_errno = nullptr);

}  // namespace zrk
