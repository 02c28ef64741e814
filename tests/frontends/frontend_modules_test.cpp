// The window and terminal frontends are modules beside zrkfile: a copy of
// zrkfile without them still runs headless, and asking it for a frontend
// whose module is missing names the missing file and ends with the status
// of a frontend that cannot be opened.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/test_support.h"

namespace zrk {
namespace {

constexpr int kCannotOpenFrontendStatus = 2;
constexpr int kScriptEndedStatus = 3;

TEST(FrontendModulesTest, ACopyWithoutModulesRunsHeadlessAndNamesWhatIsMissing) {
    test::TempDir bin;
    const std::string zrkfile = bin.file("zrkfile");
    std::filesystem::copy_file(ZRKFILE_BIN, zrkfile);

    struct Case {
        const char* frontend;
        const char* module;
        const char* library;
    };
    for (const Case& c : {Case{"terminal", "zrkfile-terminal.so", "ncursesw"},
                          Case{"window", "zrkfile-window.so", "SDL2"}}) {
        SCOPED_TRACE(c.frontend);
        test::TempDir dir;
        test::setup_work_dir(dir.path());
        test::hand_over_without_starting(dir.path());
        const test::RunResult run =
            test::run_program({zrkfile, "--frontend", c.frontend}, dir.path(), {{"DISPLAY", ":0"}});
        EXPECT_EQ(run.status, kCannotOpenFrontendStatus) << run.err;
        EXPECT_NE(run.err.find(std::string("this build has no ") + c.frontend + " frontend (" +
                               bin.file(c.module) + " is missing; " + c.library +
                               " was not found when it was built)"),
                  std::string::npos)
            << run.err;
    }

    // The dialog comes up headless; the script ends while it waits.
    test::TempDir dir;
    test::setup_work_dir(dir.path());
    test::hand_over_without_starting(dir.path());
    test::write_text(dir.file("wait.txt"), "wait FILE NAME\n");
    const test::RunResult run = test::run_program({zrkfile, "--script", "wait.txt"}, dir.path());
    EXPECT_EQ(run.status, kScriptEndedStatus) << run.err;
}

}  // namespace
}  // namespace zrk
