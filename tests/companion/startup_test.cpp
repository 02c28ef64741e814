// Start-up, the dispatch and the return to the editor, run in-process on a
// real working directory, with the headless frontend feeding input.
#include "companion/startup.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

#include "companion/run.h"
#include "frontends/headless.h"
#include "handoff/handoff_files.h"
#include "machine/sjis.h"
#include "support/test_support.h"

namespace zrk {
namespace {

using test::read_bytes;
using test::TempDir;

// Fixture for the tests that need one working directory and one machine. A test that repeats a
// start with varying input makes its own TempDir and Machine inside the loop instead, so that no
// files or memory carry over from one round to the next.
class StartUpTest : public ::testing::Test {
protected:
    void SetUp() override { test::setup_work_dir(dir.path()); }

    // Runs the companion on the working directory with the given script.
    ProgramEnd run(const std::string& script, std::uint8_t mark = kStartMark) {
        // The mark must be in memory before the companion starts, because it decides the whole
        // run: with kStartMark the hand-off is read, while the other marks tried in these tests
        // end the run as started by hand.
        machine.memory().write_u8(kHandOffByte, mark);
        machine.fill_device_code_table();
        std::vector<ScriptAction> actions;
        std::string error;
        // EXPECT rather than ASSERT, since GoogleTest's fatal assertions need a function returning
        // void and this one returns a ProgramEnd. A script that fails to parse is therefore
        // reported, and the run still goes ahead.
        EXPECT_TRUE(parse_script(script, actions, error)) << error;
        // Kept in a member because the machine is given a bare pointer. A local host would be gone
        // once this method returns, while the tests go on using the machine.
        host = std::make_unique<HeadlessHost>(std::move(actions), dir.path());
        machine.attach_host(host.get());
        return run_companion(machine, dir.file("MACHINE.RAM"));
    }

    // A state with values of every kind, as the editor would hand it over.
    void fill_state(Session& s, int last) {
        // `last` sets how much of the per-bar data is filled: NUME and KY get last + 1 entries and
        // TEMPO gets 40 * last + 1, so 0 still gives one entry of each.
        s.LAST = static_cast<std::int16_t>(last);
        s.KY_BAK = -7;
        s.EDMODE = -1;
        s.SP = 1;
        s.BASE = 12288;
        // 65535 does not fit a signed 16-bit number, and FC below takes the lowest value that
        // does. Together they show that the text form of the state keeps both ends of the range.
        s.OFST = 65535;
        s.KTUNEPTR = 77;
        s.MOUSEX = 320;
        s.MOUSEY = 200;
        s.FC = -32768;
        s.DRIVE = "A:";
        s.EXT = "";
        s.Q_W = 0;
        for (int b = 0; b <= last; ++b) {
            // Cycles through 1 to 5: bar 0 gets 1, bar 4 gets 5 and bar 5 gets 1 again. KY runs
            // downwards from 0, so the negative sign has to survive as well.
            s.NUME(b) = static_cast<std::int16_t>(b % 5 + 1);
            s.KY(b) = static_cast<std::int16_t>(-b);
        }
        // Zeros at every third place, with negative and positive values between them. With last =
        // 130 the index runs to 5200: entry 1 is -2599, entry 3 is 0 and entry 5200 is 2600.
        for (int i = 0; i <= 40 * last; ++i)
            s.TEMPO(i) = static_cast<std::int16_t>(i % 3 == 0 ? 0 : i - 2600);
        // Runs to kMaxBars whatever `last` is, because the note images are compared whole,
        // including bars after LAST. A and B get opposite signs at different places, so two
        // swapped images would not pass for each other.
        for (int b = 0; b <= kMaxBars; ++b) {
            s.A(b, 1, 0) = static_cast<std::int16_t>(b);
            s.B(b, 32, 2) = static_cast<std::int16_t>(-b);
        }
    }

