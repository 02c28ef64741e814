// The LOAD dialog, run in-process from the editor's hand-over: how a typed
// name is completed and shown again, what DIR lists, how a pick comes back
// into the field, and that only YES and EXIT leave the dialog.
#include "load/load_dialog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "load/load_run.h"

namespace zrk {
namespace {

using test::clear_field;
using test::click_dir;
using test::click_entry;
using test::click_exit;
using test::click_yes;
using test::replace_field;

// A working directory with two score files in different places and a file
// of another kind.
class LoadDialogTest : public ::testing::Test {
protected:
    static void add_files(test::LoadRun& run) {
        test::write_text(run.dir.file("SONG.ZRK"), "score\r\n");
        test::write_text(run.dir.file("OTHER.MDC"), "music\r\n");
        std::filesystem::create_directory(run.dir.file("DATA"));
        test::write_text(run.dir.file("DATA/INNER.ZRK"), "score\r\n");
    }

    // The header line that the listing of `pattern` starts with, for a wait.
    static std::string header_of(const test::LoadRun& run, const std::string& pattern) {
        return test::trimmed_right(format_directory_listing(run.machine.dos(), pattern).front());
    }
};

struct FieldCase {
    const char* name;
    const char* ext;
    std::string script;  // ends the first edit with RETURN or ESC
    const char* reopened;
};

TEST_F(LoadDialogTest, ReturnAndEscCompleteTheTextAndReopenTheFieldWithIt) {
    const std::vector<FieldCase> cases = {
        {"start, RETURN without change", "ZRK", "key RETURN\n", "B:*.ZRK"},
        {"a bare name gets the drive and the extension", "ZRK",
         replace_field("FOO") + "key RETURN\n", "B:FOO.ZRK"},
        {"a name ending in a dot gets the extension", "ZRK", replace_field("FOO.") + "key RETURN\n",
         "B:FOO.ZRK"},
        {"a name with an extension keeps it", "ZRK", replace_field("FOO.MDC") + "key RETURN\n",
         "B:FOO.MDC"},
        {"a name with its own drive keeps it", "ZRK", replace_field("A:BAR") + "key RETURN\n",
         "A:BAR.ZRK"},
        {"a directory becomes its pattern", "ZRK", replace_field("B:\\DATA\\") + "key RETURN\n",
         "B:\\DATA\\*.ZRK"},
        {"a drive and a dot stay as they are", "ZRK", replace_field("B:.") + "key RETURN\n", "B:."},
        {"an emptied field becomes the default pattern", "ZRK", clear_field() + "key RETURN\n",
         "B:*.ZRK"},
        {"ESC completes like RETURN and does not leave", "ZRK", replace_field("FOO") + "key ESC\n",
         "B:FOO.ZRK"},
        // Had an arrow ended the edit, the field would reopen with the cursor
        // on its first position and X would stand in front.
        {"arrows and TAB do nothing", "ZRK", "key RIGHT RIGHT UP DOWN TAB\ntype X\nkey RETURN\n",
         "B:X*.ZRK"},
        {"a completed name longer than the field is cut to 23", "ZRK",
         replace_field("ABCDEFGHIJKLMNOPQRSTUVW") + "key RETURN\n", "B:ABCDEFGHIJKLMNOPQRSTU"},
        {"empty EXT: the default pattern", "", "key RETURN\n", "B:*."},
        {"empty EXT: a bare name gets only the dot", "", replace_field("FOO") + "key RETURN\n",
         "B:FOO."},
    };
    for (const auto& c : cases) {
        test::LoadRun run;
        run.hand_over([&](Session& s) { s.EXT = c.ext; });
        const ProgramEnd end = run.run(c.script);
        EXPECT_TRUE(run.waits_after_script(end)) << c.name << ": " << end.message;
        EXPECT_EQ(run.field(), c.reopened) << c.name;
        EXPECT_EQ(run.machine.beep_count(), 0) << c.name;
    }
}

TEST_F(LoadDialogTest, TheFieldFirstOpensWithTheDefaultPatternAndTheDialogLayout) {
    test::LoadRun run;
    run.hand_over();
    ASSERT_TRUE(run.waits_after_script(run.run("")));
    EXPECT_EQ(test::screen_cells(run.machine, 25, 9, 4), "LOAD");
    EXPECT_EQ(test::screen_cells(run.machine, 26, 12, 9), "FILE NAME");
    EXPECT_EQ(test::screen_cells(run.machine, 26, 13, 27), "[ B:*.ZRK                 ]");
    EXPECT_EQ(test::screen_cells(run.machine, 26, 15, 3), "DIR");
    EXPECT_EQ(test::screen_cells(run.machine, 44, 15, 10), "YES   EXIT");
}

TEST_F(LoadDialogTest, YesWithAnEmptyFieldBeepsAndReopensWithTheDefaultPattern) {
    for (const char* ext : {"ZRK", ""}) {
        for (const std::string& empty : {clear_field(), clear_field() + "type    \n"}) {
            test::LoadRun run;
            run.hand_over([&](Session& s) { s.EXT = ext; });
            const ProgramEnd end = run.run(empty + click_yes());
            EXPECT_TRUE(run.waits_after_script(end)) << end.message;
            EXPECT_EQ(run.machine.beep_count(), 1);
            EXPECT_EQ(run.field(), std::string("B:*.") + ext);
        }
    }
}

struct DirCase {
    const char* name;
    std::string edit;    // before DIR is clicked
    const char* listed;  // the pattern the browser lists
    const char* base;    // the entry picked from it
    const char* ext;
    const char* reopened;  // the field afterwards
};

TEST_F(LoadDialogTest, DirListsTheCompletedPatternAndAPickedFileComesBackIntoTheField) {
    const std::vector<DirCase> cases = {
        {"the default pattern", "", "B:*.ZRK", "SONG", "ZRK", "B:SONG.ZRK"},
        {"an emptied field", clear_field(), "B:*.ZRK", "SONG", "ZRK", "B:SONG.ZRK"},
        {"a directory with the drive", replace_field("B:\\DATA\\"), "B:\\DATA\\*.ZRK", "INNER",
         "ZRK", "B:\\DATA\\INNER.ZRK"},
        {"a directory without the drive", replace_field("DATA\\"), "B:DATA\\*.ZRK", "INNER", "ZRK",
         "B:DATA\\INNER.ZRK"},
        {"a pattern of another extension", replace_field("*.MDC"), "B:*.MDC", "OTHER", "MDC",
         "B:OTHER.MDC"},
    };
    for (const auto& c : cases) {
        test::LoadRun run;
        add_files(run);
        run.hand_over();
        const std::string script = c.edit + click_dir() + "wait " + header_of(run, c.listed) +
                                   "\ndump list\n" +
                                   click_entry(run.machine.dos(), c.listed, c.base, c.ext);
        const ProgramEnd end = run.run(script);
        EXPECT_TRUE(run.waits_after_script(end)) << c.name << ": " << end.message;
        // The listing on the screen was the one of the completed pattern,
        // from row 1 on.
        const std::vector<std::string> expected =
            format_directory_listing(run.machine.dos(), c.listed);
        const std::string dump = test::read_text(run.dir.file("list.txt"));
        std::vector<std::string> rows;
        for (std::size_t at = 0; at < dump.size();) {
            const std::size_t end_of_row = dump.find('\n', at);
            rows.push_back(test::trimmed_right(dump.substr(at, end_of_row - at)));
            at = end_of_row + 1;
        }
        ASSERT_GE(rows.size(), expected.size() + 1) << c.name;
        EXPECT_EQ(rows[0], "") << c.name;
        // The free-space line comes last; its figure follows the host disk.
        for (std::size_t i = 0; i + 1 < expected.size(); ++i)
            EXPECT_EQ(rows[i + 1], expected[i]) << c.name;
        EXPECT_EQ(rows[expected.size()].rfind("  ", 0), 0u) << c.name;
        EXPECT_EQ(rows[expected.size() + 1], "") << c.name;
        EXPECT_EQ(run.field(), c.reopened) << c.name;
    }
}

TEST_F(LoadDialogTest, APickedDirectoryIsListedAtOnceWithoutOpeningTheField) {
    test::LoadRun run;
    add_files(run);
    run.hand_over();
    const Dos& dos = run.machine.dos();
    // After DATA is picked no action comes before its listing is waited
    // for: had the field opened, it would wait for input and the listing
    // would never come. A click on the blank right slot then lists the same
    // directory again, so the last click picks from a listing, not from the
    // dialog.
    const std::string script =
        replace_field("B:\\*.*") + click_dir() + "wait " + header_of(run, "B:\\*.*") + "\n" +
        click_entry(dos, "B:\\*.*", "DATA") + "wait " + header_of(run, "B:\\DATA\\*.ZRK") + "\n" +
        "click 340 40\n" + "wait " + header_of(run, "B:\\DATA\\*.ZRK") + "\n" +
        click_entry(dos, "B:\\DATA\\*.ZRK", "INNER", "ZRK");
    const ProgramEnd end = run.run(script);
    EXPECT_TRUE(run.waits_after_script(end)) << end.message;
    EXPECT_EQ(run.field(), "B:\\DATA\\INNER.ZRK");
}

TEST_F(LoadDialogTest, APatternThatListsNothingPausesAndReopensTheFieldWithIt) {
    struct Case {
        std::string edit;
        const char* reopened;
    };
    const std::vector<Case> cases = {
        {replace_field("*.XYZ"), "B:*.XYZ"},                 // nothing matches
        {replace_field("C:"), "C:*.ZRK"},                    // a drive that is not mapped
        {replace_field("B:\\NODIR\\"), "B:\\NODIR\\*.ZRK"},  // no such directory
    };
    for (const auto& c : cases) {
        test::LoadRun run;
        add_files(run);
        run.hand_over();
        const ProgramEnd end = run.run(
            c.edit + click_dir() + "wait ]]] No data file, please click mouse left button. [[[\n" +
            "dump nodata\nclick 100 100\n");
        EXPECT_TRUE(run.waits_after_script(end)) << c.reopened << ": " << end.message;
        const std::string dump = test::read_text(run.dir.file("nodata.txt"));
        EXPECT_EQ(dump.substr(23 * 81, 53), "]]] No data file, please click mouse left button. [[[")
            << c.reopened;
        EXPECT_EQ(run.machine.beep_count(), 1) << c.reopened;
        EXPECT_EQ(run.field(), c.reopened);
        EXPECT_EQ(test::trimmed_right(run.row(23)), "") << c.reopened;
    }
}

TEST_F(LoadDialogTest, ExitHandsTheStateBackUnchanged) {
    test::LoadRun run;
    add_files(run);
    run.hand_over([](Session& s) {
        s.LAST = 2;
        s.NUME(1) = 3;
        s.A(1, 1, 0) = 5;
        s.TEMPO(1) = 99;
    });
    const auto before = run.handoff_files();
    // A typed name of an existing score, then EXIT instead of YES.
    const ProgramEnd end = run.run(replace_field("SONG") + "key RETURN\n" + click_exit());
    ASSERT_EQ(end.kind, ProgramEnd::Kind::kStartProgram) << end.message;
    EXPECT_EQ(end.program, run.dir.file("ZRK.EXE"));
    EXPECT_EQ(run.handoff_files(), before);
    EXPECT_EQ(run.machine.Peek(kHandOffByte), kHandBackMark);
}

}  // namespace
}  // namespace zrk
