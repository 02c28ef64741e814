// What the next start finds of a replacement that a run left half done: the
// backup goes back over an incomplete file, or is deleted beside a complete
// one; a file that merely has the backup's name is never touched; leftover
// temporary files of the memory file go.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "host/backup_journal.h"
#include "machine/machine.h"
#include "support/test_support.h"

namespace zrk {
namespace {

using test::read_text;
using test::TempDir;

const std::string kOld = "the old score\r\n\x1A";
const std::string kNew = "the new score, longer than the old one\r\n\x1A";

struct Case {
    const char* name;
    // What the run did after the backup was made, before it was cut short.
    std::function<void(Dos&, const TempDir&)> cut_short;
    std::string target_after;
    std::vector<std::string> entries_after;
};

std::vector<std::string> entries_of(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(BackupJournal, TheNextStartLeavesTheOldOrTheNewFileUnderItsOwnName) {
    const std::vector<Case> cases = {
        {"killed while the new file was written",
         [](Dos&, const TempDir& dir) {
             test::write_text(dir.file("SONG.ZRK"), kNew.substr(0, 9));
         },
         kOld,
         {"SONG.ZRK"}},
        {"killed before the new file was made", [](Dos&, const TempDir&) {}, kOld, {"SONG.ZRK"}},
        {"killed after the new file was complete, before the backup went",
         [](Dos& dos, const TempDir& dir) {
             test::write_text(dir.file("SONG.ZRK"), kNew);
             // The delete of the backup fails after the journal notes the
             // new file complete.
             dos.faults().fail_at_operation = dos.faults().operations_seen + 2;
             EXPECT_NE(dos.drop_backup("B:SONG.$$$"), DosStatus::kOk);
         },
         kNew,
         {"SONG.ZRK"}},
        {"killed after the journal noted the new file complete",
         [](Dos&, const TempDir& dir) {
             test::write_text(dir.file("SONG.ZRK"), kNew);
             const std::string journal_file = dir.file(".zrk-backup.journal");
             struct stat before {};
             ASSERT_EQ(::stat(journal_file.c_str(), &before), 0);
             BackupJournal journal;
             ASSERT_TRUE(read_backup_journal(dir.path(), journal));
             ASSERT_TRUE(note_backup_complete(dir.path(), journal));
             // The note went over the journal in its place.
             struct stat after {};
             ASSERT_EQ(::stat(journal_file.c_str(), &after), 0);
             EXPECT_EQ(after.st_ino, before.st_ino);
             EXPECT_EQ(after.st_size, before.st_size);
         },
         kNew,
         {"SONG.ZRK"}},
        {"killed after an earlier build noted the new file complete",
         [](Dos&, const TempDir& dir) {
             test::write_text(dir.file("SONG.ZRK"), kNew);
             std::string text = read_text(dir.file(".zrk-backup.journal"));
             const auto state = text.find("\nstate writing\n");
             ASSERT_NE(state, std::string::npos) << text;
             text.replace(state, 15, "\nstate complete\n");
             test::write_text(dir.file(".zrk-backup.journal"), text);
         },
         kNew,
         {"SONG.ZRK"}},
        {"a file of the backup's name that is not the backup",
         [](Dos&, const TempDir& dir) {
             std::filesystem::rename(dir.file("SONG.$$$"), dir.file("KEPT.ZRK"));
             test::write_text(dir.file("SONG.$$$"), "another file\r\n");
             test::write_text(dir.file("SONG.ZRK"), kNew.substr(0, 9));
         },
         kNew.substr(0, 9),
         {"KEPT.ZRK", "SONG.$$$", "SONG.ZRK"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        test::write_text(dir.file("SONG.ZRK"), kOld);
        {
            Machine run{test::drives_on(dir.path()), dir.path()};
            ASSERT_EQ(run.dos().move_aside("B:SONG.ZRK", "B:SONG.$$$"), DosStatus::kOk);
            EXPECT_TRUE(test::file_exists(dir.file(".zrk-backup.journal")));
            c.cut_short(run.dos(), dir);
        }
        // The unfinished memory file writes of the run; the files beside
        // them that only look alike stay.
        for (const char* name : {".zrk-tmp.A1b2C3.MACHINE.RAM", ".zrk-tmp.zzzzzz.MACHINE.RAM",
                                 "MACHINE.RAM.tmpA1b2C3", "MACHINE.RAM.tmp.bak01"}) {
            test::write_text(dir.file(name), "half a memory");
        }
        Machine next{test::drives_on(dir.path()), dir.path()};
        recover_cut_short_writes(next, dir.file("MACHINE.RAM"));
        EXPECT_EQ(read_text(dir.file("SONG.ZRK")), c.target_after);
        std::vector<std::string> want = c.entries_after;
        want.push_back("MACHINE.RAM.tmpA1b2C3");
        want.push_back("MACHINE.RAM.tmp.bak01");
        std::sort(want.begin(), want.end());
        EXPECT_EQ(entries_of(dir.path()), want);
    }
}

}  // namespace
}  // namespace zrk
