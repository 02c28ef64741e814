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
    // What the next start's record of its changes says.
    std::string summary;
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
         {"SONG.ZRK"},
         "SONG.ZRK put back from SONG.$$$"},
        {"killed before the new file was made",
         [](Dos&, const TempDir&) {},
         kOld,
         {"SONG.ZRK"},
         "SONG.ZRK put back from SONG.$$$"},
        {"killed after the new file was complete, before the backup went",
         [](Dos& dos, const TempDir& dir) {
             test::write_text(dir.file("SONG.ZRK"), kNew);
             // The delete of the backup fails after the journal notes the
             // new file complete.
             dos.faults().fail_at_operation = dos.faults().operations_seen + 2;
             EXPECT_NE(dos.drop_backup("B:SONG.$$$"), DosStatus::kOk);
         },
         kNew,
         {"SONG.ZRK"},
         "deleted: SONG.$$$"},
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
         {"SONG.ZRK"},
         "deleted: SONG.$$$"},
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
         {"SONG.ZRK"},
         "deleted: SONG.$$$"},
        {"a file of the backup's name that is not the backup",
         [](Dos&, const TempDir& dir) {
             std::filesystem::rename(dir.file("SONG.$$$"), dir.file("KEPT.ZRK"));
             test::write_text(dir.file("SONG.$$$"), "another file\r\n");
             test::write_text(dir.file("SONG.ZRK"), kNew.substr(0, 9));
         },
         kNew.substr(0, 9),
         {"KEPT.ZRK", "SONG.$$$", "SONG.ZRK"},
         "nothing was written"},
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
        EXPECT_EQ(next.dos().changes_summary(), c.summary);
        std::vector<std::string> want = c.entries_after;
        want.push_back("MACHINE.RAM.tmpA1b2C3");
        want.push_back("MACHINE.RAM.tmp.bak01");
        std::sort(want.begin(), want.end());
        EXPECT_EQ(entries_of(dir.path()), want);
    }
}

// A journal as a run writes it, naming any paths and the identity of the
// file at `identity_of`.
std::string journal_text(const std::string& state, const std::string& target,
                         const std::string& backup, const std::string& identity_of) {
    struct stat st {};
    EXPECT_EQ(::stat(identity_of.c_str(), &st), 0) << identity_of;
    return "zrk backup journal\nstate " + state + "\ntarget " + target + "\nbackup " + backup +
           "\nfile " + std::to_string(st.st_dev) + " " + std::to_string(st.st_ino) + "\nend\n";
}

TEST(BackupJournal, AJournalNeverLeadsTheRecoveryOutOfItsDrives) {
    // The journal is outside input. Whatever it names, a file outside every
    // drive is never renamed over or deleted, a backup is only ever the
    // target's own beside it, and a journal left alone is said to be.
    struct Attack {
        const char* name;
        const char* state;
        std::string target;  // below the drive folder "work"
        std::string backup;
        std::string identity_of;  // below the root
    };
    const std::vector<Attack> attacks = {
        {"a climb out by ..", "writing", "work/../victim/IMPORTANT.TXT", "work/../victim/X.$$$",
         "victim/X.$$$"},
        {"a climb out by .. to the target's own backup", "writing", "work/../victim/IMPORTANT.TXT",
         "work/../victim/IMPORTANT.$$$", "victim/IMPORTANT.$$$"},
        {"a linked folder inside the drive, the new file complete", "written",
         "work/out/IMPORTANT.TXT", "work/out/IMPORTANT.$$$", "victim/IMPORTANT.$$$"},
        {"a linked folder inside the drive, the new file cut short", "writing",
         "work/out/IMPORTANT.TXT", "work/out/IMPORTANT.$$$", "victim/IMPORTANT.$$$"},
        {"another file's backup", "writing", "work/IMPORTANT.TXT", "work/X.$$$", "work/X.$$$"},
        {"a backup in another folder", "writing", "work/IMPORTANT.TXT", "work/sub/IMPORTANT.$$$",
         "work/sub/IMPORTANT.$$$"},
        {"a target that is a link out of the drive", "writing", "work/LINKED.TXT",
         "work/LINKED.$$$", "work/LINKED.$$$"},
        {"a path outside every drive", "written", "victim/IMPORTANT.TXT", "victim/IMPORTANT.$$$",
         "victim/IMPORTANT.$$$"},
    };
    for (const Attack& a : attacks) {
        SCOPED_TRACE(a.name);
        TempDir root;
        const std::string work = root.file("work");
        for (const char* folder : {"work", "work/sub", "victim"})
            std::filesystem::create_directory(root.file(folder));
        std::filesystem::create_directory_symlink(root.file("victim"), root.file("work/out"));
        std::filesystem::create_symlink(root.file("victim/IMPORTANT.TXT"),
                                        root.file("work/LINKED.TXT"));
        const std::vector<std::string> files = {
            "victim/IMPORTANT.TXT",  "victim/IMPORTANT.$$$", "victim/X.$$$",
            "work/IMPORTANT.TXT",    "work/X.$$$",           "work/LINKED.$$$",
            "work/sub/IMPORTANT.$$$"};
        for (const std::string& name : files) test::write_text(root.file(name), name);
        test::write_text(work + "/.zrk-backup.journal",
                         journal_text(a.state, root.file(a.target), root.file(a.backup),
                                      root.file(a.identity_of)));
        testing::internal::CaptureStderr();
        Machine next{test::drives_on(work), work};
        recover_cut_short_writes(next, work + "/MACHINE.RAM");
        const std::string err = testing::internal::GetCapturedStderr();
        for (const std::string& name : files) EXPECT_EQ(read_text(root.file(name)), name) << name;
        EXPECT_TRUE(std::filesystem::is_symlink(root.file("work/LINKED.TXT")));
        EXPECT_NE(err.find("both were left as they are"), std::string::npos) << err;
        EXPECT_NE(err.find(root.file(a.target)), std::string::npos) << err;
    }
}

