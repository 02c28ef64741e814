// The directory browser, run on a session as the LOAD dialog calls it: the
// listing it puts on the text screen, the highlight under the pointer, the
// path a pick makes of the clicked slot as it reads it back from the screen,
// the pause when nothing can be listed, and the graphic screen it leaves.
#include "load/directory_browser.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include "support/test_support.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "frontends/headless.h"
#include "frontends/screen_dump.h"
#include "load/load_run.h"
#include "machine/helper.h"
#include "support/companion_fixture.h"

namespace zrk {
namespace {

namespace fs = std::filesystem;

using test::click_entry;
using test::screen_cells;
using test::trimmed_right;

constexpr int kDriveClusters = 100;

using test::set_mtime;
using test::utc_noon;
using test::write_host;

// A session on a machine whose drives A: and B: are one directory of 100
// clusters, with the helper loaded, as the LOAD dialog has it when DIR is
// clicked. The directory holds:
//   A\B\            (for "." and ".." two levels down)
//   ABCDEFGH\       (a directory name of eight characters)
//   DATA\INNER.ZRK  (10 bytes)
//   README          (7 bytes, no extension)
//   SONG.ZRK        (1,234 bytes)
class Browser {
public:
    Browser() : machine(drives(dir.path()), dir.path()), s(machine) {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        const fs::path root = dir.path();
        fs::create_directories(root / "A" / "B");
        fs::create_directories(root / "ABCDEFGH");
        fs::create_directories(root / "DATA");
        write_host(root / "DATA" / "INNER.ZRK", 10, utc_noon(2022, 2, 2));
        write_host(root / "README", 7, utc_noon(1999, 12, 31));
        write_host(root / "SONG.ZRK", 1234, utc_noon(2024, 3, 5));
        // Directories last: adding entries changes their times.
        set_mtime(root / "A" / "B", utc_noon(2021, 1, 1));
        set_mtime(root / "A", utc_noon(2023, 11, 20));
        set_mtime(root / "ABCDEFGH", utc_noon(2023, 11, 20));
        set_mtime(root / "DATA", utc_noon(2024, 10, 1));

        std::string error;
        if (!machine.helper().load(helper::build_image(), error)) ADD_FAILURE() << error;
        machine.fill_device_code_table();
        machine.SetScrollWindow(0, 25);
        machine.ClearText();
        s.MAX = kMaxBars;
        s.DRIVE = "B:";
        s.EXT = "ZRK";
        s.IND = "EXIT";
        s.MOUSEX = 320;
        s.MOUSEY = 200;
    }

    // Runs the browser on BUF with the script as input. False when the
    // browser did not come back or left part of the script unused.
    bool run(const std::string& script) {
        std::vector<ScriptAction> actions;
        std::string error;
        EXPECT_TRUE(parse_script(script, actions, error)) << error;
        const std::size_t count = actions.size();
        host = std::make_unique<HeadlessHost>(std::move(actions), dir.path());
        machine.attach_host(host.get());
        try {
            DirectoryBrowser(s);
        } catch (const ProgramEnd& end) {
            ADD_FAILURE() << "the browser did not come back: " << end.message;
            return false;
        }
        return host->actions_done() == count;
    }

    std::string click_on(const std::string& pattern, const std::string& base,
                         const std::string& ext = "") {
        return click_entry(machine.dos(), pattern, base, ext);
    }

    // The rows of a dump taken during the run.
    std::vector<std::string> dump_rows(const std::string& name, const char* kind = "txt") const {
        const std::string text = test::read_text(dir.file(name + "." + kind));
        std::vector<std::string> rows;
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t end = text.find('\n', at);
            rows.push_back(text.substr(at, end - at));
            at = end + 1;
        }
        return rows;
    }

