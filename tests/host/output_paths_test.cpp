/*
 * Checks how output paths are worked out from input paths: the helpers that change an extension
 * and split a path, then plan_outputs, which makes one output per input or refuses the whole plan.
 * A plan gives 0, or a nonzero status with the reason in the error text. Refusals depend on the
 * names alone, as when two inputs share an output, or on what is on disk, as when an output is
 * already an input under another name, so the tests set up folders and links first.
 */
#include "host/output_paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "support/test_support.h"

namespace zrk::host {
namespace {

// Only the last dot of the last part counts: x.tar.zrk keeps .tar, the dot in a.dir is left alone,
// and the leading dot of .hidden starts a name, so the extension is added after it.
TEST(OutputPaths, ExtensionsAreReplacedInTheLastPartOnly) {
    EXPECT_EQ(with_extension("a/SONG.ZRK", ".MDC"), "a/SONG.MDC");
    EXPECT_EQ(with_extension("a.dir/SONG", ".MDC"), "a.dir/SONG.MDC");
    EXPECT_EQ(with_extension("x.tar.zrk", ".wav"), "x.tar.wav");
    EXPECT_EQ(with_extension(".hidden", ".png"), ".hidden.png");
}

// The odd forms matter most: for "a/" the library gives the folder "a" and an empty name, and for
// "a//b" the folder is "a" without the doubled slash.
TEST(OutputPaths, PathsSplitAsTheFileSystemLibrarySplitsThem) {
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
    // With no output named, each result goes beside its own input. Neither input exists on disk,
    // so a plan can be made from the names alone.
    ASSERT_EQ(plan_outputs({a, b}, "", ".MDC", outputs, error), 0) << error;
    EXPECT_EQ(outputs,
              (std::vector<std::string>{dir.path() + "/A.MDC", dir.path() + "/sub/B.MDC"}));
    // An existing folder, with or without the slash.
    for (const std::string& out : {dir.path() + "/out", dir.path() + "/out/"}) {
        ASSERT_EQ(plan_outputs({a, b}, out, ".wav", outputs, error), 0) << error;
        EXPECT_EQ(outputs[0], dir.path() + "/out/A.wav");
        EXPECT_EQ(outputs[1], dir.path() + "/out/B.wav");
    }
    // A path that is no existing folder is taken as the output file itself, and its own extension
    // stays: new.txt does not become new.MDC.
    ASSERT_EQ(plan_outputs({a}, dir.path() + "/new.txt", ".MDC", outputs, error), 0) << error;
    EXPECT_EQ(outputs, std::vector<std::string>{dir.path() + "/new.txt"});
}

TEST(OutputPaths, RefusesPlansThatCannotHoldBeforeAnythingIsWritten) {
    test::TempDir dir;
    const std::string a = dir.path() + "/A.ZRK";
    const std::string b = dir.path() + "/B.ZRK";
    const std::string other_a = dir.path() + "/sub/A.ZRK";
    ::mkdir((dir.path() + "/sub").c_str(), 0755);
    // The input has to exist for the third and fourth cases, where the output is that same file,
    // once spelled with "/./".
    test::write_bytes(a, {1});
    struct Case {
        std::vector<std::string> inputs;
        std::string output;
        int status;
        std::string says;
    };
    // Status 64 goes with requests that contradict themselves, 1 with what is found on disk. In
    // the last two cases both inputs come to the same A.MDC, first from different folders into
    // one, then by naming one input twice.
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

// A plan of many files looks at them on several threads: it must find the
// same links and refuse the same first output as a plan that looks at them
// one by one.
TEST(OutputPaths, ALargePlanFindsLinksAndTheFirstOutputThatIsAnInput) {
    test::TempDir dir;
    ::mkdir((dir.path() + "/in").c_str(), 0755);
    ::mkdir((dir.path() + "/out").c_str(), 0755);
    std::vector<std::string> inputs;
    // The names run from S1000 to S1299, so the number in a name is its index in the plan plus
    // 1000.
    for (int i = 0; i < 300; ++i) {
        inputs.push_back(dir.path() + "/in/S" + std::to_string(1000 + i) + ".ZRK");
        test::write_bytes(inputs.back(), {1});
    }
    const std::string linked = dir.path() + "/in/S1299.ZRK";
    ::unlink(linked.c_str());
    ASSERT_EQ(::symlink((dir.path() + "/in/S1000.ZRK").c_str(), linked.c_str()), 0);
    // A symbolic link stands for the file it leads to: another name for
    // S1000 goes into the plan at the end.
    std::vector<std::string> outputs;
    // Filled with one entry per input, 1 where the input is a symbolic link; here that is index
    // 299 alone.
    std::vector<char> links;
    std::string error;
    ASSERT_EQ(plan_outputs(inputs, dir.path() + "/out/", ".MDC", outputs, error, &links), 0)
        << error;
    ASSERT_EQ(links.size(), inputs.size());
    EXPECT_EQ(std::count(links.begin(), links.end(), 1), 1);
    EXPECT_EQ(links[299], 1);
    EXPECT_EQ(outputs[123], dir.path() + "/out/S1123.MDC");
    // Outputs that are inputs under other names: the first in the plan's
    // order is the one refused.
    for (const int i : {250, 180}) {
        const std::string n = std::to_string(1000 + i);
        // A hard link gives the output path the same file as the input, which comparing the path
        // texts would not show.
        ASSERT_EQ(::link((dir.path() + "/in/S" + n + ".ZRK").c_str(),
                         (dir.path() + "/out/S" + n + ".MDC").c_str()),
                  0);
    }
    // The link for 250 was made before the one for 180, yet S1180 must be named, since index 180
    // comes first in the plan. Threads finishing in another order must not change that.
    EXPECT_EQ(plan_outputs(inputs, dir.path() + "/out/", ".MDC", outputs, error), 1);
    EXPECT_EQ(error, dir.path() + "/out/S1180.MDC would replace the input " + dir.path() +
                         "/in/S1180.ZRK");
}

}  // namespace
}  // namespace zrk::host
