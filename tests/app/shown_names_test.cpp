// File names reach a person shown, never obeyed: a name that holds what a
// terminal acts on (here the sequence that sets its title) or bytes that are
// no text is printed with escapes by every command, in info's text, play's
// progress line and every "zrkfile: NAME: reason" message, and kept apart
// from every other name in info's JSON.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace zrk {
namespace {

using test::run_program;
using test::TempDir;

const std::string kTitleName = "\x1b]0;pwned\x07 \xff";
const std::string kTitleShown = "\\x1b]0;pwned\\x07 \\xff";

// Whether text holds a byte a terminal acts on, other than the line ends
// and the progress line's own return and clear-to-end.
bool holds_control(std::string text) {
    for (const char* own : {"\r", "\x1b[K"}) {
        for (auto at = text.find(own); at != std::string::npos; at = text.find(own))
            text.erase(at, std::string(own).size());
    }
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && c != '\n') || byte == 0x7f) return true;
    }
    return false;
}

TEST(ShownNames, EveryCommandShowsAHostileNameEscaped) {
    TempDir dir;
    const std::string score = dir.file(kTitleName + ".ZRK");
    std::filesystem::copy_file(test::fixture("TWINKLE.ZRK"), score);

    // info's text and play's progress line name a file that is there.
    const auto info = run_program({ZRKFILE_BIN, "info", score}, dir.path());
    ASSERT_EQ(info.status, 0) << info.err;
    EXPECT_FALSE(holds_control(info.out)) << info.out;
    EXPECT_NE(info.out.find(kTitleShown + ".ZRK (score)"), std::string::npos) << info.out;
    const auto play = run_program({ZRKFILE_BIN, "play", score, "--bars", "1"}, dir.path(),
                                  {{"SDL_AUDIODRIVER", "disk"},
                                   {"SDL_DISKAUDIOFILE", dir.file("played.raw")},
                                   {"SDL_DISKAUDIODELAY", "0"}});
    ASSERT_EQ(play.status, 0) << play.err;
    EXPECT_FALSE(holds_control(play.err)) << play.err;
    EXPECT_NE(play.err.find(kTitleShown + ".ZRK  bar 1/"), std::string::npos) << play.err;

    // Every command's message about a file that is not there.
    const std::string missing = dir.file(kTitleName + ".MISSING");
    const std::vector<std::vector<std::string>> commands = {
        {"info", missing},
        {"play", missing},
        {"render", missing},
        {"export", missing},
        {"convert", missing},
        {"import", missing},
        {"render", score, "-o", dir.file(kTitleName + ".txt")},
    };
    for (const auto& args : commands) {
        SCOPED_TRACE(args[0]);
        std::vector<std::string> argv{ZRKFILE_BIN};
        argv.insert(argv.end(), args.begin(), args.end());
        const auto r = run_program(
            argv, dir.path(),
            {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", dir.file("played.raw")}});
        EXPECT_NE(r.status, 0);
        EXPECT_FALSE(holds_control(r.err)) << r.err;
        EXPECT_NE(r.err.find(kTitleShown), std::string::npos) << r.err;
    }
}

TEST(ShownNames, InfoJsonKeepsTwoNamesApartThatAReplacementWouldJoin) {
    // A byte that is no UTF-8, and the replacement character itself.
    TempDir dir;
    const std::vector<std::string> names = {dir.file("\xff.ZRK"), dir.file("\xef\xbf\xbd.ZRK"),
                                            dir.file("\\xff.ZRK")};
    std::vector<std::string> argv{ZRKFILE_BIN, "info", "--json"};
    for (const std::string& name : names) {
        std::filesystem::copy_file(test::fixture("TWINKLE.ZRK"), name);
        argv.push_back(name);
    }
    const auto r = run_program(argv, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> files;
    std::size_t at = 0;
    for (std::size_t end = r.out.find('\n'); end != std::string::npos;
         at = end + 1, end = r.out.find('\n', at)) {
        files.push_back(nlohmann::json::parse(r.out.substr(at, end - at))["file"]);
    }
    // As docs/usage.md gives the rule: a backslash doubled, a byte that is
    // no UTF-8 as \xHH.
    const std::string base = dir.path();
    EXPECT_EQ(files, (std::vector<std::string>{base + "/\\xff.ZRK", base + "/\xef\xbf\xbd.ZRK",
                                               base + "/\\\\xff.ZRK"}));
}

}  // namespace
}  // namespace zrk