    test::TempDir dir;
    Machine machine;
    Session s;
    std::unique_ptr<HeadlessHost> host;

private:
    static DriveMap drives(const std::string& root) {
        DriveMap map;
        const DriveConfig config{root, false, std::uint64_t{kDriveClusters} * kClusterBytes};
        map.set(0, config);
        map.set(1, config);
        return map;
    }
};

// Attribute letters of a row with the 31 cells from `col` in reverse video,
// or none when `col` is negative.
std::string highlighted(int col) {
    std::string row(80, '.');
    if (col >= 0) row.replace(static_cast<std::size_t>(col), 31, std::string(31, 'r'));
    return row;
}

std::string padded(std::string text, std::size_t width = 80) {
    text.resize(width, ' ');
    return text;
}

TEST(DirectoryBrowser, ListsThePatternFromRowOneAndHighlightsTheFirstEntry) {
    Browser b;
    b.s.BUF = "B:\\*.*";
    ASSERT_TRUE(b.run("dump list\n" + b.click_on("B:\\*.*", "SONG", "ZRK")));
    const auto rows = b.dump_rows("list");
    ASSERT_EQ(rows.size(), 25u);
    EXPECT_EQ(rows[0], padded(""));
    EXPECT_NE(rows[1].find("B:\\*.*"), std::string::npos) << rows[1];
    // Name in columns 0-7, extension 9-11, "<DIR>" 13-17 or the size ending
    // in column 20, the date from column 23; the second slot from column 40.
    EXPECT_EQ(rows[2], padded(padded("A            <DIR>     23/11/20", 40) +
                              "ABCDEFGH     <DIR>     23/11/20"));
    EXPECT_EQ(rows[3], padded(padded("DATA         <DIR>     24/10/01", 40) +
                              "README              7  99/12/31"));
    EXPECT_EQ(rows[4], padded("SONG     ZRK     1234  24/03/05"));
    // The free-space line: 100 clusters less the 4 the files take.
    EXPECT_EQ(rows[5].rfind("  ", 0), 0u) << rows[5];
    EXPECT_NE(rows[5].find(std::to_string((kDriveClusters - 4) * kClusterBytes)), std::string::npos)
        << rows[5];
    for (int r = 6; r < 25; ++r) EXPECT_EQ(rows[static_cast<std::size_t>(r)], padded("")) << r;

    // The pointer starts over the first entry, which is highlighted.
    const auto attrs = b.dump_rows("list", "attr");
    for (int r = 0; r < 25; ++r)
        EXPECT_EQ(attrs[static_cast<std::size_t>(r)], highlighted(r == 2 ? 0 : -1)) << r;
    EXPECT_EQ(b.s.BUF, "B:\\SONG.ZRK");
}

struct PickCase {
    const char* buf;
    const char* ext;
    const char* listed;  // BUF as completed for the listing
    const char* base;    // the slot clicked
    const char* entry_ext;
    const char* after;
    int cdr;
};

TEST(DirectoryBrowser, APickBecomesTheFileOrDirectoryPath) {
    const std::vector<PickCase> cases = {
        {"B:\\*.ZRK", "ZRK", "B:\\*.ZRK", "SONG", "ZRK", "B:\\SONG.ZRK", 0},
        {"B:\\*.*", "ZRK", "B:\\*.*", "DATA", "", "B:\\DATA\\", 1},
        {"B:\\*.*", "ZRK", "B:\\*.*", "ABCDEFGH", "", "B:\\ABCDEFGH\\", 1},
        {"B:\\*.*", "ZRK", "B:\\*.*", "README", "", "B:\\README.", 0},
        {"B:\\DATA\\*.*", "ZRK", "B:\\DATA\\*.*", "..", "", "B:\\", 1},
        {"B:\\DATA\\*.*", "ZRK", "B:\\DATA\\*.*", "INNER", "ZRK", "B:\\DATA\\INNER.ZRK", 0},
        {"B:\\A\\B\\*.*", "ZRK", "B:\\A\\B\\*.*", ".", "", "B:\\A\\", 1},
        {"B:\\A\\B\\*.*", "ZRK", "B:\\A\\B\\*.*", "..", "", "B:\\A\\", 1},
        {"B:DATA\\*.*", "ZRK", "B:DATA\\*.*", "..", "", "B:", 1},
        // A bare drive or directory is completed with the extension first.
        {"B:", "ZRK", "B:*.ZRK", "SONG", "ZRK", "B:SONG.ZRK", 0},
        {"B:\\", "ZRK", "B:\\*.ZRK", "SONG", "ZRK", "B:\\SONG.ZRK", 0},
        {"B:\\DATA\\", "ZRK", "B:\\DATA\\*.ZRK", "INNER", "ZRK", "B:\\DATA\\INNER.ZRK", 0},
        {"B:\\", "", "B:\\*.*", "README", "", "B:\\README.", 0},
        {"B:\\DATA\\", "", "B:\\DATA\\*.*", "INNER", "ZRK", "B:\\DATA\\INNER.ZRK", 0},
    };
    for (const auto& c : cases) {
        Browser b;
        b.s.BUF = c.buf;
        b.s.EXT = c.ext;
        const std::string name = std::string(c.buf) + " + " + c.base;
        ASSERT_TRUE(b.run("dump list\n" + b.click_on(c.listed, c.base, c.entry_ext))) << name;
        EXPECT_EQ(b.s.BUF, c.after) << name;
        EXPECT_EQ(b.s.CDR, c.cdr) << name;
        const auto rows = b.dump_rows("list");
        EXPECT_EQ(trimmed_right(rows[1]),
                  format_directory_listing(b.machine.dos(), c.listed).front())
            << name;

        // The listing is gone, the title stands again, the pointer is hidden
        // and the normal page is shown.
        for (int r = 0; r < 25; ++r) {
            EXPECT_EQ(trimmed_right(screen_cells(b.machine, 0, r, 80)),
                      r == 9 ? "                         LOAD" : "")
                << name << " row " << r;
        }
        EXPECT_EQ(b.machine.ReadCellAttr(25, 9), test::kReverseAttr) << name;
        EXPECT_EQ(b.machine.ReadCellAttr(29, 9), test::kNormalAttr) << name;
        EXPECT_FALSE(b.machine.pointer().visible()) << name;
    }
}

// The listing here is of a drive's root whenever the pattern holds no "\",
// and DOS lists no ".." there; the slot is written as a listing writes that
// entry, once the pick loop runs, so that such a pick can be read back.
class SlotWritingHost : public HeadlessHost {
public:
    SlotWritingHost(std::vector<ScriptAction> actions, std::string dir, std::string slot)
        : HeadlessHost(std::move(actions), std::move(dir)), slot_(std::move(slot)) {}
    void before_read(Machine& m, InputRead what) override {
        if (!written_ && m.pointer().visible()) {
            for (std::size_t i = 0; i < slot_.size(); ++i) {
                m.text().set_char(40 + static_cast<int>(i), 3, static_cast<std::uint8_t>(slot_[i]));
            }
            written_ = true;
        }
        HeadlessHost::before_read(m, what);
    }

private:
    std::string slot_;
    bool written_ = false;
};

TEST(DirectoryBrowser, UpFromAPatternWithoutABackslashKeepsIt) {
    for (const char* entry : {"..", "."}) {
        Browser b;
        b.s.BUF = "B:*.*";
        std::vector<ScriptAction> actions;
        std::string error;
        ASSERT_TRUE(parse_script("click 340 56\n", actions, error)) << error;
        SlotWritingHost host(std::move(actions), b.dir.path(),
                             padded(entry, 13) + "<DIR>     24/10/01");
        b.machine.attach_host(&host);
        DirectoryBrowser(b.s);
        EXPECT_EQ(b.s.BUF, "B:*.*") << entry;
        EXPECT_EQ(b.s.CDR, 1) << entry;
    }
}

TEST(DirectoryBrowser, TheHighlightFollowsThePointerOverEntrySlotsOnly) {
    Browser b;
    // 60 files make a listing of 32 lines from row 1: it scrolls by eight,
    // so that rows 0 and 1 hold entries too.
    for (int i = 0; i < 60; ++i) {
        // Room for any int, so that the compiler sees no possible truncation.
        char name[sizeof "F-2147483648.ZRK"];
        std::snprintf(name, sizeof name, "F%02d.ZRK", i);
        write_host(fs::path(b.dir.path()) / name, 1, utc_noon(2020, 1, 1));
    }
    b.s.BUF = "B:\\F*.ZRK";
    const auto lines = format_directory_listing(b.machine.dos(), "B:\\F*.ZRK");
    ASSERT_EQ(lines.size(), 32u);
    const std::string script =
        "dump first\n"
        "move 20 8\ndump row0\n"         // row 0, left slot
        "move 340 24\ndump row1\n"       // row 1, right slot
        "move 340 40\ndump right\n"      // row 2, right slot
        "move 319 56\ndump leftedge\n"   // row 3, the last pixel of the left half
        "move 320 56\ndump rightedge\n"  // row 3, the first pixel of the right half
        "move 20 392\ndump blank\n"      // row 24, below the free-space line
        "click 340 72\n";                // row 4, right slot
    ASSERT_TRUE(b.run(script));

    const auto screen = b.dump_rows("first");
    EXPECT_EQ(trimmed_right(screen[0]), lines[8]);
    EXPECT_EQ(trimmed_right(screen[1]), lines[9]);
    EXPECT_EQ(trimmed_right(screen[2]), lines[10]);
    EXPECT_EQ(trimmed_right(screen[23]), lines[31]);
    EXPECT_EQ(trimmed_right(screen[24]), "");

    struct Expect {
        const char* dump;
        int row;  // the row highlighted, -1 for none
        int col;
    };
    for (const Expect& e : {Expect{"first", 2, 0}, Expect{"row0", -1, 0}, Expect{"row1", -1, 0},
                            Expect{"right", 2, 40}, Expect{"leftedge", 3, 0},
                            Expect{"rightedge", 3, 40}, Expect{"blank", -1, 0}}) {
        const auto attrs = b.dump_rows(e.dump, "attr");
        for (int r = 0; r < 25; ++r) {
            EXPECT_EQ(attrs[static_cast<std::size_t>(r)], highlighted(r == e.row ? e.col : -1))
                << e.dump << " row " << r;
        }
    }
    // The pick is the entry that stands in the slot now, after the scroll.
    std::string line = lines[12];
    line.resize(80, ' ');
    EXPECT_EQ(b.s.BUF,
              "B:\\" + trimmed_right(line.substr(40, 8)) + "." + trimmed_right(line.substr(49, 3)));
}

TEST(DirectoryBrowser, AClickOnABlankSlotKeepsBufAndTheLastMarker) {
    for (const char* last_marker : {"", "<DIR>"}) {
        Browser b;
        b.s.BUF = "B:\\*.ZRK";
        b.s.DIR = last_marker;
        b.s.CDR = 0;
        ASSERT_TRUE(b.run("click 340 40\n"));  // SONG.ZRK stands alone in row 2
        EXPECT_EQ(b.s.BUF, "B:\\*.ZRK") << last_marker;
        EXPECT_EQ(b.s.CDR, std::string(last_marker).empty() ? 0 : 1) << last_marker;
    }
}

TEST(DirectoryBrowser, AButtonHeldOnEntryMustBeReleasedBeforeAPick) {
    Browser b;
    b.s.BUF = "B:\\*.*";
    b.machine.pointer().set_button(1, true);
    // Taken while held, the press would pick the first entry under the
    // pointer's start position.
    ASSERT_TRUE(b.run("up\n" + b.click_on("B:\\*.*", "README")));
    EXPECT_EQ(b.s.BUF, "B:\\README.");
}

TEST(DirectoryBrowser, NothingToListPausesAndRedrawsTheDialogWithTheCompletedPattern) {
    struct Case {
        const char* buf;
        const char* ext;
        const char* after;
    };
    const std::vector<Case> cases = {
        {"B:\\*.XYZ", "ZRK", "B:\\*.XYZ"},                // nothing matches
        {"B:\\DATA\\", "MDC", "B:\\DATA\\*.MDC"},         // the completed pattern is kept
        {"C:*.ZRK", "ZRK", "C:*.ZRK"},                    // a drive that is not mapped
        {"B:\\NODIR\\*.ZRK", "ZRK", "B:\\NODIR\\*.ZRK"},  // no such directory
    };
    const std::string message = "]]] No data file, please click mouse left button. [[[";
    for (const auto& c : cases) {
        Browser b;
        b.s.BUF = c.buf;
        b.s.EXT = c.ext;
        b.s.CDR = 0;
        b.s.ER = 9;
        // The button is still held from DIR: the pause waits for its release
        // before a new press counts.
        b.machine.pointer().set_button(1, true);
        ASSERT_TRUE(b.run("wait " + message + "\ndump nodata\nup\nclick 100 100\n")) << c.buf;
        const auto rows = b.dump_rows("nodata");
        EXPECT_EQ(rows[23], padded(message)) << c.buf;
        EXPECT_EQ(b.dump_rows("nodata", "attr")[23], highlighted(-1)) << c.buf;
        EXPECT_EQ(b.machine.beep_count(), 1) << c.buf;

        EXPECT_EQ(b.s.BUF, c.after) << c.buf;
        EXPECT_EQ(b.s.CDR, 0) << c.buf;
        EXPECT_EQ(b.s.ER, 0) << c.buf;
        EXPECT_EQ(screen_cells(b.machine, 25, 9, 4), "LOAD") << c.buf;
        EXPECT_EQ(b.machine.ReadCellAttr(25, 9), test::kReverseAttr) << c.buf;
        EXPECT_EQ(screen_cells(b.machine, 26, 12, 9), "FILE NAME") << c.buf;
        EXPECT_EQ(screen_cells(b.machine, 26, 13, 2), "[ ") << c.buf;
        EXPECT_EQ(screen_cells(b.machine, 52, 13, 1), "]") << c.buf;
        EXPECT_EQ(trimmed_right(screen_cells(b.machine, 28, 13, 23)), c.after) << c.buf;
        EXPECT_EQ(trimmed_right(screen_cells(b.machine, 0, 23, 80)), "") << c.buf;
        EXPECT_TRUE(b.machine.pointer().visible()) << c.buf;
    }
}

TEST(DirectoryBrowser, TheNormalPageIsKeptApartFromTheButtonRow) {
    // A pick and the no-data pause both leave the normal setting with the
    // editor's drawing and the dialog frame as they were; only the button
    // row is erased, to be drawn again by the dialog.
    for (const char* buf : {"B:\\*.ZRK", "B:\\*.XYZ"}) {
        Browser b;
        Graphics& g = b.machine.graphics();
        b.machine.SetGraphicScreen(2, 0, 0, 7);
        b.machine.DrawLine(0, 80, 639, 80, 7);
        b.machine.DrawBox(192, 140, 442, 260, 7);
        b.machine.FillBox(349, 239, 376, 256, 5);
        b.machine.DrawLine(0, 399, 639, 0, 3);
        std::vector<int> before;
        for (int y = 0; y < kScreenHeight; ++y) {
            for (int x = 0; x < kScreenWidth; ++x) before.push_back(g.pixel(0, x, y));
        }
        b.s.BUF = buf;
        ASSERT_TRUE(b.run(std::string(buf) == "B:\\*.ZRK" ? "click 20 40\n" : "click 100 100\n"))
            << buf;

        EXPECT_EQ(g.active_page(), 0) << buf;
        EXPECT_EQ(g.shown_page(), 0) << buf;
        EXPECT_TRUE(g.shown()) << buf;
        EXPECT_EQ(g.shown_plane_mask(), 7) << buf;
        int changed = 0;
        for (int y = 0; y < kScreenHeight; ++y) {
            for (int x = 0; x < kScreenWidth; ++x) {
                const bool button_row = 205 <= x && x <= 432 && 239 <= y && y <= 256;
                const int expected =
                    button_row ? 0 : before[static_cast<std::size_t>(y * kScreenWidth + x)];
                changed += g.pixel(0, x, y) != expected;
            }
        }
        EXPECT_EQ(changed, 0) << buf;
    }
}

}  // namespace
}  // namespace zrk
