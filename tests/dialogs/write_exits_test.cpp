// SAVE and MAKE ended while they wait for the user after writing (a script
// that runs out stands for a closed window, a hang-up or Ctrl-C): the drive
// holds the old file under its own name from the moment a write fails, and
// the end message says truly what the run left written.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "score/score_file.h"
#include "support/command_run.h"
#include "support/test_support.h"

namespace zrk {
namespace {

using test::kClickYes;
using test::kNameSong;
using test::read_text;

struct Case {
    const char* name;
    std::int16_t code;
    const char* file;
    bool replacing;    // an older file of the name stands on the drive
    bool drive_small;  // the new file outgrows the drive
    bool editor_gone;  // ZRK.EXE is missing, so the hand-back waits
    const char* waits_at;
    const char* said;
};

const std::string kOldFile(1500, 'o');

TEST(WriteExits, TheOldFileHasItsNameWhileTheMessageWaitsAndTheEndSaysWhatWasWritten) {
    const std::vector<Case> cases = {
        {"SAVE replacing on a full drive", 1, "SONG.ZRK", true, true, false, "Disk full.",
         "; nothing was written"},
        {"MAKE replacing on a full drive", 3, "SONG.MDC", true, true, false, "Disk full.",
         "; nothing was written"},
        {"SAVE of a new file on a full drive", 1, "SONG.ZRK", false, true, false, "Disk full.",
         "; partly written: B:SONG.ZRK"},
        {"MAKE of a new file on a full drive", 3, "SONG.MDC", false, true, false, "Disk full.",
         "; partly written: B:SONG.MDC"},
        {"SAVE done, editor missing", 1, "SONG.ZRK", true, false, true, "is not found.",
         "; written: B:SONG.ZRK, ZRKTEMP0.$$$, ZRKTEMP1.$$$, ZRKTEMP2.$$$"},
    };
    Score score;
    ASSERT_EQ(ReadScoreFile(test::read_bytes(test::fixture("TWINKLE.ZRK")), score).status,
              ScoreReadStatus::kOk);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::CommandRun r(c.code);
        PutScoreInSession(score, r.in);
        if (c.replacing) test::write_text(r.disk.file(c.file), kOldFile);
        // One cluster is free beside the old file's two: too little for
        // either new file.
        const std::uint64_t clusters = c.replacing ? 3 : 1;
        if (c.drive_small)
            r.drives.set(1, DriveConfig{r.disk.path(), false, clusters * kClusterBytes});
        if (c.editor_gone) std::filesystem::remove(r.work.file("ZRK.EXE"));
        const std::string answer = c.replacing ? "wait Overwrite?\n" + kClickYes : "";
        const ProgramEnd end = r.run(kNameSong + answer + "wait " + c.waits_at + "\n");
        ASSERT_EQ(end.kind, ProgramEnd::Kind::kNoMoreInput) << end.message;
        EXPECT_EQ(r.disk_entries(), std::vector<std::string>{c.file});
        if (c.drive_small && c.replacing) {
            EXPECT_TRUE(read_text(r.disk.file(c.file)) == kOldFile)
                << "the old file is not back whole";
        } else {
            EXPECT_NE(read_text(r.disk.file(c.file)), kOldFile);
        }
        const std::string& said = end.message;
        EXPECT_EQ(said.size() >= std::string(c.said).size()
                      ? said.substr(said.size() - std::string(c.said).size())
                      : said,
                  c.said);
    }
}

}  // namespace
}  // namespace zrk
