// The batch converter as a user runs it: `zrkfile convert`.
#include "filetools/batch_convert.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "support/test_support.h"

namespace zrk {
namespace {

using test::read_bytes;
using test::run_program;
using test::TempDir;

const std::string kScore = test::fixture("TWINKLE.ZRK");

// The .MDC that MAKE writes for the demo score through the dialog.
std::vector<std::uint8_t> make_through_the_dialog(int sp, int tp) {
    TempDir dir;
    test::setup_work_dir(dir.path());
    test::write_text(dir.file("s.txt"),
                     "wait FILE NAME\nkey RIGHT RIGHT\ntype OUT\nclick 362 247\n");
    const auto r =
        run_program({ZRK_EDITOR_BIN, "make", "--score", kScore, "--sp", std::to_string(sp), "--tp",
                     std::to_string(tp), "--", "--script", "s.txt"},
                    dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    return read_bytes(dir.file("OUT.MDC"));
}

TEST(BatchConvert, OutputEqualsWhatMakeWrites) {
    for (const auto& [sp, tp] : {std::pair{0, 0}, std::pair{1, 1}, std::pair{2, 0}}) {
        TempDir dir;
        const auto r = run_program({ZRKFILE_BIN, "convert", kScore, "-o", dir.file("A.MDC"), "--sp",
                                    std::to_string(sp), "--tp", std::to_string(tp)},
                                   dir.path());
        ASSERT_EQ(r.status, 0) << r.err;
        const auto made = make_through_the_dialog(sp, tp);
        ASSERT_FALSE(made.empty());
        EXPECT_EQ(read_bytes(dir.file("A.MDC")), made) << sp << "/" << tp;
    }
}

TEST(BatchConvert, ABadFileIsReportedAndTheOthersAreConverted) {
    TempDir dir;
    std::filesystem::copy_file(kScore, dir.file("ONE.ZRK"));
    std::filesystem::copy_file(kScore, dir.file("TWO.ZRK"));
    test::write_text(dir.file("BAD.ZRK"), "ZRK.EXE version A\r\nno marker\r\n");
    test::write_text(dir.file("CUT.ZRK"), "ZRK.EXE version A\r\n\x1A\r\n 2 \r\n1\r\n");
    std::filesystem::create_directory(dir.file("out"));
    const auto r = run_program(
        {ZRKFILE_BIN, "convert", "ONE.ZRK", "BAD.ZRK", "CUT.ZRK", "TWO.ZRK", "-o", "out"},
        dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("BAD.ZRK"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("CUT.ZRK"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("ONE.ZRK"), std::string::npos) << r.err;
    EXPECT_TRUE(test::file_exists(dir.file("out/ONE.MDC")));
    EXPECT_TRUE(test::file_exists(dir.file("out/TWO.MDC")));
    EXPECT_FALSE(test::file_exists(dir.file("out/BAD.MDC")));
    EXPECT_FALSE(test::file_exists(dir.file("out/CUT.MDC")));
}

TEST(BatchConvert, AnExistingOutputIsReplacedOnlyWithForceAndSafely) {
    TempDir dir;
    std::filesystem::copy_file(kScore, dir.file("SONG.ZRK"));
    test::write_text(dir.file("SONG.MDC"), "old output");
    ::chmod(dir.file("SONG.MDC").c_str(), 0640);

    auto r = run_program({ZRKFILE_BIN, "convert", "SONG.ZRK"}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "zrkfile: SONG.ZRK: SONG.MDC exists; --force replaces it\n");
    EXPECT_EQ(test::read_text(dir.file("SONG.MDC")), "old output");

    // A file of the name the converter once gave its backups is someone
    // else's: it is neither in the way nor touched.
    test::write_text(dir.file("SONG.$$$"), "someone's file");
    r = run_program({ZRKFILE_BIN, "convert", "SONG.ZRK", "--force"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(test::read_text(dir.file("SONG.MDC")), "old output");
    EXPECT_EQ(test::read_text(dir.file("SONG.$$$")), "someone's file");
    // The replacement keeps the mode of the file it replaced, and nothing
    // else is left in the folder.
    struct stat st {};
    ASSERT_EQ(::stat(dir.file("SONG.MDC").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"SONG.ZRK", "SONG.MDC", "SONG.$$$"}));
}

TEST(BatchConvert, CommandLineErrors) {
    TempDir dir;
    test::write_text(dir.file("FILE"), "");
    EXPECT_EQ(run_program({ZRKFILE_BIN, "convert"}, dir.path()).status, 64);
    EXPECT_EQ(
        run_program({ZRKFILE_BIN, "convert", kScore, kScore, "-o", "FILE"}, dir.path()).status, 64);
}

// The output plans a shell user can get wrong are refused before anything
// is read or written, and say why.
TEST(BatchConvert, PlansThatCannotHoldAreRefusedBeforeAnythingIsWritten) {
    namespace fs = std::filesystem;
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string says;
    };
    const std::vector<Case> cases = {
        // A score file named like its own output.
        {{"--force", "SAME.MDC"}, 1, "SAME.MDC would replace the input SAME.MDC"},
        {{"A.ZRK", "-o", "A.ZRK", "--force"}, 1, "A.ZRK would replace the input A.ZRK"},
        {{"-o", "newfile.txt", "A.ZRK", "B.ZRK"}, 64, "-o must name a folder"},
        {{"A.ZRK", "-o", "missing/"}, 1, "-o missing/: No such file or directory"},
        {{"A.ZRK", "B.ZRK", "-o", "A.ZRK/"}, 1, "-o A.ZRK/: Not a directory"},
        {{"a/S.ZRK", "b/S.ZRK", "-o", "out/"},
         64,
         "a/S.ZRK and b/S.ZRK would both write out/S.MDC"},
        {{"A.ZRK", "./A.ZRK"}, 64, "A.ZRK and ./A.ZRK would both write ./A.MDC"},
        {{"-", "-", "-o", "out/"}, 64, "standard input (-) can be read once only"},
        {{"A.ZRK", "B.ZRK", "-o", "-"}, 64, "-o - writes standard output for one input only"},
        {{"-", "A.ZRK", "-o", "out"}, 64, "standard input has no name to take into the folder out"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        fs::create_directories(dir.file("a"));
        fs::create_directories(dir.file("b"));
        fs::create_directories(dir.file("out"));
        for (const char* name : {"SAME.MDC", "A.ZRK", "B.ZRK", "a/S.ZRK", "b/S.ZRK"}) {
            fs::copy_file(kScore, dir.file(name));
        }
        std::vector<std::string> argv{ZRKFILE_BIN, "convert"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const auto r = run_program(argv, dir.path());
        EXPECT_EQ(r.status, c.status) << c.says << ": " << r.err;
        EXPECT_NE(r.err.find("zrkfile: " + c.says), std::string::npos) << r.err;
        // Nothing was written: the inputs stay, no output, no folder made.
        EXPECT_EQ(read_bytes(dir.file("SAME.MDC")), read_bytes(kScore)) << c.says;
        EXPECT_EQ(read_bytes(dir.file("A.ZRK")), read_bytes(kScore)) << c.says;
        EXPECT_TRUE(fs::is_empty(dir.file("out"))) << c.says;
        for (const char* name : {"newfile.txt", "missing", "A.MDC", "B.MDC", "a/S.MDC"}) {
            EXPECT_FALSE(fs::exists(fs::symlink_status(dir.file(name)))) << c.says << ": " << name;
        }
    }
}

TEST(BatchConvert, OutputNamesAFileOrAFolderAndVerboseListsEachPair) {
    TempDir dir;
    std::filesystem::copy_file(kScore, dir.file("A.ZRK"));
    std::filesystem::copy_file(kScore, dir.file("B.ZRK"));
    std::filesystem::create_directory(dir.file("out"));
    // A folder that is one, without the slash; -v names every pair.
    auto r = run_program({ZRKFILE_BIN, "convert", "-v", "A.ZRK", "B.ZRK", "-o", "out"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "zrkfile: A.ZRK -> out/A.MDC\nzrkfile: B.ZRK -> out/B.MDC\n");
    EXPECT_EQ(r.out, "");
    // A file for one input, of any name.
    r = run_program({ZRKFILE_BIN, "convert", "A.ZRK", "-o", "newfile.txt", "--verbose"},
                    dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "zrkfile: A.ZRK -> newfile.txt\n");
    EXPECT_EQ(read_bytes(dir.file("newfile.txt")), read_bytes(dir.file("out/A.MDC")));
}

TEST(BatchConvert, AScoreFromStandardInputAndTheMdcToStandardOutput) {
    TempDir dir;
    std::filesystem::copy_file(kScore, dir.file("A.ZRK"));
    ASSERT_EQ(run_program({ZRKFILE_BIN, "convert", "A.ZRK", "-o", "WANT.MDC"}, dir.path()).status,
              0);
    const auto want = read_bytes(dir.file("WANT.MDC"));
    const std::string zrkfile = std::string("'") + ZRKFILE_BIN + "'";
    struct Case {
        std::string shell;
        std::string result;  // the file that holds the output
    };
    const std::vector<Case> cases = {
        {"cat A.ZRK | " + zrkfile + " convert - > OUT.MDC", "OUT.MDC"},
        {zrkfile + " convert - -o OUT.MDC < A.ZRK", "OUT.MDC"},
        {zrkfile + " convert A.ZRK -o - > OUT.MDC", "OUT.MDC"},
        {zrkfile + " convert -v - -o - < A.ZRK > OUT.MDC", "OUT.MDC"},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(dir.file("OUT.MDC"));
        const auto r = run_program({"/bin/sh", "-c", c.shell}, dir.path());
        EXPECT_EQ(r.status, 0) << c.shell << ": " << r.err;
        EXPECT_EQ(read_bytes(dir.file(c.result)), want) << c.shell;
        // Nothing beside the input, and no scratch file left.
        EXPECT_FALSE(test::file_exists(dir.file("A.MDC"))) << c.shell;
        EXPECT_FALSE(test::file_exists(dir.file("-.MDC"))) << c.shell;
    }
    const auto listed =
        run_program({"/bin/sh", "-c", zrkfile + " convert -v - < A.ZRK > /dev/null"}, dir.path());
    EXPECT_EQ(listed.err, "zrkfile: standard input -> standard output\n");
    // Something that is not a score on standard input is named as such.
    const auto bad =
        run_program({"/bin/sh", "-c", "echo hello | " + zrkfile + " convert -"}, dir.path());
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.out, "");
    EXPECT_NE(bad.err.find("zrkfile: standard input: is not a score file"), std::string::npos)
        << bad.err;
}

// A run of the converter over a directory set up with files that meet in
// every way a plan that holds lets them: two inputs whose outputs differ only
// in case, two outputs with one backup, an output already there, a file in
// the way of a backup, another input's output read as an input through a
// link, bad and cut files.
struct BatchRun {
    int status = 0;
    std::string messages;
    std::map<std::string, std::string> files;  // every file left, by relative name
};

BatchRun run_meeting_files(unsigned threads, bool force, bool progress) {
    namespace fs = std::filesystem;
    TempDir dir;
    const std::string root = dir.path();
    fs::create_directories(root + "/a");
    fs::create_directories(root + "/b");
    fs::create_directories(root + "/out");
    std::vector<std::string> inputs;
    for (int i = 1; i <= 12; ++i) {
        const std::string name = root + "/a/G" + std::to_string(10 + i) + ".ZRK";
        fs::copy_file(kScore, name);
        inputs.push_back(name);
    }
    test::write_text(root + "/a/BAD.ZRK", "ZRK.EXE version A\r\nno marker\r\n");
    test::write_text(root + "/a/CUT.ZRK", "ZRK.EXE version A\r\n\x1A\r\n 2 \r\n1\r\n");
    // Names that only differ in case meet on a file system that ignores it;
    // a name with a second dot shares its backup with another output.
    fs::copy_file(kScore, root + "/b/g11.zrk");
    fs::copy_file(kScore, root + "/a/G13.X.ZRK");
    fs::copy_file(kScore, root + "/b/X.ZRK");
    test::write_text(root + "/out/G15.MDC", "old output");
    test::write_text(root + "/out/G16.MDC", "old output");
    test::write_text(root + "/out/G16.$$$", "someone's file");
    fs::create_symlink(root + "/out/G17.MDC", root + "/b/LINK.ZRK");
    for (const char* name : {"/a/BAD.ZRK", "/b/g11.zrk", "/a/G13.X.ZRK", "/a/CUT.ZRK",
                             "/b/LINK.ZRK", "/b/X.ZRK", "/a/MISSING.ZRK"}) {
        inputs.push_back(root + name);
    }

    BatchConvertOptions options;
    options.inputs = inputs;
    options.output = root + "/out";
    options.force = force;
    options.progress = progress;
    options.threads = threads;
    std::ostringstream err;
    BatchRun run;
    run.status = RunBatchConvert(options, err);
    run.messages = err.str();
    for (std::string::size_type at; (at = run.messages.find(root)) != std::string::npos;) {
        run.messages.replace(at, root.size(), "ROOT");
    }
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_symlink() && entry.is_regular_file()) {
            run.files[fs::relative(entry.path(), root).string()] =
                test::read_text(entry.path().string());
        }
    }
    return run;
}

TEST(BatchConvert, SideBySideGivesWhatOneAfterTheOtherGives) {
    for (const bool force : {false, true}) {
        for (const bool progress : {false, true}) {
            SCOPED_TRACE(std::string(force ? "force" : "no force") +
                         (progress ? ", progress" : ""));
            const BatchRun one = run_meeting_files(1, force, progress);
            for (const unsigned threads : {2u, 8u}) {
                SCOPED_TRACE(threads);
                const BatchRun many = run_meeting_files(threads, force, progress);
                EXPECT_EQ(many.status, one.status);
                EXPECT_EQ(many.messages, one.messages);
                EXPECT_EQ(many.files, one.files);
            }
            EXPECT_EQ(one.status, 1);
            // What the run must have met, so that the comparison means something.
            EXPECT_NE(one.messages.find("BAD.ZRK"), std::string::npos) << one.messages;
            EXPECT_NE(one.messages.find("LINK.ZRK"), std::string::npos) << one.messages;
            // A file of the name the old converter gave its backups is
            // someone else's: it neither blocks a replacement nor is touched.
            EXPECT_EQ(one.messages.find("G16.$$$"), std::string::npos) << one.messages;
            EXPECT_EQ(one.files.at("out/G16.$$$"), "someone's file");
            EXPECT_EQ(one.files.count("out/X.MDC"), 1u);
            EXPECT_EQ(one.files.at("out/G15.MDC") == "old output", !force);
            EXPECT_EQ(one.files.at("out/G16.MDC") == "old output", !force);
        }
    }
}

}  // namespace
}  // namespace zrk
