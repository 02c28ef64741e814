// MAKE through its dialog, run in-process from the hand-off files to the
// hand-back, with the demo score and the .MDC files worked out for it; and
// one round trip through the programs as a user runs them.
#include "make/make_command.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "companion/run.h"
#include "frontends/headless.h"
#include "frontends/screen_dump.h"
#include "frontends/script.h"
#include "handoff/handoff_files.h"
#include "make/reference_make.h"
#include "score/mdc_conversion.h"
#include "score/score_file.h"
#include "support/command_run.h"
#include "support/test_support.h"

namespace zrk {
namespace {

using test::read_bytes;
using test::read_text;
using test::TempDir;

const std::string kDemoScore = test::fixture("TWINKLE.ZRK");
const std::string kWorkedOut00 = test::fixture("TWINKLE-SP0-TP0.MDC");
const std::string kWorkedOut11 = test::fixture("TWINKLE-SP1-TP1.MDC");

using test::kAfterDrive;
using test::kClickThird;
using test::kClickYes;
using test::kNameSong;

// The field's text when SONG was typed after "B:" and YES clicked: the name,
// the blanks of the field, then the extension. Its "." is the 24th character.
constexpr std::int16_t kDotOfTypedSong = 24;

using test::HostMaker;

// One run of the companion on a fresh working directory, which is drive A:
// and the current directory. Drive B: has a directory of its own, so that a
// capacity counts only the files on it. The state handed over holds the
// demo score, notes in bar 0 of both tracks, and track 0 as the current one.
class MakeRun : public test::CommandRun {
public:
    MakeRun() : CommandRun(3) {
        Score score;
        const auto result = ReadScoreFile(read_bytes(kDemoScore), score);
        EXPECT_EQ(result.status, ScoreReadStatus::kOk) << result.detail;
        PutScoreInSession(score, in);
        for (NoteArray* notes : {&in.A, &in.B}) {
            (*notes)(0, 1, 0) = 3;
            (*notes)(0, 1, 1) = 4;
            (*notes)(0, 1, 2) = 40;
        }
        in.TRK = 0;
    }

