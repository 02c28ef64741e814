// "-" as the file tools' input and output: standard input read by what it
// holds, standard output written for one input, pipes into the tools people
// use, and a reader that goes away. No command may leave a file named "-".
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "score/score_file.h"
#include "support/test_support.h"

namespace zrk {
namespace {

namespace fs = std::filesystem;
using test::run_program;
using test::RunResult;
using test::TempDir;

const std::string kZrkfile = std::string("'") + ZRKFILE_BIN + "'";

RunResult shell(const TempDir& dir, const std::string& command,
                const std::map<std::string, std::string>& env = {}) {
    return run_program({"/bin/sh", "-c", command}, dir.path(), env);
}

// A working folder with the demo score, its .MDC file, a MIDI file and a
// folder for outputs; every check of this file ends by making sure that no
// file named "-" was made in it.
class StreamsTest : public ::testing::Test {
protected:
    StreamsTest() {
        fs::copy_file(test::fixture("TWINKLE.ZRK"), dir.file("T.ZRK"));
        fs::copy_file(test::fixture("TWINKLE-SP0-TP0.MDC"), dir.file("T.MDC"));
        fs::copy_file(test::fixture("midi/two_tracks.mid"), dir.file("two.mid"));
        fs::create_directory(dir.file("out"));
        fs::create_directory(dir.file("tmp"));
    }
    ~StreamsTest() override {
        EXPECT_FALSE(fs::exists(fs::symlink_status(dir.file("-"))));
        EXPECT_FALSE(fs::exists(fs::symlink_status(dir.file("out/-"))));
    }
    // Runs with the temporary folder inside the working folder, so that a
    // test sees any scratch file a command leaves.
    RunResult run(const std::string& command) const {
        return shell(dir, command, {{"TMPDIR", dir.file("tmp")}});
    }
    bool scratch_is_empty() const { return fs::is_empty(dir.file("tmp")); }

