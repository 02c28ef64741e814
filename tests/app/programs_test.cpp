// The two programs as a user runs them: exit statuses, messages, and a
// complete round trip from the editor stand-in through the companion and back.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "handoff/handoff_files.h"
#include "score/score_file.h"
#include "support/test_support.h"

namespace zrk {
namespace {

using test::run_program;
using test::TempDir;

TEST(Programs, StartedByHandPrintsTheMessageAndTouchesNothing) {
    // Headless the machine's screen shows the message; a window or a
    // terminal is never opened for it, so a display that cannot be reached
    // and a standard input that is no terminal do not matter.
    const std::vector<std::vector<std::string>> runs = {
        {ZRKFILE_BIN, "--script", "/dev/null"},
        {ZRKFILE_BIN, "--frontend", "window"},
        {ZRKFILE_BIN, "--frontend", "terminal"},
        {ZRKFILE_BIN},
    };
    for (const auto& argv : runs) {
        TempDir dir;
        const auto r = run_program(argv, dir.path(), {{"DISPLAY", ":7999"}});
        EXPECT_EQ(r.status, 1) << argv.size() << r.err;
        // Standard output is the program's own message, byte for byte.
        EXPECT_EQ(r.out, "ＺＲＫ．ＥＸＥを起動してください.\n");
        EXPECT_EQ(r.err, "zrkfile: started by hand: the machine memory " + dir.file("MACHINE.RAM") +
                             " holds no start mark; start the score editor (ZRK.EXE, or zrk-editor "
                             "save|load|make), which starts the file companion\n");
        EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    }
}

TEST(Programs, TheEditorRefusesAFolderThatWasNeverSetUp) {
    for (const char* command : {"save", "load", "make"}) {
        TempDir dir;
        const auto r =
            run_program({ZRK_EDITOR_BIN, command, "--", "--script", "/dev/null"}, dir.path());
        EXPECT_EQ(r.status, 2) << command;
        EXPECT_NE(r.err.find("ZRK.BIN and ZRK.DRW are missing"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("zrk-editor setup"), std::string::npos) << r.err;
        // Neither hand-off files nor a memory file with the start mark.
        EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << command;
    }
}

TEST(Programs, TheEditorTakesItsStartMarkBackWhenTheCompanionCannotStart) {
    // The stand-in alone in a folder, without the companion beside it.
    TempDir dir;
    const std::string editor = dir.file("zrk-editor");
    std::filesystem::copy_file(ZRK_EDITOR_BIN, editor);
    std::filesystem::permissions(editor, std::filesystem::perms::owner_all);
    test::setup_work_dir(dir.path());
    const auto r = run_program({editor, "make"}, dir.path());
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("cannot start " + dir.file("zrkfile")), std::string::npos) << r.err;
    EXPECT_EQ(test::read_bytes(dir.file("MACHINE.RAM"))[linear_address(kHandOffByte)], 0);
}

TEST(Programs, RoundTripThroughTheEditorStandIn) {
    TempDir dir;
    test::setup_work_dir(dir.path());
    test::write_text(dir.file("empty.txt"), "");
    const auto r = run_program({ZRK_EDITOR_BIN, "save", "--score", test::fixture("TWINKLE.ZRK"),
                                "--code", "4", "--", "--script", "empty.txt"},
                               dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("back from the file companion"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("command code Q.W: 4"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("LAST: 13"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("no hand-back mark"), std::string::npos) << r.out;
    const auto memory = test::read_bytes(dir.file("MACHINE.RAM"));
    ASSERT_EQ(memory.size(), kMemorySizeBytes);
    EXPECT_EQ(memory[linear_address(kHandOffByte)], kHandBackMark);
    EXPECT_EQ(test::read_bytes(dir.file(kTrack0ImageName)).size(), 25939u);
}

TEST(Programs, AStartRemovesTheLeftoversOfKilledRunsAndNothingElse) {
    // What a killed editor or companion left, in the form every temporary
    // file has, goes at the next start, which says so; a user's files that
    // only look alike stay, and so does the file a conversion running
    // beside the start still writes.
    TempDir dir;
    test::setup_work_dir(dir.path());
    test::write_text(dir.file("empty.txt"), "");
    const std::vector<std::string> left = {".zrk-tmp.Kill01.ZRKTEMP0.$$$",
                                           ".zrk-tmp.Kill02.MACHINE.RAM"};
    const std::vector<std::string> kept = {"MACHINE.RAM.tmp.bak01", "MACHINE.RAM.tmpA1b2C3",
                                           "ZRKTEMP0.$$$.tmpA1b2C3"};
    for (const auto& name : left) test::write_text(dir.file(name), "left by a kill");
    for (const auto& name : kept) test::write_text(dir.file(name), "the user's");
    const std::string converting = dir.file(".zrk-tmp.Conv01.SONG.MDC");
    test::write_text(converting, "half a conversion");
    // The conversion is another process that holds its file's lock.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t writer = ::fork();
    if (writer == 0) {
        const int fd = ::open(converting.c_str(), O_RDWR);
        if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(1);
        static_cast<void>(::write(ready[1], "x", 1));
        ::pause();
        ::_exit(0);
    }
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    const auto r = run_program(
        {ZRK_EDITOR_BIN, "save", "--code", "4", "--", "--script", "empty.txt"}, dir.path());
    ::kill(writer, SIGKILL);
    ::waitpid(writer, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);
    EXPECT_EQ(r.status, 0) << r.err;
    for (const auto& name : left) {
        EXPECT_FALSE(test::file_exists(dir.file(name))) << name;
        EXPECT_NE(r.err.find("zrk-editor: removed " + dir.file(name) +
                             ", left by a run that was cut short\n"),
                  std::string::npos)
            << r.err;
    }
    for (const auto& name : kept) EXPECT_EQ(test::read_text(dir.file(name)), "the user's") << name;
    EXPECT_EQ(test::read_text(converting), "half a conversion");
    EXPECT_EQ(r.err.find("Conv01"), std::string::npos) << r.err;
}

TEST(Programs, ABackupJournalNamingAFileOutsideTheDrivesTouchesNothing) {
    // A journal that climbs out of the working directory to a file whose
    // device and inode it gives correctly: the start renames nothing over
    // the file outside, and says it left the journal's files alone.
    TempDir root;
    const std::string work = root.file("work");
    test::setup_work_dir(work);
    std::filesystem::create_directory(root.file("victim"));
    test::write_text(root.file("victim/IMPORTANT.TXT"), "important");
    test::write_text(root.file("victim/X.$$$"), "the attacker's");
    struct stat st {};
    ASSERT_EQ(::stat(root.file("victim/X.$$$").c_str(), &st), 0);
    test::write_text(work + "/.zrk-backup.journal",
                     "zrk backup journal\nstate writing\ntarget " + work +
                         "/../victim/IMPORTANT.TXT\nbackup " + work + "/../victim/X.$$$\nfile " +
                         std::to_string(st.st_dev) + " " + std::to_string(st.st_ino) + "\nend\n");
    test::write_text(work + "/empty.txt", "");
    const auto r =
        run_program({ZRK_EDITOR_BIN, "save", "--code", "4", "--", "--script", "empty.txt"}, work);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(test::read_text(root.file("victim/IMPORTANT.TXT")), "important");
    EXPECT_EQ(test::read_text(root.file("victim/X.$$$")), "the attacker's");
    EXPECT_NE(r.err.find("both were left as they are"), std::string::npos) << r.err;
}

TEST(Programs, AStartThatPutsBackAnOldFileSaysSo) {
    // A kill left SONG.ZRK cut short and the old file as SONG.$$$; the next
    // start puts it back and says so, before the companion's own run says
    // what that run wrote.
    TempDir dir;
    test::setup_work_dir(dir.path());
    test::write_text(dir.file("SONG.$$$"), "the old score\r\n\x1A");
    test::write_text(dir.file("SONG.ZRK"), "the new sc");
    struct stat st {};
    ASSERT_EQ(::stat(dir.file("SONG.$$$").c_str(), &st), 0);
    test::write_text(dir.file(".zrk-backup.journal"),
                     "zrk backup journal\nstate writing\ntarget " + dir.file("SONG.ZRK") +
                         "\nbackup " + dir.file("SONG.$$$") + "\nfile " +
                         std::to_string(st.st_dev) + " " + std::to_string(st.st_ino) + "\nend\n");
    test::write_text(dir.file("empty.txt"), "");
    const auto r = run_program({ZRK_EDITOR_BIN, "save", "--", "--script", "empty.txt"}, dir.path());
    EXPECT_EQ(test::read_text(dir.file("SONG.ZRK")), "the old score\r\n\x1A");
    EXPECT_FALSE(test::file_exists(dir.file("SONG.$$$")));
    EXPECT_EQ(r.err,
              "zrk-editor: what a run cut short left was set right: SONG.ZRK put back from "
              "SONG.$$$\nzrkfile: the script ended while the program waits for input; nothing "
              "was written\n");
}

TEST(Programs, MemoryFileNamedByTheEnvironment) {
    TempDir dir;
    test::setup_work_dir(dir.path());
    std::filesystem::rename(dir.file("MACHINE.RAM"), dir.file("OTHER.RAM"));
    test::write_text(dir.file("empty.txt"), "");
    const std::map<std::string, std::string> env{{"ZRK_MACHINE", dir.file("OTHER.RAM")}};
    const auto r = run_program(
        {ZRK_EDITOR_BIN, "make", "--code", "0", "--", "--script", "empty.txt"}, dir.path(), env);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(test::file_exists(dir.file("MACHINE.RAM")));
    EXPECT_EQ(test::read_bytes(dir.file("OTHER.RAM"))[linear_address(kHandOffByte)], kHandBackMark);
}

TEST(Programs, ExitStatuses) {
    TempDir dir;
    test::setup_work_dir(dir.path());
    // A bad command line.
    EXPECT_EQ(run_program({ZRKFILE_BIN, "--frontend", "nonsense"}, dir.path()).status, 64);
    test::write_text(dir.file("bad.txt"), "jump 1 2\n");
    const auto bad_script = run_program({ZRKFILE_BIN, "--script", "bad.txt"}, dir.path());
    EXPECT_EQ(bad_script.status, 64);
    EXPECT_NE(bad_script.err.find("line 1"), std::string::npos);
    // No display and no terminal: the message says what to pass.
    const auto no_frontend = run_program({ZRK_EDITOR_BIN, "make"}, dir.path());
    EXPECT_EQ(no_frontend.status, 64);
    EXPECT_NE(no_frontend.err.find("--script"), std::string::npos) << no_frontend.err;

    // The editor's program file missing: the script ends while the
    // companion waits for the user.
    std::filesystem::remove(dir.file("ZRK.EXE"));
    test::write_text(dir.file("empty.txt"), "");
    const auto missing = run_program(
        {ZRK_EDITOR_BIN, "save", "--code", "0", "--", "--script", "empty.txt"}, dir.path());
    EXPECT_EQ(missing.status, 3) << missing.err;

    // A start-up file gone after the hand-over: a stop with a message that
    // names it.
    ASSERT_EQ(run_program({ZRK_EDITOR_BIN, "save", "--", "--frontend", "none"}, dir.path()).status,
              64);
    std::filesystem::remove(dir.file("ZRK.DRW"));
    const auto stop = run_program({ZRKFILE_BIN, "--script", "empty.txt"}, dir.path());
    EXPECT_EQ(stop.status, 2);
    EXPECT_NE(stop.err.find("ZRK.DRW"), std::string::npos) << stop.err;
}

// Whatever options of the editor come before "--", everything after it goes
// to the companion.
TEST(Programs, OptionsAfterTheSeparatorGoToTheCompanion) {
    TempDir dir;
    test::setup_work_dir(dir.path());
    // The SAVE dialog left with EXIT.
    test::write_text(dir.file("s.txt"), "wait FILE NAME\nclick 410 247\n");
    const std::vector<std::vector<std::string>> own_options = {
        {"--mouse", "210", "145"},
        {"--sp", "1", "--mouse", "210", "145"},
        {"--mouse", "210", "145", "--ktune", "0"},
    };
    for (const auto& own : own_options) {
        std::vector<std::string> argv{ZRK_EDITOR_BIN, "save"};
        argv.insert(argv.end(), own.begin(), own.end());
        argv.insert(argv.end(), {"--", "--script", "s.txt"});
        const auto r = run_program(argv, dir.path());
        EXPECT_EQ(r.status, 0) << own.back() << ": " << r.err;
        EXPECT_NE(r.out.find("back from the file companion"), std::string::npos) << r.out;
        // The pointer place went over and came back.
        EXPECT_NE(test::read_text(dir.file(kStateFileName)).find("\r\n210,145,"), std::string::npos)
            << own.back();
    }
}

TEST(Programs, CommandLineErrorsNameTheProgramAndHelpSaysStatusesAndVariables) {
    TempDir dir;
    const std::vector<std::vector<std::string>> bad = {
        {ZRKFILE_BIN, "--frontend", "nonsense"},
        {ZRKFILE_BIN, "--bogus"},
        {ZRKFILE_BIN, "convert"},
        {ZRKFILE_BIN, "convert", "--bogus", "A.ZRK"},
        {ZRK_EDITOR_BIN, "save", "--sp", "x"},
        {ZRK_EDITOR_BIN},
    };
    for (const auto& argv : bad) {
        const auto r = run_program(argv, dir.path());
        EXPECT_EQ(r.status, 64) << argv[1];
        const std::string name = argv[0] == ZRKFILE_BIN ? "zrkfile: " : "zrk-editor: ";
        EXPECT_EQ(r.err.rfind(name, 0), 0u) << r.err;
    }
    // The program's own --version is answered before the command line is
    // built; it says what a subcommand's does.
    for (const std::vector<std::string>& argv :
         {std::vector<std::string>{ZRKFILE_BIN, "--version"},
          std::vector<std::string>{ZRKFILE_BIN, "convert", "--version"}}) {
        const auto version = run_program(argv, dir.path());
        EXPECT_EQ(version.status, 0) << argv[1];
        EXPECT_EQ(version.out, std::string("zrkfile ") + ZRK_VERSION + "\n") << argv[1];
        EXPECT_EQ(version.err, "") << argv[1];
    }

    const auto help = run_program({ZRKFILE_BIN, "--help"}, dir.path());
    EXPECT_EQ(help.status, 0);
    for (const char* says : {"4 the\nwindow was closed or the terminal hung up", "130 interrupted",
                             "a display or terminal that cannot\nbe opened", "ZRK_MACHINE",
                             "ZRK_DRIVE_A ... ZRK_DRIVE_P", "ZRK_DRIVE_<L>_READONLY",
                             "ZRK_DRIVE_<L>_CAPACITY", "DISPLAY", "TERM"}) {
        EXPECT_NE(help.out.find(says), std::string::npos) << says;
    }
}

// A display that cannot be opened is not a fault of the command line: a
// stop (2) that names the display, with nothing else on standard error.
TEST(Programs, ADisplayThatCannotBeReachedIsNamed) {
    TempDir dir;
    test::setup_work_dir(dir.path());
    // SDL opens the desktop bus, whose library keeps buffers to the end of
    // the process; a leak check at exit (sanitizer builds) must not count
    // them against the companion.
    test::write_text(dir.file("leaks.supp"), "leak:libdbus-1.so\n");
    const std::string leaks = "suppressions=" + dir.file("leaks.supp");
    struct Case {
        std::map<std::string, std::string> env;
        std::string says;
    };
    const std::vector<Case> cases = {
        {{{"DISPLAY", ":7999"}, {"LSAN_OPTIONS", leaks}},
         "zrkfile: cannot open a window: the display \":7999\" (DISPLAY) cannot be reached"},
        {{{"LSAN_OPTIONS", leaks}},
         "zrkfile: cannot open a window: no display (DISPLAY and WAYLAND_DISPLAY are not set)"},
    };
    for (const Case& c : cases) {
        const auto r =
            run_program({ZRK_EDITOR_BIN, "make", "--", "--frontend", "window"}, dir.path(), c.env);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_EQ(r.err.rfind(c.says, 0), 0u) << r.err;
        // Nothing of the drivers that were not asked for.
        EXPECT_EQ(r.err.find("XDG_RUNTIME_DIR"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("\nerror"), std::string::npos) << r.err;
    }
}

// What SAVE writes, LOAD reads back: every note list, beat, key and tempo
// mark of bars 1 to LAST comes back to the editor.
TEST(Programs, ASavedScoreLoadsBackWhole) {
    TempDir dir;
    test::setup_work_dir(dir.path());
    test::write_text(dir.file("save.txt"),
                     "wait FILE NAME\nkey RIGHT RIGHT\ntype SONG\nclick 362 247\n");
    auto r = run_program({ZRK_EDITOR_BIN, "save", "--score", test::fixture("TWINKLE.ZRK"), "--",
                          "--script", "save.txt"},
                         dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(test::file_exists(dir.file("SONG.ZRK")));

    // The editor now holds an empty score; the load brings the saved one.
    test::write_text(dir.file("load.txt"),
                     "wait FILE NAME\nkey DEL DEL DEL DEL DEL DEL DEL\ntype SONG\nclick 362 247\n");
    r = run_program({ZRK_EDITOR_BIN, "load", "--", "--script", "load.txt"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("LDF: 1"), std::string::npos) << r.out;

    Score expected;
    ASSERT_EQ(ReadScoreFile(test::read_bytes(test::fixture("TWINKLE.ZRK")), expected).status,
              ScoreReadStatus::kOk);
    Machine m{DriveMap{}, dir.path()};
    Session back{m};
    std::string error;
    ASSERT_TRUE(ParseHandOffState(test::read_bytes(dir.file(kStateFileName)), back, error))
        << error;
    ASSERT_TRUE(ParseNoteListImage(test::read_bytes(dir.file(kTrack0ImageName)), back.A, error));
    ASSERT_TRUE(ParseNoteListImage(test::read_bytes(dir.file(kTrack1ImageName)), back.B, error));
    ASSERT_EQ(back.LAST, expected.LAST);
    for (int bar = 1; bar <= expected.LAST; ++bar) {
        EXPECT_EQ(back.NUME(bar), expected.NUME(bar)) << bar;
        EXPECT_EQ(back.KY(bar), expected.KY(bar)) << bar;
        for (int step = 1; step <= kStepsPerBar; ++step) {
            EXPECT_EQ(back.TEMPO(ScoreArrays::tempo_index(bar, step)),
                      expected.TEMPO(ScoreArrays::tempo_index(bar, step)));
        }
        for (int e = 1; e <= kNoteEntries; ++e) {
            for (int f = 0; f < kNoteFields; ++f) {
                EXPECT_EQ(back.A(bar, e, f), expected.A(bar, e, f)) << bar << "/" << e << "/" << f;
                EXPECT_EQ(back.B(bar, e, f), expected.B(bar, e, f)) << bar << "/" << e << "/" << f;
            }
        }
    }
}

}  // namespace
}  // namespace zrk
