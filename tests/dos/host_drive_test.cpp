// A host directory used as a DOS drive through the drive interface alone,
// with no DOS call layer above it: directories and entries by DOS name, and
// the life of a file written in place or through a hidden replacement.
#include "dos/host_drive.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace zrk {
namespace {

using test::read_text;
using test::TempDir;
using test::write_text;

std::set<std::string> host_names(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.insert(entry.path().filename().string());
    return names;
}

DosStatus write_all(DriveFile& file, std::string_view bytes) {
    std::size_t written = 0;
    return file.write(bytes, written);
}

TEST(HostDrive, DirectoriesAndEntriesByDosName) {
    const TempDir tmp;
    std::filesystem::create_directory(tmp.file("Data"));
    write_text(tmp.file("Data/my song.zrk"), "long");
    write_text(tmp.file("Data/B.ZRK"), "short");
    const std::unique_ptr<DosDrive> drive =
        std::make_unique<HostDrive>(DriveConfig{tmp.path(), false, std::nullopt});
    ASSERT_TRUE(drive->ready());

    std::string dir;
    EXPECT_EQ(drive->find_dir({"NONE"}, dir), DosStatus::kPathNotFound);
    ASSERT_EQ(drive->find_dir({"DATA"}, dir), DosStatus::kOk);
    DriveEntry entry;
    ASSERT_TRUE(drive->find_entry(dir, "MYSONG~1.ZRK", entry));
    EXPECT_EQ(entry.host_name, "my song.zrk");
    EXPECT_EQ(entry.size_bytes, 4u);
    EXPECT_FALSE(entry.is_dir);
    EXPECT_FALSE(drive->find_entry(dir, "MY SONG.ZRK", entry));

    // A subdirectory holds "." and "..", the root does not.
    std::vector<std::string> names;
    for (const DirEntry& listed : drive->find_all(dir, "*.*")) names.push_back(listed.name);
    EXPECT_EQ(names, (std::vector<std::string>{".", "..", "B.ZRK", "MYSONG~1.ZRK"}));
    EXPECT_TRUE(drive->find_first(dir, "*.ZRK"));
    EXPECT_FALSE(drive->find_first(tmp.path(), "*.ZRK"));
    EXPECT_TRUE(drive->find_first(tmp.path(), "DATA"));

    std::vector<std::uint8_t> bytes;
    EXPECT_EQ(drive->read(entry.path, 3, false, bytes), DosStatus::kTooLarge);
    ASSERT_EQ(drive->read(entry.path, 3, true, bytes), DosStatus::kOk);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "lon");
}

TEST(HostDrive, AReplacementTakesItsTargetsPlaceOnlyWhenCommitted) {
    const TempDir tmp;
    const std::string target = tmp.file("SONG.ZRK");
    write_text(target, "old");
    ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
    HostDrive drive(DriveConfig{tmp.path(), false, std::nullopt});

    // Given up before it was committed: the old file stays, nothing else.
    std::unique_ptr<DriveFile> file;
    ASSERT_EQ(drive.create_replacement(target, file), DosStatus::kOk);
    ASSERT_EQ(write_all(*file, "new"), DosStatus::kOk);
    ASSERT_EQ(file->finish(true), DosStatus::kOk);
    EXPECT_EQ(host_names(tmp.path()).size(), 2u);  // the target and its replacement
    EXPECT_EQ(drive.find_all(tmp.path(), "*.*").size(), 1u);
    file->abandon("");
    EXPECT_EQ(read_text(target), "old");
    EXPECT_EQ(host_names(tmp.path()), std::set<std::string>{"SONG.ZRK"});

    // Committed: the new bytes, with the old file's permissions, in one step.
    ASSERT_EQ(drive.create_replacement(target, file), DosStatus::kOk);
    ASSERT_EQ(write_all(*file, "new"), DosStatus::kOk);
    ASSERT_EQ(file->finish(true), DosStatus::kOk);
    EXPECT_EQ(read_text(target), "old");
    ASSERT_EQ(file->commit(), DosStatus::kOk);
    EXPECT_EQ(read_text(target), "new");
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777u, 0600u);
    EXPECT_EQ(host_names(tmp.path()), std::set<std::string>{"SONG.ZRK"});

    // A file written in place and given up keeps what it was handed.
    const std::string partial = tmp.file("PART.TXT");
    ASSERT_EQ(drive.create(partial, false, file), DosStatus::kOk);
    EXPECT_EQ(drive.create(partial, false, file), DosStatus::kFileExists);
    ASSERT_EQ(drive.create(partial, true, file), DosStatus::kOk);
    ASSERT_EQ(write_all(*file, "half"), DosStatus::kOk);
    file->abandon(" and the rest");
    EXPECT_EQ(read_text(partial), "half and the rest");

    // Renames never replace; a replace does.
    EXPECT_EQ(drive.rename(partial, target), DosStatus::kFileExists);
    ASSERT_EQ(drive.replace(partial, target), DosStatus::kOk);
    EXPECT_EQ(read_text(target), "half and the rest");
    EXPECT_FALSE(drive.occupied(partial));
}

}  // namespace
}  // namespace zrk
