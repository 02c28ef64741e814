// How the real programs meet the host directories of their drives: the drive
// settings, links that lead out of a drive, host entries that are not files,
// and host names that are not 8.3 names.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/test_support.h"

namespace zrk {
namespace {

using test::run_program;
using test::TempDir;
namespace fs = std::filesystem;

// One row of the text of a screen dump, 80 cells wide.
std::string dump_row(const std::string& path, int row) {
    std::istringstream text(test::read_text(path));
    std::string line;
    for (int r = 0; r <= row; ++r) std::getline(text, line);
    line.resize(80, ' ');
    return line;
}

// The message strip of row 15 as a dump shows it.
std::string strip_text(const std::string& dump_path) {
    return dump_row(dump_path, 15).substr(28, 27);
}

std::string padded(std::string text) {
    text.resize(27, ' ');
    return text;
}

class Drives : public ::testing::Test {
protected:
    Drives() {
        test::setup_work_dir(dir.path());
        test::write_text(dir.file("empty.txt"), "");
    }

    // Runs a command of the editor stand-in with a companion script.
    test::RunResult run(const std::string& command, const std::string& script,
                        const std::map<std::string, std::string>& env = {},
                        const std::vector<std::string>& editor_args = {}) {
        test::write_text(dir.file("s.txt"), script);
        std::vector<std::string> argv{ZRK_EDITOR_BIN, command};
        argv.insert(argv.end(), editor_args.begin(), editor_args.end());
        for (const char* arg : {"--", "--script", "s.txt", "--dump-dir", "dumps"})
            argv.emplace_back(arg);
        fs::create_directories(dir.file("dumps"));
        return run_program(argv, dir.path(), env);
    }
    std::string dump(const std::string& name) const { return dir.file("dumps/" + name + ".txt"); }

