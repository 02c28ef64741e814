// SAVE through its dialog, run in-process from the hand-off files to the
// hand-back: names and extensions, refusals, the overwrite question and the
// backup, full and unusable drives, and what goes back to the editor.
#include "scorefile/save_command.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "companion/run.h"
#include "frontends/headless.h"
#include "frontends/script.h"
#include "handoff/disk_checks.h"
#include "handoff/handoff_files.h"
#include "machine/helper.h"
#include "score/score_file.h"
#include "support/command_run.h"
#include "support/test_support.h"

namespace zrk {
namespace {

using test::read_bytes;
using test::read_text;
using test::TempDir;

using test::kAfterDrive;
using test::kClickThird;
using test::kClickYes;
using test::kNameSong;

// A SAVE run: command code 1.
class CompanionRun : public test::CommandRun {
public:
    CompanionRun() : CommandRun(1) {}
};

// The name field is 23 characters wide, so a dumped field compares equal only with its trailing
// blanks: "B:SONG.ZRK" becomes those 10 characters and 13 blanks. A longer text would be cut to
// 23.
std::string padded(const std::string& text) {
    std::string out = text;
    out.resize(23, ' ');
    return out;
}

// A score of `last` bars whose files grow by some 400 bytes a bar: a full
// list on track 0, one note on track 1, and tempo marks at steps 1 and 40
// that differ from bar to bar. Bar 0 holds notes on both tracks, and the
// current track is 1.
void fill_score(Session& s, int last) {
    s.LAST = static_cast<std::int16_t>(last);
    s.TRK = 1;
    for (int b = 1; b <= last; ++b) {
        s.NUME(b) = 4;
        // Bar 1 gets key -1, bar 2 key 0 and bar 3 key 1, so a score of three bars takes a
        // negative, a zero and a positive key through the file.
        s.KY(b) = static_cast<std::int16_t>(b - 2);
        for (int e = 1; e <= kNoteEntries; ++e) {
            s.A(b, e, 0) = static_cast<std::int16_t>(e);
            s.A(b, e, 1) = 1;
            // Pitches depend on both the entry and the bar, so lists written under the wrong bar
            // show up as a difference: entry 1 is 22 in bar 1 and 23 in bar 2.
            s.A(b, e, 2) = static_cast<std::int16_t>(20 + e + b);
        }
        s.B(b, 1, 0) = 1;
        s.B(b, 1, 1) = 32;
        s.B(b, 1, 2) = static_cast<std::int16_t>(40 + b);
        s.TEMPO(Session::tempo_index(b, 1)) = static_cast<std::int16_t>(100 + b);
        // Several tests rely on this value: with three bars the mark at step 40 of bar 3 is 63,
        // which they expect to find in Q_W after a save.
        s.TEMPO(Session::tempo_index(b, 40)) = static_cast<std::int16_t>(60 + b);
    }
    // The pairs hold pointers, so the loop writes into the session's own arrays. Both tracks get
    // the same starts and lengths but other pitches, 30 and 32 on A, 33 and 35 on B, so neither
    // bar 0 can pass for the other.
    for (const auto& [notes, pitch] : {std::pair{&s.A, 30}, std::pair{&s.B, 33}}) {
        (*notes)(0, 1, 0) = 1;
        (*notes)(0, 1, 1) = 8;
        (*notes)(0, 1, 2) = static_cast<std::int16_t>(pitch);
        (*notes)(0, 2, 0) = 9;
        (*notes)(0, 2, 1) = 8;
        (*notes)(0, 2, 2) = static_cast<std::int16_t>(pitch + 2);
    }
}

// Copies the parts of a session that make up a score, so that FormatScoreFile can give the text a
// save should produce. The tests pass the input session, not the one handed back, as its bar 0 is
// still filled.
Score score_of(const Session& s) {
    Score score;
    score.LAST = s.LAST;
    score.A = s.A;
    score.B = s.B;
    score.NUME = s.NUME;
    score.KY = s.KY;
    score.TEMPO = s.TEMPO;
    return score;
}

// The text of the file up to and including bar `bars`, before the notice.
std::string file_through_bar(const Session& s, int bars) {
    std::string out;
    // The header is made from s.LAST and not from `bars`. A file cut short by a full drive still
    // starts with the bar count of the whole score, and the expected text has to match that.
    for (const auto& line : ScoreFileHeaderLines(s.LAST)) out += line + "\r\n";
    for (int b = 1; b <= bars; ++b) {
        for (const auto& line : ScoreFileBarLines(s.A, s.B, s.NUME, s.KY, s.TEMPO, b))
            out += line + "\r\n";
    }
    return out;
}

// Rounds up to whole clusters: 0 bytes need 0, 1 byte and kClusterBytes bytes need 1, and
// kClusterBytes + 1 bytes need 2.
std::uint64_t clusters_for(std::size_t bytes) {
    return (bytes + kClusterBytes - 1) / kClusterBytes;
}

// The bar before which a drive of the returned number of free clusters has
// none left: the first bar after one that took the file into a new cluster.
int bar_that_finds_the_drive_full(const Session& s, std::uint64_t& free_clusters) {
    // The loop starts at 2 because it compares the file through bar b - 2 with the file through
    // bar b - 1. For b = 2 that is the bare header against the header and bar 1.
    for (int b = 2; b <= s.LAST; ++b) {
        const std::size_t before = file_through_bar(s, b - 2).size();
        const std::size_t after = file_through_bar(s, b - 1).size();
        if (clusters_for(after) > clusters_for(before)) {
            // With just this many clusters the file through bar b - 1 still fits but takes the
            // last one, so the check before bar b finds none. Had bar b - 1 stayed within the
            // clusters already in use, the drive would have been full at an earlier bar.
            free_clusters = clusters_for(after);
            return b;
        }
    }
    // No bar before the last one took a new cluster. `free_clusters` is left as the caller set it,
    // so callers must check for a result above 0 before using it.
    return 0;
}

// A list of the current track's bar 0 emptied, the rest as it was.
NoteArray with_bar_zero_emptied(NoteArray notes) {
    // Entries count from 1 and fields from 0. The array came in by value, so the caller's session
    // keeps its bar 0.
    for (int e = 1; e <= kNoteEntries; ++e) {
        for (int f = 0; f < kNoteFields; ++f) notes(0, e, f) = 0;
    }
    return notes;
}

// Differs from what a save writes, so a look at the content tells whether the old file was kept,
// replaced or put back.
const std::string kOldFile = "an older file of this name\r\n";

TEST(SaveTest, SavesTheScoreAndCommitsBarZeroOfTheCurrentTrack) {
    CompanionRun r;
    fill_score(r.in, 3);
    const ProgramEnd end = r.run(kNameSong);
    ASSERT_EQ(end.kind, ProgramEnd::Kind::kStartProgram) << end.message;
    EXPECT_EQ(r.machine->Peek(kHandOffByte), kHandBackMark);
    // The list has to match exactly, so a backup or a second file left on the drive fails the test
    // as well.
    EXPECT_EQ(r.disk_entries(), std::vector<std::string>{"SONG.ZRK"});
    EXPECT_EQ(read_text(r.disk.file("SONG.ZRK")), FormatScoreFile(score_of(r.in)));

    // Has to come before the checks on r.back, which look at the state handed to the editor and
    // not at the input in r.in.
    r.read_back();
    // The tempo marks went out through Q.W: the mark of bar 3, step 40.
    EXPECT_EQ(r.back.Q_W, 63);
    EXPECT_EQ(r.back.LAST, 3);
    EXPECT_TRUE(r.back.TEMPO == r.in.TEMPO);
    EXPECT_TRUE(r.back.NUME == r.in.NUME);
    EXPECT_TRUE(r.back.A == r.in.A);
    // The current track is 1, so its array B comes back with bar 0 zeroed and bars 1 to 3
    // unchanged. A must come back whole, with its own bar 0 still filled.
    EXPECT_TRUE(r.back.B == with_bar_zero_emptied(r.in.B));
}

TEST(SaveTest, NameWithoutAnExtensionGetsTheDefaultOne) {
    struct Case {
        const char* ext;
        const char* typed;
        const char* written;
    };
    // A default extension holding "*" or "?" gives way to ZRK, while a plain one such as DAT is
    // used as it is. An extension in the typed name wins over both, and a name typed in lower case
    // is written in upper case.
    const std::vector<Case> cases = {
        {"ZRK", "SONG", "SONG.ZRK"},     {"*", "SONG", "SONG.ZRK"},
        {"A?C", "SONG", "SONG.ZRK"},     {"DAT", "SONG", "SONG.DAT"},
        {"ZRK", "SONG.TXT", "SONG.TXT"}, {"DAT", "song.txt", "SONG.TXT"},
    };
    for (const Case& c : cases) {
        // A new run for each case starts with an empty disk, so the directory check sees just the
        // file of this case.
        CompanionRun r;
        fill_score(r.in, 1);
        r.in.EXT = c.ext;
        const ProgramEnd end = r.run(kAfterDrive + "type " + c.typed + "\n" + kClickYes);
        ASSERT_EQ(end.kind, ProgramEnd::Kind::kStartProgram)
            << c.ext << " " << c.typed << ": " << end.message;
        EXPECT_EQ(r.disk_entries(), std::vector<std::string>{c.written}) << c.ext << " " << c.typed;
        EXPECT_EQ(read_text(r.disk.file(c.written)), FormatScoreFile(score_of(r.in))) << c.written;
    }
}

TEST(SaveTest, KeyEndingReopensTheFieldWithTheNameOnlyWhenAnExtensionWasAppended) {
    struct Case {
        const char* typed;
        const char* key;
        const char* reopened;  // the field's text when it opens again
        const char* written;   // what a click on YES then writes; empty: nothing
    };
    // After RETURN or ESC the appended extension shows in the field. A name typed with its own
    // extension gets nothing appended, so the field falls back to the bare "B:", and the click on
    // YES that follows is refused.
    const std::vector<Case> cases = {
        {"SONG", "RETURN", "B:SONG.ZRK", "SONG.ZRK"},
        {"SONG", "ESC", "B:SONG.ZRK", "SONG.ZRK"},
        // The arrows leave the field untrimmed: the extension follows the
        // blanks and is cut off when the field opens again.
        {"SONG", "DOWN", "B:SONG", "SONG.ZRK"},
        {"SONG.TXT", "RETURN", "B:", ""},
    };
    for (const Case& c : cases) {
        CompanionRun r;
        fill_score(r.in, 1);
        // The field is dumped before YES is clicked, as a successful save ends the run. The last
        // click matters for the case that writes nothing: it leaves the dialog, which is still
        // open after the refusal.
        const ProgramEnd end = r.run(kAfterDrive + "type " + c.typed + "\nkey " + c.key +
                                     "\ndump reopened\n" + kClickYes + kClickThird);
        ASSERT_EQ(end.kind, ProgramEnd::Kind::kStartProgram)
            << c.typed << " " << c.key << ": " << end.message;
        EXPECT_EQ(r.field("reopened"), padded(c.reopened)) << c.typed << " " << c.key;
        const std::string written = c.written;
        EXPECT_EQ(r.disk_entries(),
                  written.empty() ? std::vector<std::string>{} : std::vector{written})
            << c.typed << " " << c.key;
    }
}

TEST(SaveTest, NamesRefusedWithABeepOnlyAreEditedAgain) {
    // Counts the beeps of a run that opens the dialog and leaves it at once. The cases are
    // measured against this figure, so beeps that belong to the dialog itself do not have to be
    // known here.
    int beeps_without_refusal = 0;
    {
        CompanionRun r;
        fill_score(r.in, 1);
        ASSERT_EQ(r.run(kClickThird).kind, ProgramEnd::Kind::kStartProgram);
        beeps_without_refusal = r.machine->beep_count();
    }
    struct Case {
        const char* name;
        std::string input;
    };
    const std::vector<Case> cases = {
        {"a bare drive", ""},
        {"an empty field", "key DEL DEL\n"},
        {"a name ending in a backslash", kAfterDrive + "type SUB\\\n"},
        {"a name holding $$$", kAfterDrive + "type SONG.$$$\n"},
    };
    for (const Case& c : cases) {
        CompanionRun r;
        fill_score(r.in, 1);
        const ProgramEnd end = r.run(c.input + kClickYes + "dump refused\n" + kClickThird);
        ASSERT_EQ(end.kind, ProgramEnd::Kind::kStartProgram) << c.name << ": " << end.message;
        // Exactly one beep more than the plain run: a silent refusal fails here, and so does one
        // that beeps twice.
        EXPECT_EQ(r.machine->beep_count(), beeps_without_refusal + 1) << c.name;
        // No message strip: the button row stands as the dialog drew it.
        EXPECT_EQ(r.dump_row("refused", 15).substr(25, 30), std::string(19, ' ') + "YES   EXIT ")
            << c.name;
        // The field opens again with its default, not with the refused text.
        EXPECT_EQ(r.field("refused"), padded("B:")) << c.name;
        EXPECT_TRUE(r.disk_entries().empty()) << c.name;
        r.read_back();
        // Q_W still holds the command code 1, since a refused name does not get as far as writing
        // tempo marks.
        EXPECT_EQ(r.back.Q_W, 1) << c.name;
    }
}

TEST(SaveTest, PathsAndWildcardsAreRefusedWithAMessageAndAFreshDialog) {
    struct Case {
        const char* typed;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"B:SUB\\SONG", "Path not feature."},
        {"B:S*", "Bad drive specification."},
        {"B:S?NG.ZRK", "Bad drive specification."},
        // A "\" is reported before a wildcard.
        {"B:*\\SONG", "Path not feature."},
    };
    for (const Case& c : cases) {
        CompanionRun r;
        fill_score(r.in, 1);
        // The two DEL keys empty the field of its default "B:", so the typed text brings its own
        // drive. The dialog is dumped a second time after RETURN has closed the message, and the
        // last click then leaves it.
        const ProgramEnd end =
            r.run("key DEL DEL\ntype " + std::string(c.typed) + "\n" + kClickYes + "wait " +
                  c.message + "\ndump message\nkey RETURN\ndump again\n" + kClickThird);
        ASSERT_EQ(end.kind, ProgramEnd::Kind::kStartProgram) << c.typed << ": " << end.message;
        r.expect_strip("message", c.message);
        // The title is back on row 9, which shows that the whole dialog was drawn again and not
        // just the name field.
        EXPECT_EQ(r.dump_row("again", 9).substr(25, 4), "SAVE") << c.typed;
        EXPECT_EQ(r.field("again"), padded("B:")) << c.typed;
        EXPECT_TRUE(r.disk_entries().empty()) << c.typed;
    }
}

TEST(SaveTest, DiskCheckFailuresAreReportedAndTouchNothing) {
    struct Case {
        const char* name;
        std::optional<DriveConfig> drive_b;  // none: B: is not mapped
        const char* message;
    };
    // The empty host directory is a placeholder that the loop fills in, because the directory
    // exists only once the run has been set up.
    const std::vector<Case> cases = {
        {"a write-protected drive", DriveConfig{"", true, std::nullopt}, "File write protected."},
        {"an unmapped drive", std::nullopt, "Disk not ready."},
        {"a drive without a free cluster", DriveConfig{"", false, 2 * kClusterBytes}, "Disk full."},
    };
    for (const Case& c : cases) {
        CompanionRun r;
        fill_score(r.in, 1);
        // This length takes 2 clusters with 10 bytes to spare, so a drive of 2 clusters has none
        // free. The file also bears the name being saved, yet the script answers no overwrite
        // question: the disk checks have to report first.
        test::write_text(r.disk.file("SONG.ZRK"), std::string(2 * kClusterBytes - 10, 'x'));
        if (c.drive_b) {
            DriveConfig config = *c.drive_b;
            config.host_dir = r.disk.path();
            // Drive numbers count from 0 for A:, so 1 is B:.
            r.drives.set(1, config);
        } else {
            // B: is gone for the program, but the host directory stays, so the checks below can
            // still look at the old file.
            r.drives.unset(1);
        }
        const ProgramEnd end =
            r.run(kNameSong + "wait " + c.message + "\ndump message\nkey RETURN\n" + kClickThird);
        ASSERT_EQ(end.kind, ProgramEnd::Kind::kStartProgram) << c.name << ": " << end.message;
        r.expect_strip("message", c.message);
        EXPECT_EQ(r.disk_entries(), std::vector<std::string>{"SONG.ZRK"}) << c.name;
        EXPECT_EQ(read_text(r.disk.file("SONG.ZRK")), std::string(2 * kClusterBytes - 10, 'x'))
            << c.name;
    }
}

TEST(SaveTest, AnsweringNoLeavesTheFileAndStartsTheDialogAgain) {
    CompanionRun r;
    fill_score(r.in, 1);
    test::write_text(r.disk.file("SONG.ZRK"), kOldFile);
    // The same click serves twice: it answers no to the question, and once the dialog has started
    // again it leaves by EXIT.
    const ProgramEnd end = r.run(kNameSong + "wait Overwrite?\ndump question\n" + kClickThird +
                                 "dump again\n" + kClickThird);
    ASSERT_EQ(end.kind, ProgramEnd::Kind::kStartProgram) << end.message;
    EXPECT_EQ(r.dump_row("question", 14).substr(25, 30), "   File already exist.        ");
    EXPECT_EQ(r.dump_row("question", 14, ".attr").substr(25, 30), std::string(30, 'r'));
    EXPECT_EQ(r.dump_row("question", 15).substr(31, 10), "Overwrite?");
    // YES stands at position 44 and N O at 50, the places of YES and EXIT in the dialog's own
    // button row. That is why the scripts can use the same two clicks for both.
    EXPECT_EQ(r.dump_row("question", 15).substr(44, 10), "YES   N O ");
    EXPECT_EQ(r.dump_row("again", 9).substr(25, 4), "SAVE");
    EXPECT_EQ(r.field("again"), padded("B:"));
    EXPECT_EQ(r.disk_entries(), std::vector<std::string>{"SONG.ZRK"});
    EXPECT_EQ(read_text(r.disk.file("SONG.ZRK")), kOldFile);
    r.read_back();
    EXPECT_EQ(r.back.Q_W, 1);
}

TEST(SaveTest, ReplacingAFileLeavesNoBackupAndQwHoldsTheLastStepsMark) {
    // 63 is the mark fill_score sets at step 40 of bar 3. The run with 0 shows that Q_W follows
    // the last step even when it has no mark, and does not keep the last mark that was above 0.
    for (const std::int16_t last_mark : {std::int16_t{63}, std::int16_t{0}}) {
        CompanionRun r;
        fill_score(r.in, 3);
        r.in.TEMPO(Session::tempo_index(3, 40)) = last_mark;
        test::write_text(r.disk.file("SONG.ZRK"), kOldFile);
        const ProgramEnd end = r.run(kNameSong + "wait Overwrite?\n" + kClickYes);
        ASSERT_EQ(end.kind, ProgramEnd::Kind::kStartProgram) << end.message;
        // The old file is renamed to a backup during the replacement, so a SONG.$$$ still listed
        // here would mean that it was not removed afterwards.
        EXPECT_EQ(r.disk_entries(), std::vector<std::string>{"SONG.ZRK"}) << last_mark;
        EXPECT_EQ(read_text(r.disk.file("SONG.ZRK")), FormatScoreFile(score_of(r.in))) << last_mark;
        r.read_back();
        EXPECT_EQ(r.back.Q_W, last_mark);
    }
}

TEST(SaveTest, BackupNameAlreadyTakenRefusesTheSaveAndKeepsBothFiles) {
    CompanionRun r;
    fill_score(r.in, 1);
    test::write_text(r.disk.file("SONG.ZRK"), kOldFile);
    test::write_text(r.disk.file("SONG.$$$"), "a backup left behind\r\n");
    // The clash is found only after the user has agreed to overwrite, so the script must answer
    // YES before it waits for the message.
    const ProgramEnd end =
        r.run(kNameSong + "wait Overwrite?\n" + kClickYes +
              "wait Backup file already exists.\ndump message\nkey RETURN\n" + kClickThird);
    ASSERT_EQ(end.kind, ProgramEnd::Kind::kStartProgram) << end.message;
    r.expect_strip("message", "Backup file already exists.");
    EXPECT_EQ(r.disk_entries(), (std::vector<std::string>{"SONG.$$$", "SONG.ZRK"}));
    EXPECT_EQ(read_text(r.disk.file("SONG.ZRK")), kOldFile);
    EXPECT_EQ(read_text(r.disk.file("SONG.$$$")), "a backup left behind\r\n");
}

TEST(SaveTest, DiskFullWhileReplacingPutsTheOldFileBack) {
    CompanionRun r;
    fill_score(r.in, 5);
    std::uint64_t free_clusters = 0;
    ASSERT_GT(bar_that_finds_the_drive_full(r.in, free_clusters), 0);
    // One cluster and 100 bytes, so the old file takes 2 clusters.
    const std::string old_file(kClusterBytes + 100, 'o');
    test::write_text(r.disk.file("SONG.ZRK"), old_file);
    // The old file stays on the drive as the backup while the new one is written, so its 2
    // clusters are added to the capacity. That leaves the new file exactly `free_clusters`, and
    // the drive runs full in the middle of the score.
    r.drives.set(1, DriveConfig{r.disk.path(), false,
                                (clusters_for(old_file.size()) + free_clusters) * kClusterBytes});
    const ProgramEnd end =
        r.run(kNameSong + "wait Overwrite?\n" + kClickYes +
              "wait Disk full.\ndump message\nkey RETURN\ndump again\n" + kClickThird);
    ASSERT_EQ(end.kind, ProgramEnd::Kind::kStartProgram) << end.message;
    r.expect_strip("message", "Disk full.");
    EXPECT_EQ(r.dump_row("again", 9).substr(25, 4), "SAVE");
    EXPECT_EQ(r.disk_entries(), std::vector<std::string>{"SONG.ZRK"});
    // Compared inside EXPECT_TRUE so that a failure prints the short message and not two whole
    // files.
    EXPECT_TRUE(read_text(r.disk.file("SONG.ZRK")) == old_file)
        << "the replaced file is not back whole";
}

TEST(SaveTest, NewFileThatRunsOutOfSpaceStaysWithTheBarsWrittenBeforeTheCheck) {
    CompanionRun r;
    fill_score(r.in, 5);
    std::uint64_t free_clusters = 0;
    const int full_at = bar_that_finds_the_drive_full(r.in, free_clusters);
    ASSERT_GT(full_at, 0);
    const std::string written = file_through_bar(r.in, full_at - 1);
    // The closing 1A goes into the unused rest of the last cluster. If the bars ended exactly on a
    // cluster boundary, that byte would need one more cluster and the drive has none.
    ASSERT_NE(written.size() % kClusterBytes, 0u) << "the closing 1A must fit";
    // No file of this name exists, so the new file has the whole capacity to itself. With no
    // backup to put back, the unfinished file is expected to stay.
    r.drives.set(1, DriveConfig{r.disk.path(), false, free_clusters * kClusterBytes});
    const ProgramEnd end =
        r.run(kNameSong + "wait Disk full.\nkey RETURN\ndump again\n" + kClickThird);
    ASSERT_EQ(end.kind, ProgramEnd::Kind::kStartProgram) << end.message;
    EXPECT_EQ(r.dump_row("again", 9).substr(25, 4), "SAVE");
    EXPECT_EQ(r.disk_entries(), std::vector<std::string>{"SONG.ZRK"});
    // The check before bar `full_at` found no free cluster: the file holds
    // the bars before it, closed with its 1A.
    const std::string partial = read_text(r.disk.file("SONG.ZRK"));
    EXPECT_TRUE(partial == written + "\x1A")
        << partial.size() << " bytes on the disk, " << written.size() + 1 << " expected";
}

TEST(SaveTest, ExitWritesAndCommitsNothing) {
    CompanionRun r;
    fill_score(r.in, 2);
    test::write_text(r.disk.file("SONG.ZRK"), kOldFile);
    // The name is typed in full before the click on EXIT, so the test shows that a valid name
    // alone does not start a save.
    const ProgramEnd end = r.run(kAfterDrive + "type SONG\n" + kClickThird);
    ASSERT_EQ(end.kind, ProgramEnd::Kind::kStartProgram) << end.message;
    EXPECT_EQ(r.disk_entries(), std::vector<std::string>{"SONG.ZRK"});
    EXPECT_EQ(read_text(r.disk.file("SONG.ZRK")), kOldFile);
    r.read_back();
    EXPECT_EQ(r.back.Q_W, 1);
    EXPECT_TRUE(r.back.A == r.in.A);
    // Bar 0 of the current track is still filled here, while after a save it comes back emptied.
    EXPECT_TRUE(r.back.B == r.in.B);
}

TEST(SaveTest, ScoreWithoutBarsWritesTheFourLineFile) {
    // Spelled out and not taken from FormatScoreFile, so the layout is checked on its own: the
    // header, a line holding 1A, the count 0 between blanks and the notice, then the closing 1A.
    const std::string four_lines =
        std::string("ZRK.EXE version A\r\n\x1A\r\n 0 \r\n") + kScoreNoticeLine + "\r\n\x1A";
    // Q.W keeps the command code, or the place of the "." in the field's
    // text (the name, its blanks, then ".ZRK") when a file was replaced.
    for (const bool replace : {false, true}) {
        CompanionRun r;
        fill_score(r.in, 0);
        if (replace) test::write_text(r.disk.file("SONG.ZRK"), kOldFile);
        const ProgramEnd end = r.run(kNameSong + (replace ? "wait Overwrite?\n" + kClickYes : ""));
        ASSERT_EQ(end.kind, ProgramEnd::Kind::kStartProgram) << end.message;
        EXPECT_EQ(r.disk_entries(), std::vector<std::string>{"SONG.ZRK"});
        EXPECT_EQ(read_text(r.disk.file("SONG.ZRK")), four_lines);
        r.read_back();
        // The field is 23 characters wide and the extension follows its blanks, so the "." is
        // character 24. Without bars no tempo mark is written over that value.
        EXPECT_EQ(r.back.Q_W, replace ? 24 : 1);
    }
}

// The body of the file on its own, to see the progress figure, which the
// dialog clears before anyone could read it.
class SaveBodyTest : public ::testing::Test {
protected:
    // Writes the body of a score of `last` bars to B:SONG.ZRK on a drive of
    // that capacity; true when it completed.
    bool write_body(int last, std::optional<std::uint64_t> capacity = std::nullopt) {
        // The fixture's directory is shared by the calls within a test. An earlier file would take
        // clusters from the capacity given here.
        std::filesystem::remove(dir.file("SONG.ZRK"));
        DriveMap drives;
        drives.set(1, DriveConfig{dir.path(), false, capacity});
        machine = std::make_unique<Machine>(drives, dir.path());
        std::string error;
        // EXPECT and not ASSERT, because the fatal checks of GoogleTest return without a value and
        // so cannot be used in a function that returns bool.
        EXPECT_TRUE(machine->helper().load(helper::build_image(), error)) << error;
        session = std::make_unique<Session>(*machine);
        Session& s = *session;
        fill_score(s, last);
        s.DRIVE = "B:";
        s.OPN = "B:SONG.ZRK";
        CheckFreeSpace(s);
        EXPECT_NE(s.S, 0);
        EXPECT_EQ(machine->OpenOutput(1, "B:SONG.ZRK"), DosStatus::kOk);
        // The dialog leaves the button row blank before the file is written.
        machine->Locate(25, 15);
        // Blanks columns 25 to 54, which take in the four columns that progress() reads. A score
        // without bars therefore has to leave four blanks there.
        machine->PrintBlanks(30);
        bool inside = false;
        const bool done = WriteScoreFileBody(s, inside);
        // Runs for a body that stopped early too, so the file is closed before the caller looks at
        // the results.
        machine->CloseAll();
        return done;
    }
    // Reads the figure back from the screen cells at columns 48 to 51 of row 15, wide enough for
    // "100%". A smaller figure has a leading blank, as in " 60%".
    std::string progress() const {
        std::string shown;
        for (int col = 48; col < 52; ++col)
            shown += static_cast<char>(machine->ReadCellChar(col, 15));
        return shown;
    }

