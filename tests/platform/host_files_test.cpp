/*
 * Runs write_file_atomic_with twice on one path, first with a callback that fails and then with
 * one that succeeds. The callback writes to the descriptor it is given, and its return value
 * decides whether the new content takes the place of the old.
 */
#include "platform/host_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "support/test_support.h"

namespace zrk::host {
namespace {

TEST(HostFiles, AStreamedReplacementKeepsTheOldFileUntilItIsCompleteAndLeavesNothingWhenItFails) {
    test::TempDir dir;
    const std::string path = dir.file("OUT.wav");
    test::write_text(path, "old");
    std::string error;
    EXPECT_FALSE(write_file_atomic_with(
        path,
        [](int fd, std::string& fill_error) {
            EXPECT_EQ(::write(fd, "half", 4), 4);
            fill_error = "the source ran dry";
            return false;
        },
        error));
    EXPECT_EQ(error, "the source ran dry");
    EXPECT_EQ(test::read_text(path), "old");
    // The one entry is OUT.wav itself; a temporary file left behind would make it two.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);

    ASSERT_TRUE(write_file_atomic_with(
        path, [](int fd, std::string&) { return ::write(fd, "new file", 8) == 8; }, error))
        << error;
    EXPECT_EQ(test::read_text(path), "new file");
    // A file made by mkstemp starts as 0600, a mode that would keep other users from reading the
    // output.
    EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
              std::filesystem::perms(0644));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

}  // namespace
}  // namespace zrk::host