TEST(BackupJournal, AFolderLinkedWithinTheDriveIsRecoveredThroughLikeAnyOther) {
    // The same rules as every other access: a link that stays on the drive
    // is followed, and the old file comes back through it.
    TempDir work;
    std::filesystem::create_directory(work.file("real"));
    std::filesystem::create_directory_symlink(work.file("real"), work.file("linked"));
    test::write_text(work.file("real/SONG.$$$"), kOld);
    test::write_text(work.file("real/SONG.ZRK"), kNew.substr(0, 9));
    test::write_text(work.file(".zrk-backup.journal"),
                     journal_text("writing", work.file("linked/SONG.ZRK"),
                                  work.file("linked/song.$$$"), work.file("real/SONG.$$$")));
    // The backup's name differs in case only, as DOS names may.
    std::filesystem::rename(work.file("real/SONG.$$$"), work.file("real/song.$$$"));
    Machine next{test::drives_on(work.path()), work.path()};
    recover_cut_short_writes(next, work.file("MACHINE.RAM"));
    EXPECT_EQ(read_text(work.file("real/SONG.ZRK")), kOld);
    EXPECT_EQ(entries_of(work.file("real")), std::vector<std::string>{"SONG.ZRK"});
    EXPECT_FALSE(test::file_exists(work.file(".zrk-backup.journal")));
}

TEST(BackupJournal, ASetJournalMovesOnlyTheTemporaryFilesMadeForItsTargets) {
    // The hand-off set's journal is outside input too: a line naming
    // another file than a temporary file made for its target, or a path,
    // moves nothing, and the start says the journal was left alone.
    struct Line {
        const char* name;
        const char* text;
    };
    for (const Line& line :
         {Line{"a user's file as the new one", "NOTES.TXT\tIMPORTANT.TXT\n"},
          Line{"another target's temporary file", ".zrk-tmp.a1B2c3.NOTES.TXT\tIMPORTANT.TXT\n"},
          Line{"an earlier build's temporary file of another target",
               ".zrk-NOTES.TXT.a1B2c3\tIMPORTANT.TXT\n"},
          Line{"a path out of the folder", ".zrk-tmp.a1B2c3.IMPORTANT.TXT\t../IMPORTANT.TXT\n"}}) {
        SCOPED_TRACE(line.name);
        TempDir root;
        const std::string work = root.file("work");
        std::filesystem::create_directory(work);
        const std::vector<std::string> files = {"IMPORTANT.TXT", "work/IMPORTANT.TXT",
                                                "work/NOTES.TXT", "work/.zrk-tmp.a1B2c3.NOTES.TXT",
                                                "work/.zrk-NOTES.TXT.a1B2c3"};
        for (const std::string& name : files) test::write_text(root.file(name), name);
        test::write_text(work + "/.zrk-replace.journal", std::string(line.text) + "end\n");
        testing::internal::CaptureStderr();
        Machine next{test::drives_on(work), work};
        recover_cut_short_writes(next, work + "/MACHINE.RAM");
        const std::string err = testing::internal::GetCapturedStderr();
        // The earlier build's form is no temporary file of the current one,
        // and another target's current one is in use by nobody: only that
        // one is swept, as any leftover is.
        for (const std::string& name : files) {
            if (name == "work/.zrk-tmp.a1B2c3.NOTES.TXT") continue;
            EXPECT_EQ(read_text(root.file(name)), name) << name;
        }
        EXPECT_NE(err.find("is no journal of this program"), std::string::npos) << err;
    }
}

}  // namespace
}  // namespace zrk