    // Must stay declared before the machine: members are initialised in order of declaration, and
    // the machine's initialiser calls dir.path(). In reverse order, the directory is also
    // destroyed after the machine.
    TempDir dir;
    Machine machine{test::drives_on(dir.path()), dir.path()};
    std::unique_ptr<HeadlessHost> host;
};

// Goes through marks other than kStartMark, the running and hand-back ones among them. A start by
// hand must leave no trace: the mark keeps its value and no memory file is written.
TEST_F(StartUpTest, StartedByHandOnlyAsksForTheEditor) {
    TempDir empty;  // no start-up files at all: any read would stop the run
    for (const std::uint8_t mark : {std::uint8_t{0}, kRunningMark, kHandBackMark}) {
        Machine m{test::drives_on(empty.path()), empty.path()};
        m.memory().write_u8(kHandOffByte, mark);
        const ProgramEnd end = run_companion(m, empty.file("MACHINE.RAM"));
        EXPECT_EQ(end.kind, ProgramEnd::Kind::kByHand) << int{mark};
        EXPECT_EQ(end.status, 1);
        EXPECT_EQ(end.stdout_text, "ＺＲＫ．ＥＸＥを起動してください.\n");
        EXPECT_EQ(m.Peek(kHandOffByte), mark);
        std::string row0;
        // Reads the first 33 cells of the top row. The comparison is with the whole constant, so
        // the message has to fill exactly these columns. The text for standard output is a
        // separate Japanese one.
        for (int c = 0; c < 33; ++c) row0.push_back(static_cast<char>(m.ReadCellChar(c, 0)));
        EXPECT_EQ(row0, kStartEditorMessage);
        EXPECT_FALSE(test::file_exists(empty.file("MACHINE.RAM")));
    }
}

TEST_F(StartUpTest, CommandCodesWithoutACommandHandTheStateBackUnchanged) {
    // 0 and 130 are the ends of the accepted range of LAST; 131 is refused in
    // BadStartUpFilesStopWithoutTouchingTheHandOffFiles. With the two codes this makes six starts,
    // each in a fresh directory.
    for (const int last : {0, 1, 130}) {
        for (const std::int16_t code : {std::int16_t{0}, std::int16_t{4}}) {
            TempDir work;
            test::setup_work_dir(work.path());
            Machine m{test::drives_on(work.path()), work.path()};
            Session in{m};
            fill_state(in, last);
            in.Q_W = code;
            test::write_handoff_files(in, work.path());
            // An image of 25,938 bytes without the final 1A reads the same.
            auto image = read_bytes(work.file(kTrack0ImageName));
            image.pop_back();
            test::write_bytes(work.file(kTrack0ImageName), image);

            m.memory().write_u8(kHandOffByte, kStartMark);
            m.fill_device_code_table();
            // An empty script: this path has to reach the editor's start without asking for input.
            HeadlessHost quiet({}, work.path());
            m.attach_host(&quiet);
            const ProgramEnd end = run_companion(m, work.file("MACHINE.RAM"));
            ASSERT_EQ(end.kind, ProgramEnd::Kind::kStartProgram) << end.message;
            EXPECT_EQ(end.program, work.file("ZRK.EXE"));
            EXPECT_EQ(m.Peek(kHandOffByte), kHandBackMark);
            // The memory file carries the hand-back mark to the editor.
            EXPECT_EQ(read_bytes(work.file("MACHINE.RAM"))[linear_address(kHandOffByte)],
                      kHandBackMark);

            // The same value fill_state gave, spelled out as the expectation: a drive that is
            // filled in comes back as it was, unlike the empty one in the next test.
            in.DRIVE = "A:";
            EXPECT_EQ(test::read_text(work.file(kStateFileName)), FormatHandOffState(in))
                << last << "/" << code;
            // The first image went in one byte short, so a match here proves that the run wrote it
            // anew, final byte included, and did not just leave the file alone. The length is back
            // at 25,939.
            const auto a = read_bytes(work.file(kTrack0ImageName));
            const auto b = read_bytes(work.file(kTrack1ImageName));
            EXPECT_EQ(a, NoteListImage(in.A));
            EXPECT_EQ(b, NoteListImage(in.B));
            EXPECT_EQ(a.size(), 25939u);
        }
    }
}

// Only DRIVE has a default on the way back. EXT is handed over empty too, and must still be empty
// afterwards.
TEST_F(StartUpTest, AnEmptyDriveComesBackAsB) {
    Session in{machine};
    fill_state(in, 1);
    in.DRIVE = "";
    test::write_handoff_files(in, dir.path());
    const ProgramEnd end = run("");
    ASSERT_EQ(end.kind, ProgramEnd::Kind::kStartProgram) << end.message;
    // The result is parsed into a session on a second machine, so the values checked come from the
    // state file and not from what the run left in the first machine.
    Machine m{DriveMap{}, "/tmp"};
    Session back{m};
    std::string error;
    ASSERT_TRUE(ParseHandOffState(read_bytes(dir.file(kStateFileName)), back, error)) << error;
    EXPECT_EQ(back.DRIVE, "B:");
    EXPECT_EQ(back.EXT, "");
}

TEST_F(StartUpTest, ThePlayerValueReplacesTheHandedOverOneOnlyWhenThePlayerIsThere) {
    for (const int ktune : {0, 1}) {
        TempDir work;
        test::setup_work_dir(work.path());
        Machine m{test::drives_on(work.path()), work.path()};
        // The player is installed in both rounds, so KTUNE alone decides the outcome: with 0 the
        // handed-over 77 stays, with 1 the third value given here replaces it.
        m.player().install({0x3000, 0x0100, 0x8123});
        Session in{m};
        fill_state(in, 0);
        in.KTUNE = static_cast<std::int16_t>(ktune);
        in.KTUNEPTR = 77;
        test::write_handoff_files(in, work.path());
        m.memory().write_u8(kHandOffByte, kStartMark);
        m.fill_device_code_table();
        HeadlessHost quiet({}, work.path());
        m.attach_host(&quiet);
        ASSERT_EQ(run_companion(m, work.file("MACHINE.RAM")).kind, ProgramEnd::Kind::kStartProgram);
        Machine other{DriveMap{}, "/tmp"};
        Session back{other};
        std::string error;
        ASSERT_TRUE(ParseHandOffState(read_bytes(work.file(kStateFileName)), back, error));
        // 8123h is 33059, above the signed 16-bit limit of 32767. It must come back as that
        // positive number and not as -32477.
        EXPECT_EQ(back.KTUNEPTR, ktune == 1 ? float{0x8123} : 77.0f);
    }
}

TEST_F(StartUpTest, StartUpScreenKeepsOnlyThePictureStripAndDrawsTheFrame) {
    Session in{machine};
    fill_state(in, 0);
    test::write_handoff_files(in, dir.path());
    ASSERT_EQ(run("").kind, ProgramEnd::Kind::kStartProgram);
    const Graphics& g = machine.graphics();
    EXPECT_EQ(g.pixel(0, 0, 80), 7);
    EXPECT_EQ(g.pixel(0, 639, 320), 7);
    EXPECT_EQ(g.pixel(0, 192, 200), 7);  // the frame's left edge
    EXPECT_EQ(g.pixel(0, 300, 200), 0);  // inside the frame
    EXPECT_EQ(g.pixel(0, 320, 30), 0);   // above the strip, erased
    // The band outside the frame holds the tile 22h / 88h.
    EXPECT_EQ(g.pixel(0, 2, 81), (0x88 >> (7 - 2)) & 1 ? 7 : 0);
    // The leftmost pixel of a byte is bit 7, so x = 2 is bit 5. 88h >> 5 is 4, whose lowest bit is
    // 0, so row 81 is dark there; 22h >> 5 is 1, so row 82 is lit with 7. The two rows together
    // fix which tile byte falls on odd rows and which on even ones.
    EXPECT_EQ(g.pixel(0, 2, 82), (0x22 >> (7 - 2)) & 1 ? 7 : 0);
    // The strip shows the picture's title.
    int lit = 0;
    // Counts lit pixels in an area of 316 by 26, or 8216 in all. The limit of 100 only tells a
    // drawn title from an erased area; it does not check the shape.
    for (int y = 50; y <= 75; ++y) {
        for (int x = 0; x <= 315; ++x) lit += g.pixel(0, x, y) != 0;
    }
    EXPECT_GT(lit, 100);
}

// The one RETURN answers the first message, the search fails again and the message returns, and
// then the script runs out, which ends the run with status 3. Had the early 'x' counted as an
// answer, there would be a third beep.
TEST_F(StartUpTest, MissingEditorIsAskedForAgainAfterEveryAnswer) {
    Session in{machine};
    fill_state(in, 0);
    test::write_handoff_files(in, dir.path());
    std::filesystem::remove(dir.file("ZRK.EXE"));
    machine.keyboard().push('x');  // typed before the message: dropped
    // The dump comes after the wait and before RETURN, so it catches the screen while the first
    // message stands. It leaves missing.txt with the characters and missing.attr with the
    // attributes, both read below.
    const ProgramEnd end = run("wait is not found.\ndump missing\nkey RETURN\n");
    EXPECT_EQ(end.kind, ProgramEnd::Kind::kNoMoreInput);
    EXPECT_EQ(end.status, 3);
    EXPECT_EQ(machine.beep_count(), 2);  // the message, then the repeated search
    const std::string screen = test::read_text(dir.file("missing.txt"));
    EXPECT_NE(screen.find("System overlay file"), std::string::npos);
    EXPECT_NE(screen.find("[ ZRK.EXE ]"), std::string::npos);
    // The message stands alone on its row, none of the blinking "Wait a
    // moment..." left around it.
    const auto row_14 = [this](const char* kind) {
        // Skips to row 14, counted from 0, and cuts out columns 25 to 54. The expected text is 15
        // blanks, then the 13 letters of the message and 2 more blanks, so the message starts at
        // column 40.
        std::istringstream lines(test::read_text(dir.file(std::string("missing") + kind)));
        std::string line;
        for (int row = 0; row <= 14; ++row) std::getline(lines, line);
        return line.substr(25, 30);
    };
    EXPECT_EQ(row_14(".txt"), std::string(15, ' ') + "is not found.  ");
    EXPECT_EQ(row_14(".attr"), std::string(30, '.'));
    // The state went back before the search, with the hand-back mark.
    EXPECT_EQ(machine.Peek(kHandOffByte), kHandBackMark);
    EXPECT_TRUE(test::file_exists(dir.file(kStateFileName)));
}

TEST_F(StartUpTest, MissingEditorWaitsUntilBothButtonsAreReleased) {
    Session in{machine};
    fill_state(in, 0);
    test::write_handoff_files(in, dir.path());
    std::filesystem::remove(dir.file("ZRK.EXE"));
    machine.pointer().set_button(1, true);
    machine.pointer().set_button(2, true);
    // The key comes while the right button is still held, so it is dropped.
    const ProgramEnd held = run("up left\nkey RETURN\nup right\n");
    EXPECT_EQ(held.kind, ProgramEnd::Kind::kNoMoreInput);
    // One beep means the search was not repeated: RETURN came too early to count, and after the
    // right button's release the script had nothing left to answer with. In the test above an
    // accepted RETURN leads to a second beep.
    EXPECT_EQ(machine.beep_count(), 1);
}

// A frontend that puts the editor's program file in place once the message
// asks for it, as a user changing the disk would.
class FixingHost : public HeadlessHost {
public:
    // `dir` is copied for the base class first and moved into dir_ afterwards. The order is
    // certain, as a base is initialised before the members.
    FixingHost(std::vector<ScriptAction> actions, std::string dir)
        : HeadlessHost(std::move(actions), dir), dir_(std::move(dir)) {}
    // The first beep is the sign that the message is up. The file is copied before the base class
    // feeds the next input, so the search that follows the click already finds it. fixed_ keeps
    // this to a single copy, because copy_file fails when the target exists.
    void before_read(Machine& m, InputRead what) override {
        if (!fixed_ && m.beep_count() == 1) {
            std::filesystem::copy_file(dir_ + "/ZRK.SAV", dir_ + "/ZRK.EXE");
            fixed_ = true;
        }
        HeadlessHost::before_read(m, what);
    }

private:
    std::string dir_;
    bool fixed_ = false;
};

TEST_F(StartUpTest, AClickAfterTheEditorReturnedStartsIt) {
    Session in{machine};
    fill_state(in, 0);
    test::write_handoff_files(in, dir.path());
    // The editor's file is kept under another name, so the first search misses it while FixingHost
    // still has something to copy. The fixture's run() is not used here, as it would attach a
    // plain HeadlessHost.
    std::filesystem::rename(dir.file("ZRK.EXE"), dir.file("ZRK.SAV"));
    std::vector<ScriptAction> actions;
    std::string error;
    ASSERT_TRUE(parse_script("click 10 10\n", actions, error));
    machine.memory().write_u8(kHandOffByte, kStartMark);
    machine.fill_device_code_table();
    FixingHost fixing(std::move(actions), dir.path());
    machine.attach_host(&fixing);
    const ProgramEnd end = run_companion(machine, dir.file("MACHINE.RAM"));
    EXPECT_EQ(end.kind, ProgramEnd::Kind::kStartProgram) << end.message;
    EXPECT_FALSE(machine.pointer().initialised());  // reset before the editor starts
}

TEST_F(StartUpTest, BadStartUpFilesStopWithoutTouchingTheHandOffFiles) {
    // One damaged file per case: `file` is removed or overwritten in an otherwise good directory,
    // and the stop message must contain `named_in_message`.
    struct Case {
        const char* name;
        const char* file;
        std::vector<std::uint8_t> content;  // empty: the file is removed
        const char* named_in_message;
    };
    // A well-formed beginning of a state file with LAST, the fourth number, at 0. It serves the
    // case whose fault comes only after these lines.
    const std::string head =
        "0,0,0,0,0,0,0,0,0,0,0,0,0,0\r\n0,0,0,0,0,0,0,0,0,0,0,0,0\r\n\"B:\"\r\n\"ZRK\"\r\n";
    const auto text = [](const std::string& t) {
        return std::vector<std::uint8_t>(t.begin(), t.end());
    };
    // The numeric cases lie just outside what is accepted: 70000 is above 65535, 131 is one more
    // than the highest LAST, and 26000 bytes is 61 more than a full image.
    const std::vector<Case> cases = {
        {"missing picture", "ZRK.DRW", {}, "ZRK.DRW"},
        {"missing helper", "ZRK.BIN", {}, "ZRK.BIN"},
        {"foreign helper", "ZRK.BIN", std::vector<std::uint8_t>(1040, 0x90), "ZRK.BIN"},
        {"missing state file", kStateFileName, {}, kStateFileName},
        {"missing image", kTrack1ImageName, {}, kTrack1ImageName},
        {"state with a missing item", kStateFileName, text(head + "1,0\r\n0\r\n0\r\n"),
         kStateFileName},
        {"state with a number beyond 16 bits", kStateFileName, text("0,0,0,0,0,70000\r\n"),
         kStateFileName},
        {"state with LAST 131", kStateFileName, text("0,0,0,131,0,0,0,0,0,0,0,0,0,0\r\n"),
         kStateFileName},
        {"over-long image", kTrack0ImageName, std::vector<std::uint8_t>(26000, 1),
         kTrack0ImageName},
    };
    for (const auto& c : cases) {
        TempDir work;
        test::setup_work_dir(work.path());
        Machine m{test::drives_on(work.path()), work.path()};
        Session in{m};
        fill_state(in, 2);
        test::write_handoff_files(in, work.path());
        if (c.content.empty()) {
            std::filesystem::remove(work.file(c.file));
        } else {
            test::write_bytes(work.file(c.file), c.content);
        }
        // Taken after the damage, so the later comparison asks whether the run left the files as
        // it found them, even where the file itself is the broken or missing one.
        const auto before_state = read_bytes(work.file(kStateFileName));
        const auto before_a = read_bytes(work.file(kTrack0ImageName));
        m.memory().write_u8(kHandOffByte, kStartMark);
        HeadlessHost quiet({}, work.path());
        m.attach_host(&quiet);
        const ProgramEnd end = run_companion(m, work.file("MACHINE.RAM"));
        EXPECT_EQ(end.kind, ProgramEnd::Kind::kStop) << c.name;
        // Status 2 stands for a stop on bad files, apart from 1 for a start by hand and 3 for
        // input that ran out.
        EXPECT_EQ(end.status, 2) << c.name;
        EXPECT_NE(end.message.find(c.named_in_message), std::string::npos)
            << c.name << ": " << end.message;
        EXPECT_EQ(read_bytes(work.file(kStateFileName)), before_state) << c.name;
        EXPECT_EQ(read_bytes(work.file(kTrack0ImageName)), before_a) << c.name;
    }
}

TEST_F(StartUpTest, AFailingHandBackLeavesTheOldSetOrTheNewOneNeverAMix) {
    Session in{machine};
    fill_state(in, 3);
    in.DRIVE = "";  // comes back as "B:", so the new state file differs
    test::write_handoff_files(in, dir.path());
    const std::vector<std::vector<std::uint8_t>> old_files = {
        read_bytes(dir.file(kStateFileName)), read_bytes(dir.file(kTrack0ImageName)),
        read_bytes(dir.file(kTrack1ImageName))};
    in.DRIVE = "B:";
    const std::string new_state = FormatHandOffState(in);
    const std::vector<std::uint8_t> new_state_bytes(new_state.begin(), new_state.end());
    bool saw_old = false;
    bool saw_new = false;
    // Round n makes the n-th file operation fail, so the failure moves through the whole run, from
    // the reads at the start to the last step of the hand-back. The loop ends with the first run
    // that gets through.
    for (long fail_at = 1;; ++fail_at) {
        TempDir work;
        test::setup_work_dir(work.path());
        test::write_bytes(work.file(kStateFileName), old_files[0]);
        test::write_bytes(work.file(kTrack0ImageName), old_files[1]);
        test::write_bytes(work.file(kTrack1ImageName), old_files[2]);
        Machine m{test::drives_on(work.path()), work.path()};
        m.memory().write_u8(kHandOffByte, kStartMark);
        m.dos().faults().fail_at_operation = fail_at;
        HeadlessHost quiet({}, work.path());
        m.attach_host(&quiet);
        const ProgramEnd end = run_companion(m, work.file("MACHINE.RAM"));
        if (end.kind == ProgramEnd::Kind::kStartProgram) break;  // past the last file operation
        ASSERT_EQ(end.kind, ProgramEnd::Kind::kStop) << fail_at;
        // Bounds the loop: if the run never reached the editor's start, fail_at would otherwise
        // grow without end.
        ASSERT_LT(fail_at, 50);

        // The next start completes or drops what the failed run left.
        Machine next{test::drives_on(work.path()), work.path()};
        // Recovery runs on a new machine, because the fault was set on `m` alone. Only after this
        // step must the three files agree; straight after the failure they may still be half
        // replaced.
        next.dos().recover_replacements();
        const auto state = read_bytes(work.file(kStateFileName));
        if (state == old_files[0]) {
            saw_old = true;
            EXPECT_EQ(read_bytes(work.file(kTrack0ImageName)), old_files[1]) << fail_at;
            EXPECT_EQ(read_bytes(work.file(kTrack1ImageName)), old_files[2]) << fail_at;
        } else {
            saw_new = true;
            EXPECT_EQ(state, new_state_bytes) << fail_at;
            EXPECT_EQ(read_bytes(work.file(kTrack0ImageName)), NoteListImage(in.A)) << fail_at;
            EXPECT_EQ(read_bytes(work.file(kTrack1ImageName)), NoteListImage(in.B)) << fail_at;
        }
        // Counts directory entries of every kind, so a journal or a temporary file that recovery
        // missed would push the number above seven.
        std::size_t entries = 0;
        for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(work.path()))
            ++entries;
        EXPECT_EQ(entries, 7u) << "no temporary file is left behind at " << fail_at;
    }
    // Both outcomes have to turn up. Otherwise the loop could pass without a failure on one side
    // of the point where the new set takes over.
    EXPECT_TRUE(saw_old);
    EXPECT_TRUE(saw_new);
}

TEST_F(StartUpTest, RecoveryDropsOnlyItsOwnLeftovers) {
    // Without a journal, the temporary files nobody holds are dropped; a
    // file that only looks alike is someone's and stays, and so does one a
    // live writer holds, or a link of a temporary file's name.
    for (const char* name : {".zrk-tmp.a1B2c3.ZRKTEMP0.$$$", ".zrk-tmp.Z9y8X7..zrk-replace.journal",
                             ".zrk-tmp.000000.MACHINE.RAM"}) {
        test::write_text(dir.file(name), "left over");
    }
    // Near misses of the form `.zrk-tmp.`, six letters or digits, a dot and a name: five
    // characters instead of six, no name after them, an empty name, a hyphen among the six. The
    // last entry has the right form and stays only because it is locked below.
    const std::vector<std::string> kept = {
        ".zrk-editor-notes",     ".zrk-.abcdef",           ".zrkedit.snapshot",
        "MACHINE.RAM.tmp.bak01", "MACHINE.RAM.tmpA1b2C3",  "ZRKTEMP0.$$$.tmpA1b2C3",
        ".zrk-tmp.a1B2c.SONG",   ".zrk-tmp.a1B2c3",        ".zrk-tmp.a1B2c3.",
        ".zrk-tmp.a1-2c3.SONG",  ".zrk-tmp.held00.OUT.MDC"};
    for (const std::string& name : kept) test::write_text(dir.file(name), "keep");
    std::filesystem::create_symlink(dir.file(".zrkedit.snapshot"),
                                    dir.file(".zrk-tmp.link00.SNAPSHOT"));
    // A conversion at work beside the start holds its file.
    const int held = ::open(dir.file(".zrk-tmp.held00.OUT.MDC").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    // flock locks belong to the open file and not to the process, so this one also stands against
    // another open of the same file from within this test. It must be held until recovery has run;
    // closing the descriptor lets it go.
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    Machine m{test::drives_on(dir.path()), dir.path()};
    m.dos().recover_replacements();
    ::close(held);
    for (const char* name : {".zrk-tmp.a1B2c3.ZRKTEMP0.$$$", ".zrk-tmp.Z9y8X7..zrk-replace.journal",
                             ".zrk-tmp.000000.MACHINE.RAM"}) {
        EXPECT_FALSE(test::file_exists(dir.file(name))) << name;
    }
    for (const std::string& name : kept) EXPECT_EQ(test::read_text(dir.file(name)), "keep") << name;
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file(".zrk-tmp.link00.SNAPSHOT")));
}