    // The state written back: the command code or the place of the ".",
    // the current track as handed over, the list of bar 0 of track 0 emptied
    // when the conversion ran (`committed`), and nothing else changed.
    void expect_state_back(std::int16_t q_w, bool committed) {
        read_back();
        EXPECT_EQ(back.Q_W, q_w);
        EXPECT_EQ(back.TRK, in.TRK);
        EXPECT_EQ(back.SP, in.SP);
        EXPECT_EQ(back.LAST, in.LAST);
        EXPECT_TRUE(back.TEMPO == in.TEMPO);
        NoteArray a = in.A;
        if (committed) {
            for (int f = 0; f < kNoteFields; ++f) a(0, 1, f) = 0;
        }
        EXPECT_TRUE(back.A == a) << (committed ? "bar 0 of track 0 not emptied"
                                               : "track 0 changed");
        EXPECT_TRUE(back.B == in.B) << "track 1 changed";
    }
};

std::vector<std::string> split_lines(const std::string& file) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (std::size_t end; (end = file.find("\r\n", from)) != std::string::npos; from = end + 2) {
        lines.push_back(file.substr(from, end - from));
    }
    lines.push_back(file.substr(from));
    return lines;
}

// Every byte must equal the worked-out file but the texts of the banner and
// notice lines of the closing block, which are this program's own.
void expect_worked_out_file(const std::string& got, const std::string& worked_out_path) {
    const std::string want = read_text(worked_out_path);
    ASSERT_FALSE(want.empty()) << worked_out_path;
    EXPECT_EQ(got.size(), want.size());
    const auto got_lines = split_lines(got);
    const auto want_lines = split_lines(want);
    ASSERT_EQ(got_lines.size(), want_lines.size());
    // The lines end with the closing block's rule, banner, notice and rule,
    // and the end-of-file byte after the last line end.
    const std::size_t banner = want_lines.size() - 4;
    const std::size_t notice = want_lines.size() - 3;
    for (std::size_t i = 0; i < want_lines.size(); ++i) {
        if (i == banner || i == notice) continue;
        ASSERT_EQ(got_lines[i], want_lines[i]) << "line " << i + 1;
    }
    EXPECT_EQ(got_lines.back(), "\x1A");
    const std::string& b = got_lines[banner];
    ASSERT_EQ(b.size(), 40u);
    EXPECT_EQ(b.substr(0, 10), "; ZRK.EXE ");
    EXPECT_EQ(b.substr(29), " version A ");
    const std::string& n = got_lines[notice];
    ASSERT_EQ(n.size(), 40u);
    EXPECT_EQ(n.substr(0, 2), ";[");
    EXPECT_EQ(n.back(), ']');
}

const std::string kOldFile = "an older file of this name\r\n";

TEST(MakeCommandTest, MakesTheDemoScoreForEachPreference) {
    struct Case {
        int sp;
        int tp;
        const std::string& worked_out;
    };
    for (const Case& c : {Case{0, 0, kWorkedOut00}, Case{1, 1, kWorkedOut11}}) {
        MakeRun r;
        r.in.SP = static_cast<std::int16_t>(c.sp);
        r.in.TP = static_cast<std::int16_t>(c.tp);
        const ProgramEnd end = r.run(kNameSong);
        ASSERT_EQ(end.kind, ProgramEnd::Kind::kStartProgram) << end.message;
        EXPECT_EQ(r.machine->Peek(kHandOffByte), kHandBackMark);
        ASSERT_EQ(r.disk_entries(), std::vector<std::string>{"SONG.MDC"}) << c.worked_out;
        expect_worked_out_file(read_text(r.disk.file("SONG.MDC")), c.worked_out);
        r.expect_state_back(3, true);
    }
}

// MAKE's file, written bar by bar through its dialog, the free-space checks
// and the DOS calls, holds exactly the text the conversion of the score alone
// gives, for random scores of every kind under each chord side and pair
// order.
TEST(MakeCommandTest, WritesTheConversionOfTheScoreUnderEverySetting) {
    std::mt19937 random(23);
    for (int round = 0; round < 3; ++round) {
        for (const auto& [sp, tp] :
             {std::pair{0, 0}, std::pair{0, 1}, std::pair{1, 0}, std::pair{1, 1}}) {
            MakeRun r;
            const std::int16_t lasts[] = {1, 64, 130};
            r.in.LAST = lasts[round];
            const bool chords = round % 2 == 1;
            for (int bar = 1; bar <= kMaxBars; ++bar) {
                r.in.NUME(bar) = std::uniform_int_distribution<int>(0, 2)(random) == 0
                                     ? test::random_beats(random)
                                     : std::int16_t{4};
                r.in.KY(bar) = 0;
                for (const int track : {0, 1})
                    test::random_note_list(random, r.in, track, bar, chords);
            }
            r.in.TEMPO.clear();
            const int marks = std::uniform_int_distribution<int>(0, 300)(random);
            for (int i = 0; i < marks; ++i) {
                r.in.TEMPO(std::uniform_int_distribution<int>(1, kTempoCells - 1)(random)) =
                    test::random_value(random, 60, 200);
            }
            // The hand-off carries the beats, keys and tempo marks of bars 0
            // to LAST only; the companion sees none beyond them.
            for (int bar = r.in.LAST + 1; bar <= kMaxBars; ++bar) {
                r.in.NUME(bar) = 0;
                r.in.KY(bar) = 0;
            }
            for (int i = kStepsPerBar * r.in.LAST + 1; i < kTempoCells; ++i) r.in.TEMPO(i) = 0;
            r.in.SP = static_cast<std::int16_t>(sp);
            r.in.TP = static_cast<std::int16_t>(tp);
            Score score;
            static_cast<ScoreArrays&>(score) = r.in;
            score.LAST = r.in.LAST;
            const std::vector<std::uint8_t> want =
                MdcFileOfScore(score, static_cast<std::int16_t>(sp), static_cast<std::int16_t>(tp));

            const ProgramEnd end = r.run(kNameSong);
            ASSERT_EQ(end.kind, ProgramEnd::Kind::kStartProgram) << end.message;
            ASSERT_EQ(r.disk_entries(), std::vector<std::string>{"SONG.MDC"});
            const std::vector<std::uint8_t> got = read_bytes(r.disk.file("SONG.MDC"));
            ASSERT_EQ(got, want) << "round " << round << ", SP " << sp << ", TP " << tp;
        }
    }
}

TEST(MakeCommandTest, ReplacingAFileLeavesNoBackupAndQwHoldsThePlaceOfTheDot) {
    MakeRun r;
    test::write_text(r.disk.file("SONG.MDC"), kOldFile);
    const ProgramEnd end = r.run(kNameSong + "wait Overwrite?\n" + kClickYes);
    ASSERT_EQ(end.kind, ProgramEnd::Kind::kStartProgram) << end.message;
    ASSERT_EQ(r.disk_entries(), std::vector<std::string>{"SONG.MDC"});
    expect_worked_out_file(read_text(r.disk.file("SONG.MDC")), kWorkedOut00);
    r.expect_state_back(kDotOfTypedSong, true);
}

TEST(MakeCommandTest, AnsweringNoLeavesTheFileAndStartsTheDialogAgain) {
    MakeRun r;
    test::write_text(r.disk.file("SONG.MDC"), kOldFile);
    const ProgramEnd end = r.run(kNameSong + "wait Overwrite?\ndump question\n" + kClickThird +
                                 "dump again\n" + kClickThird);
    ASSERT_EQ(end.kind, ProgramEnd::Kind::kStartProgram) << end.message;
    EXPECT_EQ(r.dump_row("question", 14).substr(28, 19), "File already exist.");
    EXPECT_EQ(r.dump_row("question", 15).substr(31, 10), "Overwrite?");
    EXPECT_EQ(r.dump_row("again", 9).substr(25, 4), "MAKE");
    EXPECT_EQ(r.dump_row("again", 13).substr(28, 23), "B:" + std::string(21, ' '));
    EXPECT_EQ(r.disk_entries(), std::vector<std::string>{"SONG.MDC"});
    EXPECT_EQ(read_text(r.disk.file("SONG.MDC")), kOldFile);
    // The commit comes after the question, so nothing was committed.
    r.expect_state_back(3, false);
}

TEST(MakeCommandTest, ExitWritesAndCommitsNothing) {
    MakeRun r;
    const ProgramEnd end = r.run(kAfterDrive + "type SONG\n" + kClickThird);
    ASSERT_EQ(end.kind, ProgramEnd::Kind::kStartProgram) << end.message;
    EXPECT_TRUE(r.disk_entries().empty());
    r.expect_state_back(3, false);
}

TEST(MakeCommandTest, RefusalsShowTheirMessageAndTouchNothing) {
    enum class DriveB { kMapped, kWriteProtected, kUnmapped };
    struct Case {
        const char* name;
        const char* typed;  // replaces the field's text
        const char* message;
        DriveB drive_b;
    };
    const std::vector<Case> cases = {
        {"a backslash in the name", "B:SUB\\SONG", "Path not feature.", DriveB::kMapped},
        {"a wildcard in the name", "B:SO*", "Bad drive specification.", DriveB::kMapped},
        {"a write-protected drive", "B:SONG", "File write protected.", DriveB::kWriteProtected},
        {"an unmapped drive", "B:SONG", "Disk not ready.", DriveB::kUnmapped},
    };
    for (const Case& c : cases) {
        MakeRun r;
        test::write_text(r.disk.file("SONG.MDC"), kOldFile);
        if (c.drive_b == DriveB::kWriteProtected)
            r.drives.set(1, DriveConfig{r.disk.path(), true, std::nullopt});
        if (c.drive_b == DriveB::kUnmapped) r.drives.unset(1);
        const ProgramEnd end =
            r.run("key DEL DEL\ntype " + std::string(c.typed) + "\n" + kClickYes + "wait " +
                  c.message + "\ndump message\nkey RETURN\ndump again\n" + kClickThird);
        ASSERT_EQ(end.kind, ProgramEnd::Kind::kStartProgram) << c.name << ": " << end.message;
        r.expect_strip("message", c.message);
        EXPECT_EQ(r.dump_row("again", 9).substr(25, 4), "MAKE") << c.name;
        EXPECT_EQ(r.disk_entries(), std::vector<std::string>{"SONG.MDC"}) << c.name;
        EXPECT_EQ(read_text(r.disk.file("SONG.MDC")), kOldFile) << c.name;
        r.expect_state_back(3, false);
    }
}

// A frontend that frees space on drive B: while "Disk full." is shown, as a
// user deleting a file elsewhere would, and notes what stood on the drive
// when the next attempt's dialog opened.
class FreeingHost : public HeadlessHost {
public:
    FreeingHost(std::vector<ScriptAction> actions, const std::string& dump_dir,
                std::string disk_dir)
        : HeadlessHost(std::move(actions), dump_dir), disk_dir_(std::move(disk_dir)) {}

