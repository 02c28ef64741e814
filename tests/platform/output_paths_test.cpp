/*
 * Covers how output paths are derived from input paths: replacing an extension, splitting a path
 * into folder and name, and planning one output for each input. plan_outputs returns 0 and fills
 * the list, or returns another status with a message, and the tests check both ways against a
 * temporary folder.
 */
#include "platform/output_paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "support/test_support.h"

namespace zrk::host {
namespace {

TEST(OutputPaths, ExtensionsAreReplacedInTheLastPartOnly) {
    EXPECT_EQ(with_extension("a/SONG.ZRK", ".MDC"), "a/SONG.MDC");
    EXPECT_EQ(with_extension("a.dir/SONG", ".MDC"), "a.dir/SONG.MDC");
    EXPECT_EQ(with_extension("x.tar.zrk", ".wav"), "x.tar.wav");
    EXPECT_EQ(with_extension(".hidden", ".png"), ".hidden.png");
}

TEST(OutputPaths, PathsSplitAsTheFileSystemLibrarySplitsThem) {
    // The standard library supplies the expected values. A trailing slash leaves an empty name: a/
    // splits into the folder a and nothing.
    for (const char* path : {"a//b", "a/b", "/x", "x", "a/", "a/.", "a/..", "//x", "a///", "./b",
                             "", "/", "a/b/c.MDC", "../x"}) {
        const std::filesystem::path p(path);
        const PathParts parts = split_path(path);
        EXPECT_EQ(parts.folder, p.parent_path().string()) << path;
        EXPECT_EQ(parts.name, p.filename().string()) << path;
    }
}

TEST(OutputPaths, PlansBesideIntoAFolderOrOneFile) {
    test::TempDir dir;
    const std::string a = dir.path() + "/A.ZRK";
    const std::string b = dir.path() + "/sub/B.ZRK";
    ::mkdir((dir.path() + "/sub").c_str(), 0755);
    ::mkdir((dir.path() + "/out").c_str(), 0755);
    std::vector<std::string> outputs;
    std::string error;
    // Neither input exists on disk, so planning beside them must work from the paths alone.
    ASSERT_EQ(plan_outputs({a, b}, "", ".MDC", outputs, error), 0) << error;
    EXPECT_EQ(outputs,
              (std::vector<std::string>{dir.path() + "/A.MDC", dir.path() + "/sub/B.MDC"}));
    // An existing folder, with or without the slash.
    for (const std::string& out : {dir.path() + "/out", dir.path() + "/out/"}) {
        // Both inputs lose their own folder here, so B.ZRK from sub lands next to A.
        ASSERT_EQ(plan_outputs({a, b}, out, ".wav", outputs, error), 0) << error;
        EXPECT_EQ(outputs[0], dir.path() + "/out/A.wav");
        EXPECT_EQ(outputs[1], dir.path() + "/out/B.wav");
    }
    ASSERT_EQ(plan_outputs({a}, dir.path() + "/new.txt", ".MDC", outputs, error), 0) << error;
    // A single input takes a new path as the file name itself: it stays new.txt and does not get
    // .MDC.
    EXPECT_EQ(outputs, std::vector<std::string>{dir.path() + "/new.txt"});
}

TEST(OutputPaths, RefusesPlansThatCannotHoldBeforeAnythingIsWritten) {
    test::TempDir dir;
    const std::string a = dir.path() + "/A.ZRK";
    const std::string b = dir.path() + "/B.ZRK";
    const std::string other_a = dir.path() + "/sub/A.ZRK";
    ::mkdir((dir.path() + "/sub").c_str(), 0755);
    test::write_bytes(a, {1});
    struct Case {
        std::vector<std::string> inputs;
        std::string output;
        int status;
        std::string says;
    };
    // Status 64 goes with several inputs that would share one output, 1 with a single input whose
    // target folder is missing or whose target is the input.
    const std::vector<Case> cases = {
        {{a, b}, dir.path() + "/newfile.txt", 64, "must name a folder"},
        {{a}, dir.path() + "/missing/", 1, "No such file"},
        {{a}, a, 1, "would replace the input"},
        {{a}, dir.path() + "/./A.ZRK", 1, "would replace the input"},
        {{a, other_a}, dir.path() + "/", 64, "would both write"},
        {{a, a}, "", 64, "would both write"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> outputs;
        std::string error;
        EXPECT_EQ(plan_outputs(c.inputs, c.output, ".MDC", outputs, error), c.status) << c.output;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.output << ": " << error;
    }
    EXPECT_FALSE(::access((dir.path() + "/newfile.txt").c_str(), F_OK) == 0);
}

}  // namespace
}  // namespace zrk::host
