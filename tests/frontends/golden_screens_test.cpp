// The main dialogs as whole screens: every cell's character and attribute of
// the 25 x 80 text screen, as the headless dump writes them, against golden
// files in tests/data/screens. A stray write anywhere on the screen shows here,
// where a test of a window of cells would miss it.
//
// ZRK_UPDATE_GOLDEN=1 writes the golden files from this run instead; look at
// every changed one before committing it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace zrk {
namespace {

using test::TempDir;

struct Scene {
    const char* command;  // what the editor stand-in hands over
    const char* script;   // ends with the dumps to compare
    std::vector<const char*> dumps;
};

// The data drive B: holds three scores with fixed sizes and dates, and has a
// fixed capacity, so that a listing is the same on every host.
void add_scores(const TempDir& dir) {
    std::filesystem::create_directory(dir.file("data"));
    const std::time_t when = test::utc_noon(1991, 3, 14);
    test::write_host(dir.file("data/SONG.ZRK"), 1329, when);
    test::write_host(dir.file("data/MARCH.ZRK"), 20480, when + 86400);
    test::write_host(dir.file("data/WALTZ.ZRK"), 7, when + 2 * 86400);
}

bool update_golden() {
    const char* v = std::getenv("ZRK_UPDATE_GOLDEN");
    return v != nullptr && std::string(v) == "1";
}

void compare_with_golden(const TempDir& dir, const std::string& name) {
    for (const char* kind : {".txt", ".attr"}) {
        ASSERT_TRUE(test::file_exists(dir.file(name + kind))) << name << kind << " was not dumped";
        const std::string got = test::read_text(dir.file(name + kind));
        const std::string golden = std::string(ZRK_TEST_DATA_DIR) + "/screens/" + name + kind;
        if (update_golden()) {
            test::write_text(golden, got);
            continue;
        }
        const std::string want = test::read_text(test::fixture("screens/" + name + kind));
        EXPECT_EQ(got, want) << name << kind << " differs from its golden screen";
    }
}

TEST(GoldenScreens, TheMainDialogsMatchTheirWholeScreens) {
    const std::vector<Scene> scenes = {
        // SAVE with a name typed, then the overwrite question for a file that is there.
        {"save",
         "wait FILE NAME\ndump save_dialog\nkey RIGHT RIGHT\ntype SONG\nclick 362 247\n"
         "wait Overwrite?\ndump save_overwrite\n",
         {"save_dialog", "save_overwrite"}},
        // MAKE as it opens.
        {"make", "wait FILE NAME\ndump make_dialog\n", {"make_dialog"}},
        // LOAD as it opens, then the directory listing of the data drive.
        {"load",
         "wait FILE NAME\ndump load_dialog\nclick 218 247\nwait WALTZ\ndump load_browser\n",
         {"load_dialog", "load_browser"}},
        // LOAD of a name that is not there: the error report.
        {"load",
         "wait FILE NAME\nkey DEL DEL DEL DEL DEL DEL DEL\ntype NOSUCH\nclick 362 247\n"
         "wait File not found.\ndump load_not_found\n",
         {"load_not_found"}},
    };
    for (const Scene& scene : scenes) {
        TempDir dir;
        test::setup_work_dir(dir.path());
        add_scores(dir);
        test::write_text(dir.file("script.txt"), scene.script);
        const std::map<std::string, std::string> env{{"ZRK_DRIVE_A", dir.path()},
                                                     {"ZRK_DRIVE_B", dir.file("data")},
                                                     {"ZRK_DRIVE_B_CAPACITY", "1250000"}};
        const auto r = test::run_program(
            {ZRK_EDITOR_BIN, scene.command, "--score", test::fixture("TWINKLE.ZRK"), "--drive",
             "B:", "--", "--script", "script.txt", "--dump-dir", dir.path()},
            dir.path(), env);
        // Each script ends while the dialog still waits, every wait having come true.
        ASSERT_EQ(r.status, 3) << scene.command << ": " << r.err;
        ASSERT_EQ(r.err.find("never"), std::string::npos) << scene.command << ": " << r.err;
        for (const char* dump : scene.dumps) compare_with_golden(dir, dump);
    }
}

}  // namespace
}  // namespace zrk
