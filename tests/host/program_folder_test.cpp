// The folder of the running program is where the programs and modules of a
// build find each other, from whatever directory they were started in.
#include "host/program_folder.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "support/test_support.h"

namespace zrk {
namespace {

namespace fs = std::filesystem;

TEST(ProgramFolder, NamesTheRunningProgramsFolderFromAnyCurrentDirectory) {
    const fs::path started_in = fs::current_path();
    const test::TempDir elsewhere;
    fs::current_path(elsewhere.path());
    const auto self = host::running_program_path();
    const auto sibling = host::path_beside_program("zrk-sibling");
    const auto self_again =
        self ? host::path_beside_program(fs::path(*self).filename().string()) : std::nullopt;
    fs::current_path(started_in);

    ASSERT_TRUE(self && sibling && self_again);
    EXPECT_TRUE(fs::path(*self).is_absolute());
    EXPECT_TRUE(fs::equivalent(*self, "/proc/self/exe"));
    EXPECT_EQ(*self_again, *self);
    EXPECT_EQ(fs::path(*sibling), fs::path(*self).parent_path() / "zrk-sibling");
}

}  // namespace
}  // namespace zrk
