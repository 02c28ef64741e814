// SAVE and MAKE replacing an existing file while the Nth file operation
// fails, for every N the run makes: after the next start the user's file,
// old or new, is whole under its own name.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>

#include "companion/run.h"
#include "frontends/headless.h"
#include "frontends/screen_dump.h"
#include "handoff/handoff_files.h"
#include "score/score_file.h"
#include "support/test_support.h"

namespace zrk {
namespace {

using test::read_bytes;
using test::TempDir;

struct Command {
    const char* name;
    std::int16_t code;
    const char* file;
};

const char kScript[] =
    "wait FILE NAME\nkey RIGHT RIGHT\ntype SONG\nclick 362 247\nwait Overwrite?\nclick 362 247\n";
const std::vector<std::uint8_t> kOriginal = {'o', 'l', 'd', '\r', '\n', 0x1A};

struct FaultRun {
    ProgramEnd end;
    long operations = 0;
    std::vector<std::uint8_t> target;
    bool backup_left = false;
    bool journal_left = false;
    bool probe_left = false;  // the write probe's file, when deleting it failed
    bool message_shown = false;
};

// One working directory made by the editor stand-in, copied for every run.
const std::string& template_dir() {
    static TempDir dir;
    static const bool made = (test::setup_work_dir(dir.path()), true);
    (void)made;
    return dir.path();
}

FaultRun run_with_fault(const Command& command, long fail_at) {
    TempDir dir;
    for (const char* name : {"ZRK.BIN", "ZRK.DRW", "ZRK.EXE"}) {
        std::filesystem::copy_file(template_dir() + "/" + name, dir.file(name));
    }
    Machine machine{test::drives_on(dir.path()), dir.path()};
    Session in{machine};
    Score score;
    EXPECT_EQ(ReadScoreFile(read_bytes(test::fixture("TWINKLE.ZRK")), score).status,
              ScoreReadStatus::kOk);
    PutScoreInSession(score, in);
    in.DRIVE = "B:";
    in.EXT = "ZRK";
    in.MOUSEX = 320;
    in.MOUSEY = 200;
    in.Q_W = command.code;
    test::write_handoff_files(in, dir.path());
    test::write_bytes(dir.file(command.file), kOriginal);

    machine.memory().write_u8(kHandOffByte, kStartMark);
    machine.fill_device_code_table();
    machine.dos().faults().fail_at_operation = fail_at;
    std::vector<ScriptAction> actions;
    std::string error;
    EXPECT_TRUE(parse_script(kScript, actions, error));
    HeadlessHost host(std::move(actions), dir.path());
    machine.attach_host(&host);
    FaultRun run;
    run.end = run_companion(machine, dir.file("MACHINE.RAM"));
    run.operations = machine.dos().faults().operations_seen;
    // What the next start finds, after it has undone what was left half done.
    Machine next{test::drives_on(dir.path()), dir.path()};
    recover_cut_short_writes(next, dir.file("MACHINE.RAM"));
    run.target = read_bytes(dir.file(command.file));
    run.backup_left = test::file_exists(dir.file("SONG.$$$"));
    run.journal_left = test::file_exists(dir.file(".zrk-backup.journal"));
    run.probe_left = test::file_exists(dir.file("ZRKTEMPX.$$$"));
    for (const char* message :
         {"Disk I/O error.", "Disk full.", "Backup file already exists.", "Bad file name.",
          "File write protected.", "Path not found.", "Disk not ready."}) {
        run.message_shown = run.message_shown || screen_contains(machine, message);
    }
    return run;
}

TEST(WriteFaults, TheReplacedFileSurvivesEveryFailingOperation) {
    for (const Command& command :
         {Command{"SAVE", 1, "SONG.ZRK"}, Command{"MAKE", 3, "SONG.MDC"}}) {
        SCOPED_TRACE(command.name);
        const FaultRun clean = run_with_fault(command, 0);
        ASSERT_EQ(clean.end.kind, ProgramEnd::Kind::kStartProgram) << clean.end.message;
        ASSERT_NE(clean.target, kOriginal);
        ASSERT_GT(clean.operations, 5);
        const std::vector<std::uint8_t> written = clean.target;
        std::cout << command.name << ": " << clean.operations << " fault points\n";

        for (long n = 1; n <= clean.operations; ++n) {
            SCOPED_TRACE(testing::Message() << "operation " << n << " of " << clean.operations);
            const FaultRun run = run_with_fault(command, n);
            EXPECT_EQ(run.end.message.find("internal error"), std::string::npos) << run.end.message;
            // The old bytes or the new ones, under the file's own name.
            const bool kept = run.target == kOriginal;
            const bool replaced = run.target == written;
            EXPECT_TRUE(kept || replaced);
            EXPECT_FALSE(run.backup_left);
            EXPECT_FALSE(run.journal_left);
            if (run.end.kind == ProgramEnd::Kind::kNoMoreInput) {
                // The failure was reported and the dialog waits for the
                // user; the end says truly what the run left written.
                EXPECT_TRUE(run.message_shown);
                const std::string& said = run.end.message;
                if (kept) {
                    EXPECT_EQ(said.substr(said.rfind("; ") + 2),
                              run.probe_left ? "written: B:ZRKTEMPX.$$$" : "nothing was written");
                } else {
                    EXPECT_NE(said.find(std::string("written: B:") + command.file),
                              std::string::npos)
                        << said;
                }
            } else if (run.end.kind == ProgramEnd::Kind::kStop) {
                // A hand-off file that cannot be written stops the run with
                // a message, after the new file was complete.
                EXPECT_FALSE(run.end.message.empty());
            } else {
                EXPECT_EQ(run.end.kind, ProgramEnd::Kind::kStartProgram);
            }
        }
    }
}

}  // namespace
}  // namespace zrk