    void before_read(Machine& m, InputRead what) override {
        const bool shown = screen_contains(m, "Disk full.");
        if (shown && !freed_) {
            std::filesystem::remove(disk_dir_ + "/FILLER.DAT");
            freed_ = true;
        }
        // The first look at the keyboard after the message is the next
        // dialog's.
        if (freed_ && !shown && !noted_ && what == InputRead::kKey) {
            noted_ = true;
            for (const auto& e : std::filesystem::directory_iterator(disk_dir_)) {
                entries_after_failure.push_back(e.path().filename().string());
            }
            std::sort(entries_after_failure.begin(), entries_after_failure.end());
            file_after_failure = read_text(disk_dir_ + "/SONG.MDC");
        }
        HeadlessHost::before_read(m, what);
    }

    std::vector<std::string> entries_after_failure;
    std::string file_after_failure;

private:
    std::string disk_dir_;
    bool freed_ = false;
    bool noted_ = false;
};

TEST(MakeCommandTest, DiskFullInTheConversionRestoresTheFileAndASecondAttemptWritesItWhole) {
    MakeRun r;
    // The old file and the filler take three clusters; one is free, and the
    // new file outgrows it before its last bar.
    const std::string old_file(1500, 'o');
    test::write_text(r.disk.file("SONG.MDC"), old_file);
    test::write_text(r.disk.file("FILLER.DAT"), std::string(kClusterBytes, 'f'));
    r.drives.set(1, DriveConfig{r.disk.path(), false, 4 * kClusterBytes});
    FreeingHost* freeing = nullptr;
    const HostMaker make_host = [&](std::vector<ScriptAction> actions,
                                    const std::string& dump_dir) {
        auto host = std::make_unique<FreeingHost>(std::move(actions), dump_dir, r.disk.path());
        freeing = host.get();
        return host;
    };
    const std::string attempt = kNameSong + "wait Overwrite?\n" + kClickYes;
    const ProgramEnd end =
        r.run(attempt + "wait Disk full.\ndump message\nkey RETURN\n" + attempt, make_host);
    ASSERT_EQ(end.kind, ProgramEnd::Kind::kStartProgram) << end.message;
    r.expect_strip("message", "Disk full.");
    ASSERT_NE(freeing, nullptr);
    EXPECT_EQ(freeing->entries_after_failure, std::vector<std::string>{"SONG.MDC"});
    EXPECT_TRUE(freeing->file_after_failure == old_file) << "the replaced file is not back whole";

    ASSERT_EQ(r.disk_entries(), std::vector<std::string>{"SONG.MDC"});
    expect_worked_out_file(read_text(r.disk.file("SONG.MDC")), kWorkedOut00);
    r.expect_state_back(kDotOfTypedSong, true);
}

TEST(MakeCommandTest, RoundTripThroughTheProgramsWritesTheFile) {
    TempDir dir;
    test::setup_work_dir(dir.path());
    test::write_text(dir.file("make.txt"), "# MAKE of B:SONG\n" + kNameSong);
    const auto result = test::run_program({ZRK_EDITOR_BIN, "make", "--score", kDemoScore, "--sp",
                                           "1", "--tp", "1", "--", "--script", "make.txt"},
                                          dir.path());
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find("command code Q.W: 3"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("file written: SONG.MDC (1230 bytes)"), std::string::npos)
        << result.out;
    expect_worked_out_file(read_text(dir.file("SONG.MDC")), kWorkedOut11);
}

}  // namespace
}  // namespace zrk
