#include "dos/free_space.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dos/change_record.h"
#include "dos/fault_plan.h"

namespace zrk {
namespace {

// A disk whose free space the test sets, counting how often it is measured.
class MeasuredDisk final : public DosDrive {
public:
    explicit MeasuredDisk(std::uint64_t free_bytes) : free_bytes_(free_bytes) {}

    const DriveConfig& settings() const override { return settings_; }
    bool ready() const override { return true; }
    DosStatus find_dir(const std::vector<std::string>&, std::string&) const override {
        return DosStatus::kPathNotFound;
    }
    bool find_entry(const std::string&, const std::string&, DriveEntry&) const override {
        return false;
    }
    std::vector<DirEntry> find_all(const std::string&, std::string_view) const override {
        return {};
    }
    bool find_first(const std::string&, std::string_view) const override { return false; }
    std::string path_in(const std::string& dir, const std::string& name) const override {
        return dir + "/" + name;
    }
    bool occupied(const std::string&) const override { return false; }
    DosStatus read(const std::string&, std::uint64_t, bool,
                   std::vector<std::uint8_t>&) const override {
        return DosStatus::kFileNotFound;
    }
    DosStatus create(const std::string&, bool, std::unique_ptr<DriveFile>&,
                     const std::string&) override {
        return DosStatus::kIoError;
    }
    DosStatus create_replacement(const std::string&, std::unique_ptr<DriveFile>&) override {
        return DosStatus::kIoError;
    }
    bool writable(const std::string&) const override { return true; }
    DosStatus rename(const std::string&, const std::string&) override { return DosStatus::kOk; }
    DosStatus replace(const std::string&, const std::string&) override { return DosStatus::kOk; }
    DosStatus remove(const std::string&) override { return DosStatus::kOk; }
    std::uint64_t used_clusters() const override {
        ++measures;
        return used_clusters_;
    }
    DosStatus free_bytes(std::uint64_t& out) const override {
        ++measures;
        out = free_bytes_;
        return DosStatus::kOk;
    }

    void set_free_bytes(std::uint64_t bytes) { free_bytes_ = bytes; }
    void set_capacity(std::uint64_t bytes, std::uint64_t used) {
        settings_.capacity_bytes = bytes;
        used_clusters_ = used;
    }
    mutable int measures = 0;

private:
    DriveConfig settings_{"/disk", false, std::nullopt};
    std::uint64_t free_bytes_;
    std::uint64_t used_clusters_ = 0;
};

// A file that takes every byte and keeps none.
class SinkFile final : public DriveFile {
public:
    bool is_open() const override { return open_; }
    bool is_replacement() const override { return false; }
    const std::string& path() const override { return path_; }
    DosStatus write(std::string_view bytes, std::size_t& written) override {
        written = bytes.size();
        return DosStatus::kOk;
    }
    DosStatus sync() override { return DosStatus::kOk; }
    DosStatus finish(bool) override {
        open_ = false;
        return DosStatus::kOk;
    }
    DosStatus commit() override { return DosStatus::kOk; }
    void abandon(std::string_view) override { open_ = false; }
    std::string release_replacement() override { return {}; }

private:
    bool open_ = true;
    std::string path_ = "/disk/OUT.MDC";
};

// The converter writes to the current drive, the folder of its outputs.
constexpr int kDrive = kCurrentDrive;
constexpr std::uint64_t kMiB = 1024 * 1024;

// One output file after another on the disk, as the batch converter writes
// them, with the free space checked before each of its parts. Returns what
// the last check gave.
class FreeSpaceTest : public ::testing::Test {
protected:
    std::uint64_t write_files(int files, std::size_t part_bytes, int parts) {
        std::uint64_t clusters = 0;
        for (int f = 0; f < files; ++f) {
            space.output_opened_or_closed();
            auto file = outputs.open(std::make_unique<SinkFile>(), OutputFileSettings{});
            for (int p = 0; p < parts; ++p) {
                EXPECT_EQ(space.free_clusters(disk, kDrive, outputs, clusters), DosStatus::kOk);
                EXPECT_EQ(file->write(std::string(part_bytes, 'x')), DosStatus::kOk);
            }
            EXPECT_EQ(file->close(false), DosStatus::kOk);
        }
        return clusters;
    }

    MeasuredDisk disk{1024 * kMiB};
    FreeSpace space;
    FaultPlan faults;
    ChangeRecord changes;
    OutputFiles outputs{faults, changes, [this] { space.output_opened_or_closed(); }};
};

TEST_F(FreeSpaceTest, AHostDiskFarFromFullIsMeasuredOnceForAllTheFilesWritten) {
    const std::uint64_t last = write_files(50, 4096, 10);
    EXPECT_EQ(disk.measures, 1);
    // What the files were given, and their allowance, is taken off what
    // was free.
    EXPECT_LT(last, (1024 * kMiB - 49 * 10 * 4096) / kClusterBytes);
    EXPECT_GT(last, (1024 * kMiB - 50 * 11 * 4096 - 50 * 8192) / kClusterBytes);

    // A change the count does not follow (a delete, a rename, a file of
    // another program's kind) makes the next check measure again.
    space.changed();
    write_files(1, 10, 1);
    EXPECT_EQ(disk.measures, 2);
}

TEST_F(FreeSpaceTest, ANearlyFullHostDiskIsMeasuredAtEveryCheck) {
    // Within the margin every check asks the disk, so a disk that fills up
    // is seen at the first check after, exactly as it stands.
    disk.set_free_bytes(4 * kMiB);
    write_files(3, 1000, 4);
    EXPECT_EQ(disk.measures, 12);
    disk.set_free_bytes(0);
    EXPECT_EQ(write_files(1, 1000, 1), 0u);
}

TEST_F(FreeSpaceTest, ADriveWithACapacityIsMeasuredAfreshForEachFile) {
    // The files closed are no longer counted among the open ones, so only
    // a count of the drive's files gives what they take.
    disk.set_capacity(1024 * kMiB, 0);
    write_files(3, 1000, 4);
    EXPECT_EQ(disk.measures, 3);
}

}  // namespace
}  // namespace zrk