    TempDir dir;
};

TEST_F(StreamsTest, EveryToolReadsStandardInputAndWritesStandardOutputAsItWouldAFile) {
    struct Case {
        std::string from_files;    // writes out/want
        std::string from_streams;  // writes out/got through the standard streams
    };
    const std::vector<Case> cases = {
        {"convert T.ZRK -o out/want", "convert - -o - < T.ZRK > out/got"},
        {"export T.ZRK -o out/want.mid && mv out/want.mid out/want", "export T.ZRK -o - > out/got"},
        // Standard input with no -o goes to standard output; what it holds
        // has no name, which the tempo track of a file takes for its name.
        {"export T.ZRK -o - | midicsv | grep -v '^1, 0, Title_t, \"T\"$' > out/want",
         "export - < T.ZRK | midicsv > out/got"},
        {"export T.ZRK -o out/want.mxl && mv out/want.mxl out/want",
         "export --format mxl T.ZRK -o - > out/got"},
        {"import two.mid -o out/want", "import -q - -o - < two.mid > out/got"},
        {"import T.MDC -o out/want", "import -q - < T.MDC > out/got"},
        {"render T.ZRK -o out/want.wav && mv out/want.wav out/want",
         "render - -o - < T.ZRK > out/got"},
        // The .MDC file as well, recognised by what it holds.
        {"render T.MDC -o out/want.wav && mv out/want.wav out/want",
         "cat T.MDC | " + kZrkfile + " render - > out/got"},
        {"render T.ZRK -o out/want.png && mv out/want.png out/want",
         "render --format png T.ZRK -o - > out/got"},
        // Standard input to a named file, and a file to standard output.
        {"import two.mid -o out/want", "import -q - -o out/got < two.mid"},
        {"render T.ZRK -o out/want.wav && mv out/want.wav out/want",
         "render T.ZRK -o - | cat > out/got"},
    };
    for (const Case& c : cases) {
        for (const char* name : {"out/want", "out/got"}) fs::remove(dir.file(name));
        const RunResult want = run(kZrkfile + " " + c.from_files);
        ASSERT_EQ(want.status, 0) << c.from_files << ": " << want.err;
        const std::string streams =
            c.from_streams.starts_with("cat ") ? c.from_streams : kZrkfile + " " + c.from_streams;
        ASSERT_NE(test::read_bytes(dir.file("out/want")).size(), 0u) << c.from_files;
        const RunResult got = run(streams);
        EXPECT_EQ(got.status, 0) << streams << ": " << got.err;
        EXPECT_EQ(got.err, "") << streams;
        EXPECT_EQ(test::read_bytes(dir.file("out/got")), test::read_bytes(dir.file("out/want")))
            << streams;
        EXPECT_TRUE(scratch_is_empty()) << streams;
        // Nothing beside the inputs: no T.mid, T.wav, -.mid.
        for (const char* name : {"T.mid", "T.wav", "T.png", "T.MDC.wav", "-.mid", "-.wav"}) {
            EXPECT_FALSE(test::file_exists(dir.file(name))) << streams << ": " << name;
        }
    }

    // info names standard input as what it is and tells the same facts.
    const RunResult named = run(kZrkfile + " info T.ZRK");
    const RunResult piped = run(kZrkfile + " info - < T.ZRK");
    ASSERT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.out, std::regex_replace(named.out, std::regex("^T\\.ZRK"), "standard input"));
}

TEST_F(StreamsTest, PlayTakesAScoreFromStandardInput) {
    const std::map<std::string, std::string> disk = {{"SDL_AUDIODRIVER", "disk"},
                                                     {"SDL_DISKAUDIODELAY", "0"}};
    auto env = disk;
    env["SDL_DISKAUDIOFILE"] = dir.file("named.raw");
    ASSERT_EQ(run_program({ZRKFILE_BIN, "play", "-q", "T.ZRK"}, dir.path(), env).status, 0);
    env["SDL_DISKAUDIOFILE"] = dir.file("piped.raw");
    const RunResult piped = shell(dir, kZrkfile + " play -q - < T.ZRK", env);
    EXPECT_EQ(piped.status, 0) << piped.err;
    // -q leaves out the progress line.
    EXPECT_EQ(piped.err, "");
    // The device plays silence around the piece, as much as it likes: the
    // sound itself is the same.
    const auto trimmed = [](std::vector<std::uint8_t> bytes) {
        while (!bytes.empty() && bytes.back() == 0) bytes.pop_back();
        const auto first = std::find_if(bytes.begin(), bytes.end(), [](auto b) { return b != 0; });
        bytes.erase(bytes.begin(), first - (first - bytes.begin()) % 4);
        return bytes;
    };
    const auto named_sound = trimmed(test::read_bytes(dir.file("named.raw")));
    ASSERT_FALSE(named_sound.empty());
    EXPECT_EQ(trimmed(test::read_bytes(dir.file("piped.raw"))), named_sound);
}

TEST_F(StreamsTest, PipesIntoSoxAndMidicsv) {
    // sox reads the sound from the pipe, which cannot seek, as long as the
    // piece plays, in each format render writes.
    const RunResult info = run(kZrkfile + " info --json T.ZRK");
    const std::regex seconds_key("\"playing_seconds\":([0-9.]+)");
    std::smatch seconds;
    ASSERT_TRUE(std::regex_search(info.out, seconds, seconds_key)) << info.out;
    for (const std::string format : {"wav", "flac", "ogg"}) {
        const RunResult sox = run(kZrkfile + " render --format " + format +
                                  " T.ZRK -o - | sox -t " + format + " - -n stat 2>&1");
        ASSERT_EQ(sox.status, 0) << format << ": " << sox.out;
        std::smatch length;
        ASSERT_TRUE(
            std::regex_search(sox.out, length, std::regex("Length \\(seconds\\): +([0-9.]+)")))
            << format << ": " << sox.out;
        EXPECT_NEAR(std::stod(length[1]), std::stod(seconds[1]), 0.001) << format;
        EXPECT_EQ(sox.out.find("WARN"), std::string::npos) << format << ": " << sox.out;
        EXPECT_EQ(sox.out.find("FAIL"), std::string::npos) << format << ": " << sox.out;
    }

    // midicsv reads the whole MIDI file from the pipe: the header of a
    // format 1 file of three tracks, and every note of both voices.
    const RunResult csv = run(kZrkfile + " export T.ZRK -o - | midicsv");
    ASSERT_EQ(csv.status, 0) << csv.err;
    EXPECT_TRUE(csv.out.starts_with("0, 0, Header, 1, 3, 96")) << csv.out.substr(0, 80);
    const RunResult file_csv = run(kZrkfile + " export T.ZRK -o out/T.mid && midicsv out/T.mid");
    EXPECT_EQ(csv.out, file_csv.out);
    EXPECT_NE(csv.out.find("End_of_file"), std::string::npos);
}

// Runs a shell command in `dir` whose standard output is a pipe that nobody
// reads any more: its read end is closed before the command starts. Gives
// the status and what it wrote on standard error.
RunResult run_into_closed_pipe(const TempDir& dir, const std::string& command) {
    int pipe_ends[2];
    if (::pipe(pipe_ends) != 0) throw std::runtime_error("pipe");
    ::close(pipe_ends[0]);
    const std::string err_path = dir.file("stderr.txt");
    const std::string script =
        "cd '" + dir.path() + "' && exec " + command + " 2> '" + err_path + "'";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipe_ends[1], STDOUT_FILENO);
        ::close(pipe_ends[1]);
        ::setenv("TMPDIR", dir.file("tmp").c_str(), 1);
        ::execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(pipe_ends[1]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    RunResult r;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.err = test::read_text(err_path);
    fs::remove(err_path);
    return r;
}

TEST_F(StreamsTest, AReaderThatGoesAwayEndsTheCommandQuietlyWithStatusOne) {
    const std::vector<std::string> commands = {
        "render T.ZRK -o -",
        "render --format png - < T.ZRK",
        "render --format flac T.MDC -o -",
        "export T.ZRK -o -",
        "import -q two.mid -o -",
        "info T.ZRK",
        "info --json T.MDC",
        "convert T.ZRK -o -",
    };
    for (const std::string& command : commands) {
        const RunResult r = run_into_closed_pipe(dir, kZrkfile + " " + command);
        EXPECT_EQ(r.status, 1) << command;
        EXPECT_EQ(r.err, "") << command;
        EXPECT_TRUE(scratch_is_empty()) << command;
        EXPECT_TRUE(fs::is_empty(dir.file("out"))) << command;
    }
    // The reader of a pipeline that takes what it wants and goes: the sound
    // is far longer than the pipe holds.
    const RunResult r =
        run("{ " + kZrkfile + " render T.ZRK -o -; echo $? > status; } | head -c 1000 | wc -c");
    EXPECT_EQ(r.out, "1000\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(test::read_text(dir.file("status")), "1\n");
    EXPECT_TRUE(scratch_is_empty());
}

TEST_F(StreamsTest, AStandardStreamThatCannotHoldIsRefusedBeforeAnythingIsWritten) {
    struct Case {
        std::string command;
        std::string says;
    };
    const std::vector<Case> cases = {
        {"export T.ZRK T.ZRK -o -", "-o - writes standard output for one input only"},
        {"render T.ZRK T.MDC -o -", "-o - writes standard output for one input only"},
        {"import - - < two.mid", "standard input (-) can be read once only"},
        {"info - - < T.ZRK", "standard input (-) can be read once only"},
        {"play - - < T.ZRK", "standard input (-) can be read once only"},
        {"export - -o out/ < T.ZRK", "standard input has no name to take into the folder out/"},
        {"render - T.MDC -o out/x.wav < T.ZRK",
         "-o must name a folder (ending in /) when several files are given"},
        {"export -q -v T.ZRK", "--quiet excludes --verbose"},
    };
    for (const Case& c : cases) {
        const RunResult r = run(kZrkfile + " " + c.command);
        EXPECT_EQ(r.status, 64) << c.command << ": " << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.command << ": " << r.err;
        EXPECT_EQ(r.out, "") << c.command;
        EXPECT_TRUE(fs::is_empty(dir.file("out"))) << c.command;
    }
}

TEST_F(StreamsTest, StandardInputIsReadByWhatItHolds) {
    struct Case {
        std::string command;
        std::string says;
    };
    const std::vector<Case> cases = {
        {"export - -o out/x.mid < two.mid",
         "zrkfile: standard input: is a MIDI file, not a score or an .MDC file\n"},
        {"import - -o out/x.ZRK < T.ZRK",
         "zrkfile: standard input: is a score file already, not a MIDI, MusicXML or .MDC file\n"},
        {"render - -o out/x.wav < two.mid",
         "zrkfile: standard input: is a MIDI file, not a score or an .MDC file (import makes a "
         "score of it)\n"},
        {"info - < /dev/null",
         "zrkfile: standard input: is neither a score file (no marker line) nor an .MDC file "
         "(no .MDC header)\n"},
        // The converter takes scores only, and says what else it was given
        // and which command takes that.
        {"convert - < two.mid",
         "zrkfile: standard input: is a MIDI file, not a score file: `zrkfile import` makes a "
         "score of it\n"},
        {"convert S.musicxml -o out/x.MDC",
         "zrkfile: S.musicxml: is a MusicXML file, not a score file: `zrkfile import` makes a "
         "score of it\n"},
        {"convert - -o out/x.MDC < S.mxl",
         "zrkfile: standard input: is a MusicXML file, not a score file: `zrkfile import` makes "
         "a score of it\n"},
        {"convert T.MDC -o out/x.MDC",
         "zrkfile: T.MDC: is an .MDC file, not a score file: `zrkfile import` makes a score of "
         "it, and `zrkfile info`, `render`, `play` and `export` read it as it is\n"},
        {"convert - < S.txt", "zrkfile: standard input: is not a score file (no marker line)\n"},
    };
    test::write_text(dir.file("S.musicxml"), "<?xml version=\"1.0\"?>\n<score-partwise/>\n");
    test::write_text(dir.file("S.mxl"), std::string("PK\x03\x04", 4) + "not really packed");
    test::write_text(dir.file("S.txt"), "hello\n");
    for (const Case& c : cases) {
        const RunResult r = run(kZrkfile + " " + c.command);
        EXPECT_EQ(r.status, 1) << c.command;
        EXPECT_EQ(r.err, c.says) << c.command;
        EXPECT_TRUE(fs::is_empty(dir.file("out"))) << c.command;
    }
    // Standard input is bounded as a file is: a device that never ends is
    // refused once it has given more than any input holds.
    const RunResult endless = run(kZrkfile + " export - -o out/x.mid < /dev/zero");
    EXPECT_EQ(endless.status, 1);
    EXPECT_NE(endless.err.find("zrkfile: standard input: is larger than"), std::string::npos)
        << endless.err;
}

TEST_F(StreamsTest, QuietSaysOnlyFailuresAndVerboseNamesEveryInputAndOutput) {
    // A score whose tempo mark a MIDI tempo cannot carry makes export warn.
    Score score;
    ASSERT_EQ(ReadScoreFile(test::read_bytes(dir.file("T.ZRK")), score).status,
              ScoreReadStatus::kOk);
    score.TEMPO(1) = 2;
    test::write_text(dir.file("SLOW.ZRK"), FormatScoreFile(score));
    const RunResult warned = run(kZrkfile + " export SLOW.ZRK -o out/");
    ASSERT_EQ(warned.status, 0) << warned.err;
    ASSERT_NE(warned.err, "");
    fs::remove(dir.file("out/SLOW.mid"));

    struct Case {
        std::string command;
        std::string err;
    };
    const std::vector<Case> cases = {
        {"export -q SLOW.ZRK -o out/", ""},
        {"export -v T.ZRK -o out/", "zrkfile: T.ZRK -> out/T.mid\n"},
        {"import -v two.mid -o out/", "zrkfile: two.mid -> out/two.ZRK\n"},
        {"import -q two.mid -o out/", ""},
        {"render -v T.ZRK -o out/", "zrkfile: T.ZRK -> out/T.wav\n"},
        {"render -v - -o out/s.wav < T.MDC", "zrkfile: standard input -> out/s.wav\n"},
        {"convert -q T.ZRK -o out/", ""},
        {"convert -v - < T.ZRK > /dev/null", "zrkfile: standard input -> standard output\n"},
        {"info -v T.ZRK T.MDC > /dev/null", "zrkfile: T.ZRK\nzrkfile: T.MDC\n"},
        // Failures are said whatever -q asks.
        {"render -q missing.ZRK -o out/",
         "zrkfile: missing.ZRK: cannot be read: No such file or directory\n"},
    };
    for (const Case& c : cases) {
        for (const auto& entry : fs::directory_iterator(dir.file("out"))) fs::remove(entry);
        const RunResult r = run(kZrkfile + " " + c.command);
        // -v ends with the line of the output, after what the command
        // always says.
        if (c.err.empty()) {
            EXPECT_EQ(r.err, "") << c.command;
        } else {
            EXPECT_TRUE(r.err.ends_with(c.err)) << c.command << ": " << r.err;
        }
    }
}

}  // namespace
}  // namespace zrk