    // Members are destroyed in reverse order: the session goes before the machine it was built on,
    // and the directory goes last.
    TempDir dir;
    std::unique_ptr<Machine> machine;
    std::unique_ptr<Session> session;
};

TEST_F(SaveBodyTest, ProgressIsShownBeforeEachBarAndNotWithoutBars) {
    EXPECT_TRUE(write_body(0));
    EXPECT_EQ(progress(), "    ");
    EXPECT_TRUE(write_body(3));
    EXPECT_EQ(progress(), "100%");
    // Stopped before bar `full_at` of 5: that bar's figure stands.
    Machine m{DriveMap{}, "/tmp"};
    // This session serves only to measure the file. It has to be filled with the same 5 bars as
    // the one in write_body, or the capacity would not match the bar that is expected to fail.
    Session sizes{m};
    fill_score(sizes, 5);
    std::uint64_t free_clusters = 0;
    const int full_at = bar_that_finds_the_drive_full(sizes, free_clusters);
    ASSERT_GT(full_at, 0);
    EXPECT_FALSE(write_body(5, free_clusters * kClusterBytes));
    EXPECT_EQ(session->ER, 68);
    EXPECT_EQ(session->J_W, full_at);
    // With 5 bars each one counts for 20 percent: stopping before bar 3 leaves " 60%". The leading
    // blank suits two digits, so the expected text holds for a stop at bar 2, 3 or 4.
    EXPECT_EQ(progress(), " " + std::to_string(full_at * 20) + "%");
}

}  // namespace
}  // namespace zrk
