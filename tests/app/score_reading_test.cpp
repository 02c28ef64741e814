// Every program that reads a score file reads it the one way, with the one
// size limit, and the file tools convert it in memory: the real programs on
// a large score, past the limit, and with no temporary folder to write in.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "score/score_file.h"
#include "support/test_support.h"

namespace zrk {
namespace {

using test::RunResult;
using test::TempDir;

// The demo score with `blanks` blanks before its last line, the notice
// after the bars: blanks before an item are skipped, so it is the same score
// in a larger file.
std::string padded_demo_score(std::size_t blanks) {
    std::string text = test::read_text(test::fixture("TWINKLE.ZRK"));
    const std::size_t notice = text.rfind("\r\n[");
    if (notice == std::string::npos) throw std::runtime_error("TWINKLE.ZRK has no notice line");
    text.insert(notice + 2, blanks, ' ');
    return text;
}

RunResult run_in(const TempDir& dir, const std::vector<std::string>& argv,
                 const std::map<std::string, std::string>& env = {}) {
    return test::run_program(argv, dir.path(), env);
}

const std::string kLoadSong =
    "wait FILE NAME\nkey DEL DEL DEL DEL DEL DEL DEL\ntype SONG\nclick 362 247\n";

// A score of 9.4 MiB is far larger than any the editor writes but within the
// limit: LOAD, convert, info, render and export all take it, and each makes
// of it what it makes of the same score unpadded.
TEST(ScoreReading, EveryReaderTakesALargeScoreWithinTheOneLimit) {
    TempDir dir;
    test::setup_work_dir(dir.path());
    const std::size_t padding = 9 * 1024 * 1024 + 400 * 1024;
    test::write_text(dir.file("SONG.ZRK"), padded_demo_score(padding));
    test::write_text(dir.file("PLAIN.ZRK"), padded_demo_score(0));
    // The score handed over to LOAD has one empty bar.
    Score one_bar;
    one_bar.LAST = 1;
    one_bar.NUME(1) = 4;
    test::write_text(dir.file("ONE.ZRK"), FormatScoreFile(one_bar));
    ASSERT_GT(std::filesystem::file_size(dir.file("SONG.ZRK")), padding);
    ASSERT_LT(std::filesystem::file_size(dir.file("SONG.ZRK")), kScoreFileMaxBytes);

    test::write_text(dir.file("load.txt"), kLoadSong);
    const RunResult load =
        run_in(dir, {ZRK_EDITOR_BIN, "load", "--score", "ONE.ZRK", "--", "--script", "load.txt"});
    EXPECT_EQ(load.status, 0) << load.err;
    EXPECT_NE(load.out.find("LAST: 13  LDF: 1"), std::string::npos) << load.out;

    // The same name in two folders, since what export writes names its file.
    for (const char* folder : {"big", "plain"}) {
        std::filesystem::create_directory(dir.file(folder));
        const std::string score = std::string(folder) + "/SONG.ZRK";
        std::filesystem::copy_file(
            dir.file(folder == std::string("big") ? "SONG.ZRK" : "PLAIN.ZRK"), dir.file(score));
        EXPECT_EQ(run_in(dir, {ZRKFILE_BIN, "convert", score}).status, 0) << score;
        EXPECT_EQ(run_in(dir, {ZRKFILE_BIN, "render", score}).status, 0) << score;
        EXPECT_EQ(run_in(dir, {ZRKFILE_BIN, "export", score}).status, 0) << score;
    }
    for (const char* made : {"SONG.MDC", "SONG.wav", "SONG.mid"}) {
        EXPECT_EQ(test::read_bytes(dir.file(std::string("big/") + made)),
                  test::read_bytes(dir.file(std::string("plain/") + made)))
            << made;
    }
    const RunResult info = run_in(dir, {ZRKFILE_BIN, "info", "SONG.ZRK"});
    const RunResult plain_info = run_in(dir, {ZRKFILE_BIN, "info", "PLAIN.ZRK"});
    EXPECT_EQ(info.status, 0) << info.err;
    EXPECT_EQ(info.out.substr(info.out.find('\n')),
              plain_info.out.substr(plain_info.out.find('\n')));
}

// One byte past the limit, the same score is refused by every reader, before
// any output is made.
TEST(ScoreReading, EveryReaderRefusesAScorePastTheOneLimit) {
    TempDir dir;
    test::setup_work_dir(dir.path());
    const std::string plain = padded_demo_score(0);
    test::write_text(dir.file("SONG.ZRK"),
                     padded_demo_score(kScoreFileMaxBytes + 1 - plain.size()));
    ASSERT_EQ(std::filesystem::file_size(dir.file("SONG.ZRK")), kScoreFileMaxBytes + 1);

    test::write_text(dir.file("load.txt"), kLoadSong +
                                               "wait ZRK file format error.\nkey RETURN\n"
                                               "wait [ B:*.ZRK\nclick 410 247\n");
    const RunResult load =
        run_in(dir, {ZRK_EDITOR_BIN, "load", "--score", test::fixture("TWINKLE.ZRK"), "--",
                     "--script", "load.txt"});
    EXPECT_EQ(load.status, 0) << load.err;
    EXPECT_NE(load.out.find("LAST: 13  LDF: 0"), std::string::npos) << load.out;

    // An .MDC file is held to the score's limit: the player's text of the
    // demo score, padded at its end past it, for the tools that read one.
    ASSERT_EQ(
        run_in(dir, {ZRKFILE_BIN, "convert", test::fixture("TWINKLE.ZRK"), "-o", "T.MDC"}).status,
        0);
    std::string mdc = test::read_text(dir.file("T.MDC"));
    mdc.append(kScoreFileMaxBytes + 1 - mdc.size(), ' ');
    test::write_text(dir.file("BIG.MDC"), mdc);

    // Every file tool says the one sentence, and makes nothing; standard
    // input past the limit is refused in the same words.
    const std::map<std::string, std::string> disk_audio{
        {"SDL_AUDIODRIVER", "disk"},
        {"SDL_DISKAUDIOFILE", dir.file("played.raw")},
        {"SDL_DISKAUDIODELAY", "0"}};
    const std::string past_limit = ": is larger than the 16 MiB a score file may hold\n";
    const std::string zrkfile = ZRKFILE_BIN;
    const std::vector<std::pair<std::string, std::string>> runs{
        {"convert SONG.ZRK", "SONG.ZRK"},
        {"convert - < SONG.ZRK", "standard input"},
        {"info SONG.ZRK", "SONG.ZRK"},
        {"info BIG.MDC", "BIG.MDC"},
        {"render SONG.ZRK", "SONG.ZRK"},
        {"render - -o SONG.wav < SONG.ZRK", "standard input"},
        {"play SONG.ZRK", "SONG.ZRK"},
        {"export SONG.ZRK", "SONG.ZRK"},
        {"export BIG.MDC -o SONG.mid", "BIG.MDC"},
        {"import BIG.MDC -o BIG.ZRK", "BIG.MDC"},
    };
    for (const auto& [command, shown] : runs) {
        const RunResult r =
            run_in(dir, {"/bin/sh", "-c", "exec '" + zrkfile + "' " + command}, disk_audio);
        EXPECT_EQ(r.status, 1) << command << ": " << r.err;
        EXPECT_EQ(r.err, "zrkfile: " + shown + past_limit) << command;
    }
    for (const char* made : {"SONG.MDC", "SONG.wav", "SONG.mid", "BIG.ZRK", "played.raw"}) {
        EXPECT_FALSE(std::filesystem::exists(dir.file(made))) << made;
    }
}

// The reference states the limit every reader of a score takes, and in the
// words the tools use.
TEST(ScoreReading, TheReferenceStatesTheLimitTheToolsTake) {
    std::string usage = test::read_text(std::string(ZRK_SOURCE_DIR) + "/docs/usage.md");
    std::replace(usage.begin(), usage.end(), '\n', ' ');
    const std::string limit = std::to_string(kScoreFileMaxBytes >> 20) + " MiB";
    EXPECT_NE(usage.find("any score file at most " + limit), std::string::npos);
    EXPECT_NE(usage.find(": " + score_file_too_large() + "`"), std::string::npos)
        << score_file_too_large();
}

// The file tools convert a score in memory: with a temporary folder that may
// not be written, each of them works, and the folder is not touched (a
// folder made and removed there would change its modification time, even
// for a user whom the permissions do not stop).
TEST(ScoreReading, TheFileToolsNeedNoTemporaryFolder) {
    TempDir dir;
    const std::string temp = dir.file("no-temp");
    std::filesystem::create_directory(temp);
    ASSERT_EQ(::chmod(temp.c_str(), 0555), 0);
    struct stat before {};
    ASSERT_EQ(::stat(temp.c_str(), &before), 0);
    const std::string score = test::fixture("TWINKLE.ZRK");
    const std::map<std::string, std::string> env{{"TMPDIR", temp},
                                                 {"SDL_AUDIODRIVER", "disk"},
                                                 {"SDL_DISKAUDIOFILE", dir.file("played.raw")},
                                                 {"SDL_DISKAUDIODELAY", "0"}};
    const std::vector<std::vector<std::string>> runs{
        {ZRKFILE_BIN, "info", score},
        {ZRKFILE_BIN, "info", "--json", score},
        {ZRKFILE_BIN, "render", score, "-o", "song.wav"},
        {ZRKFILE_BIN, "render", score, "-o", "song.png"},
        {ZRKFILE_BIN, "play", score},
        {ZRKFILE_BIN, "export", score, "-o", "song.mid"},
        {ZRKFILE_BIN, "convert", score, "-o", "-"},
        {ZRKFILE_BIN, "convert", score, "-o", "song.mdc"},
    };
    for (const auto& argv : runs) {
        const RunResult r = run_in(dir, argv, env);
        EXPECT_EQ(r.status, 0) << argv[1] << " " << argv.back() << ": " << r.err;
    }
    EXPECT_EQ(test::read_bytes(dir.file("song.mdc")).size(),
              test::read_bytes(test::fixture("TWINKLE-SP0-TP0.MDC")).size());
    struct stat after {};
    ASSERT_EQ(::stat(temp.c_str(), &after), 0);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_TRUE(std::filesystem::is_empty(temp));
    ::chmod(temp.c_str(), 0755);
}

#if defined(__SANITIZE_ADDRESS__)
// A write of the sanitizers' runtime as strace shows it with the paths of
// its descriptors: 16 bytes to a pipe.
bool is_sanitizer_probe(const std::string& line) {
    return line.find("<pipe:[") != std::string::npos && line.ends_with("= 16");
}
#endif

// What `info` asks of the system, as strace sees it: nothing made or removed,
// and no write but to standard output.
TEST(ScoreReading, InfoMakesNoFileAndWritesOnlyItsOutput) {
    ZRK_NEED_PROGRAM("strace");
    TempDir dir;
    const std::string log = dir.file("calls.log");
    const RunResult r =
        run_in(dir,
               {"/usr/bin/strace", "-f", "-qq", "-y", "-o", log, "-e", "signal=none", "-e",
                "trace=mkdir,mkdirat,unlink,unlinkat,rmdir,rename,renameat,renameat2,write,"
                "writev,pwrite64,pwritev",
                ZRKFILE_BIN, "info", test::fixture("TWINKLE.ZRK")},
               // The leak checker of a sanitizer build stops a program that
               // runs under a tracer, so it is left out of this run.
               {{"ASAN_OPTIONS", "detect_leaks=0"}});
    ASSERT_EQ(r.status, 0) << r.err;
    std::ifstream calls(log);
    std::string line;
    int writes = 0;
    while (std::getline(calls, line)) {
        // "PID name(args) = result"; a call cut in two by another process's
        // is seen whole in its first half.
        if (line.find("<... ") != std::string::npos) continue;
        std::istringstream fields(line);
        std::string pid;
        std::string call;
        fields >> pid >> call;
        const std::string name = call.substr(0, call.find('('));
        if (name.starts_with("write") || name.starts_with("pwrite")) {
            // strace -y names each descriptor's file after its number.
            const bool standard_stream =
                call.starts_with(name + "(1,") || call.starts_with(name + "(1<") ||
                call.starts_with(name + "(2,") || call.starts_with(name + "(2<");
#if defined(__SANITIZE_ADDRESS__)
            // The sanitizers' runtime tries whether memory may be read by
            // writing it to a pipe of its own: those writes reach no file.
            if (!standard_stream && is_sanitizer_probe(line)) continue;
#endif
            EXPECT_TRUE(standard_stream) << line;
            ++writes;
        } else if (!name.empty() && name.find("exited") == std::string::npos &&
                   name.find("+++") == std::string::npos && name.find("---") == std::string::npos) {
            ADD_FAILURE() << line;
        }
    }
    EXPECT_GT(writes, 0) << "strace saw none of the writes of the facts";
}

}  // namespace
}  // namespace zrk