TEST_F(StartUpTest, RecoveryDropsTheMemoryFilesLeftoversWhereverItIsAndWhateverTheJournalSays) {
    // The memory file's unfinished writes go whether a set's journal is
    // completed or the folder is only cleaned, and in the memory file's own
    // folder when it is elsewhere (only the memory file's there); a name
    // that only looks alike, or a link of a leftover's name, stays. A set
    // an earlier build left half done, with its own form of names, is
    // completed too.
    struct Case {
        const char* name;
        bool journal;
        bool memory_elsewhere;
        // The half-written song. The earlier build's form does not match the pattern that recovery
        // sweeps by, so that file can reach its place only through the journal that names it.
        const char* temp;
    };
    constexpr const char* kTemp = ".zrk-tmp.a1B2c3.SONG.ZRK";
    for (const Case c :
         {Case{"no journal", false, false, kTemp}, Case{"a complete journal", true, false, kTemp},
          Case{"an earlier build's complete journal", true, false, ".zrk-SONG.ZRK.a1B2c3"},
          Case{"no journal, memory elsewhere", false, true, kTemp},
          Case{"a complete journal, memory elsewhere", true, true, kTemp}}) {
        SCOPED_TRACE(c.name);
        TempDir work;
        TempDir other;
        test::setup_work_dir(work.path());
        const TempDir& memory_dir = c.memory_elsewhere ? other : work;
        test::write_text(work.file(c.temp), "new song");
        test::write_text(work.file("SONG.ZRK"), "old song");
        // Each journal line holds a temporary name, a tab and the final name, and `end` closes the
        // list. With it the replacement is carried through and the song reads "new song"; without
        // it the temporary file is dropped and "old song" stays.
        if (c.journal)
            test::write_text(work.file(".zrk-replace.journal"),
                             std::string(c.temp) + "\tSONG.ZRK\nend\n");
        // Both folders get the same leftovers, even when the memory file is not elsewhere, so the
        // checks also show that recovery leaves an unrelated folder alone.
        for (const TempDir* d : {&work, &other}) {
            for (const char* name : {".zrk-tmp.A1b2C3.MACHINE.RAM", ".zrk-tmp.B1b2C3.OTHER.RAM",
                                     "MACHINE.RAM.tmpA1b2C3", "MACHINE.RAM.tmp1234567"})
                test::write_text(d->file(name), "half a memory");
            std::filesystem::create_symlink(d->file("MACHINE.RAM.tmp1234567"),
                                            d->file(".zrk-tmp.Link01.MACHINE.RAM"));
        }
        Machine m{test::drives_on(work.path()), work.path()};
        recover_cut_short_writes(m, memory_dir.file("MACHINE.RAM"));
        EXPECT_EQ(test::read_text(work.file("SONG.ZRK")), c.journal ? "new song" : "old song");
        EXPECT_FALSE(test::file_exists(work.file(c.temp)));
        EXPECT_FALSE(test::file_exists(work.file(".zrk-replace.journal")));
        for (const TempDir* d : {&work, &other}) {
            // The working directory is swept whole; another folder only of
            // the memory file's own.
            EXPECT_EQ(test::file_exists(d->file(".zrk-tmp.A1b2C3.MACHINE.RAM")),
                      d == &other && !c.memory_elsewhere)
                << d->path();
            // OTHER.RAM's leftover outlives recovery in the other folder in all the cases, even
            // when the memory file lives there, since just the memory file's own name is looked
            // for outside the working directory.
            EXPECT_EQ(test::file_exists(d->file(".zrk-tmp.B1b2C3.OTHER.RAM")), d == &other)
                << d->path();
            EXPECT_TRUE(test::file_exists(d->file("MACHINE.RAM.tmpA1b2C3"))) << d->path();
            EXPECT_TRUE(test::file_exists(d->file("MACHINE.RAM.tmp1234567"))) << d->path();
            EXPECT_TRUE(std::filesystem::is_symlink(d->file(".zrk-tmp.Link01.MACHINE.RAM")))
                << d->path();
        }
    }
}

}  // namespace
}  // namespace zrk