    TempDir dir;
};

const char kSaveSong[] = "wait FILE NAME\nkey RIGHT RIGHT\ntype SONG\nclick 362 247\n";

TEST_F(Drives, SettingsAreChecked) {
    // A bad value stops both programs before they touch anything, naming the
    // variable.
    const auto before = test::read_bytes(dir.file("MACHINE.RAM"));
    for (const auto& [key, value] :
         {std::pair{"ZRK_DRIVE_B_READONLY", "maybe"}, std::pair{"ZRK_DRIVE_B_CAPACITY", "10 k"}}) {
        const std::map<std::string, std::string> env{{key, value}};
        const auto editor = run("save", kSaveSong, env);
        EXPECT_EQ(editor.status, 2) << key;
        EXPECT_NE(editor.err.find(std::string("zrk-editor: ") + key + "=" + value),
                  std::string::npos)
            << editor.err;
        const auto companion = run_program({ZRKFILE_BIN, "--script", "empty.txt"}, dir.path(), env);
        EXPECT_EQ(companion.status, 2) << key;
        EXPECT_NE(companion.err.find(std::string("zrkfile: ") + key + "=" + value),
                  std::string::npos)
            << companion.err;
    }
    EXPECT_EQ(test::read_bytes(dir.file("MACHINE.RAM")), before);
    EXPECT_FALSE(test::file_exists(dir.file("ZRKTEMP0.$$$")));

    // "yes" protects the drive; a size with a suffix is a capacity.
    auto r = run("save", std::string(kSaveSong) + "wait protected\ndump strip\n",
                 {{"ZRK_DRIVE_B_READONLY", "yes"}});
    EXPECT_EQ(strip_text(dump("strip")), padded("File write protected.")) << r.err;
    EXPECT_FALSE(test::file_exists(dir.file("SONG.ZRK")));
    r = run("save", std::string(kSaveSong) + "wait full\ndump strip\n",
            {{"ZRK_DRIVE_B_CAPACITY", "1k"}}, {"--score", test::fixture("TWINKLE.ZRK")});
    EXPECT_EQ(strip_text(dump("strip")), padded("Disk full.")) << r.err;
}

// Script lines that replace the 23 characters of the name field by `name`.
std::string typed_name(const std::string& name) {
    std::string line = "wait FILE NAME\nkey";
    for (int i = 0; i < 23; ++i) line += " DEL";
    return line + "\ntype " + name + "\nclick 362 247\n";
}

TEST_F(Drives, LinksDoNotLeaveTheDrive) {
    TempDir outside;
    fs::copy_file(test::fixture("TWINKLE.ZRK"), outside.file("SECRET.ZRK"));
    fs::copy_file(test::fixture("TWINKLE.ZRK"), outside.file("OUTSIDE.ZRK"));
    fs::copy_file(test::fixture("TWINKLE.ZRK"), dir.file("REAL.ZRK"));
    fs::create_symlink(outside.path(), dir.file("LNKD"));
    fs::create_symlink(outside.file("OUTSIDE.ZRK"), dir.file("OUT.ZRK"));
    fs::create_symlink("REAL.ZRK", dir.file("REL.ZRK"));
    fs::create_symlink(dir.file("REAL.ZRK"), dir.file("ABS.ZRK"));
    fs::create_symlink(outside.file("NOTHING.ZRK"), dir.file("DANGLING.ZRK"));
    ASSERT_EQ(::mkfifo(dir.file("FIFO.ZRK").c_str(), 0644), 0);
    const auto secret = test::read_bytes(outside.file("SECRET.ZRK"));

    // A load through a link out of the drive finds nothing there.
    const struct {
        const char* name;
        const char* message;
    } refused[] = {{"B:LNKD\\SECRET", "Path not found."}, {"B:OUT", "File not found."}};
    for (const auto& c : refused) {
        const auto r = run("load", typed_name(c.name) + "wait " + c.message + "\ndump strip\n");
        EXPECT_EQ(r.status, 3) << c.name << ": " << r.err;
        EXPECT_EQ(strip_text(dump("strip")), padded(c.message)) << c.name;
        EXPECT_EQ(r.out.find("LDF: 1"), std::string::npos) << c.name;
    }
    // Links that stay on the drive work as the file they lead to.
    for (const char* name : {"B:REL", "B:ABS"}) {
        const auto r = run("load", typed_name(name));
        EXPECT_EQ(r.status, 0) << name << ": " << r.err;
        EXPECT_NE(r.out.find("LDF: 1"), std::string::npos) << name << ": " << r.out;
    }
    // The listing shows the links that stay and none of the others.
    run("load", "wait FILE NAME\nclick 218 247\nwait Directory of\ndump list\n");
    const std::string listing = test::read_text(dump("list"));
    for (const char* shown : {"REAL     ZRK", "REL      ZRK", "ABS      ZRK"})
        EXPECT_NE(listing.find(shown), std::string::npos) << shown << "\n" << listing;
    for (const char* hidden : {"LNKD", "OUT ", "DANGLING", "FIFO"})
        EXPECT_EQ(listing.find(hidden), std::string::npos) << hidden << "\n" << listing;

    // A name held by a link out, a link to nothing or a FIFO is refused for
    // writing, and nothing outside is written or made.
    for (const char* name : {"B:OUT", "B:DANGLING", "B:FIFO"}) {
        const auto r = run("save", typed_name(name) + "wait File write protected.\ndump strip\n",
                           {}, {"--score", test::fixture("TWINKLE.ZRK")});
        EXPECT_EQ(strip_text(dump("strip")), padded("File write protected."))
            << name << ": " << r.err;
    }
    EXPECT_EQ(test::read_bytes(outside.file("OUTSIDE.ZRK")), secret);
    EXPECT_FALSE(fs::exists(outside.file("NOTHING.ZRK")));
    EXPECT_TRUE(fs::is_symlink(dir.file("OUT.ZRK")));
    EXPECT_TRUE(fs::is_fifo(dir.file("FIFO.ZRK")));
    EXPECT_EQ(std::distance(fs::directory_iterator(outside.path()), fs::directory_iterator()), 2);
}

// The "click X Y" line that picks the entry whose slot starts with `slot`
// from a dumped listing; empty when it is not listed.
std::string click_on_listed(const std::string& listing, const std::string& slot) {
    std::istringstream lines(listing);
    std::string line;
    for (int row = 0; std::getline(lines, line); ++row) {
        for (const std::size_t column : {0, 40}) {
            if (line.compare(column, slot.size(), slot) == 0) {
                return "click " + std::to_string(column == 0 ? 20 : 340) + " " +
                       std::to_string(16 * row + 8) + "\n";
            }
        }
    }
    return {};
}

TEST_F(Drives, HostNamesThatAreNot83GetShortNames) {
    fs::copy_file(test::fixture("TWINKLE.ZRK"), dir.file("my song.zrk"));
    test::write_text(dir.file("verylongname.zrk"), "old");
    test::write_text(dir.file("my song.mdc"), "old");
    // Two names that differ only in case: the upper-case one keeps the name.
    test::write_text(dir.file("TWIN.ZRK"), "not a score");
    fs::copy_file(test::fixture("TWINKLE.ZRK"), dir.file("twin.zrk"));

    // The listing shows every one of them, under a name of its own.
    run("load", "wait FILE NAME\nclick 218 247\nwait Directory of\ndump list\n");
    const std::string listing = test::read_text(dump("list"));
    for (const char* shown : {"MYSONG~1 ZRK", "VERYLO~1 ZRK", "TWIN     ZRK", "TWIN~1   ZRK"})
        EXPECT_NE(listing.find(shown), std::string::npos) << shown << "\n" << listing;

    // LOAD takes a short name typed and picked from the listing.
    for (const char* name : {"B:MYSONG~1", "B:TWIN~1"}) {
        const auto r = run("load", typed_name(name));
        EXPECT_NE(r.out.find("LDF: 1"), std::string::npos) << name << ": " << r.out << r.err;
    }
    const std::string pick = click_on_listed(listing, "MYSONG~1 ZRK");
    ASSERT_FALSE(pick.empty());
    // The pick puts the name into the field, and YES loads it.
    auto r = run("load", "wait FILE NAME\nclick 218 247\nwait Directory of\n" + pick +
                             "wait MYSONG~1.ZRK\nclick 362 247\n");
    EXPECT_NE(r.out.find("LDF: 1"), std::string::npos) << r.out << r.err;

    // SAVE and MAKE through a short name replace the same host file, which
    // keeps its host name.
    const std::string overwrite = "wait Overwrite?\nclick 362 247\n";
    r = run("save", typed_name("B:VERYLO~1") + overwrite, {},
            {"--score", test::fixture("TWINKLE.ZRK")});
    EXPECT_EQ(r.status, 0) << r.err;
    r = run("make", typed_name("B:MYSONG~1") + overwrite, {},
            {"--score", test::fixture("TWINKLE.ZRK")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(test::read_text(dir.file("verylongname.zrk")).rfind("ZRK.EXE version", 0), 0u);
    EXPECT_GT(test::read_text(dir.file("my song.mdc")).size(), 100u);
    for (const char* made : {"VERYLO~1.ZRK", "VERYLO~1.$$$", "MYSONG~1.MDC", "MYSONG~1.$$$"})
        EXPECT_FALSE(fs::exists(dir.file(made))) << made;
}

}  // namespace
}  // namespace zrk
