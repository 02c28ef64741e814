// MIDI files that no one here wrote: an accompaniment generator's examples
// from a Debian package (tests/data/README.md), imported and exported, and
// the exports read by midicsv and rendered by timidity.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <sstream>

#include "music/midi_export.h"
#include "music/midi_import.h"
#include "music/musical_reading.h"
#include "support/test_support.h"

namespace zrk::music {
namespace {

const std::vector<std::string> kRealFiles = {"round.mid", "smile.mid", "riffs.mid",
                                             "drum-sequence.mid"};

std::string real_file(const std::string& name) {
    return test::fixture("midi/debian/" + name);
}

MidiImportOptions fitting() {
    MidiImportOptions options;
    options.fit = true;
    return options;
}

// No drum part is taken by default, and every source with notes is named as
// taken or left out.
TEST(MidiRealFiles, NoDrumsAreTakenByDefaultAndEverySourceIsNamed) {
    for (const std::string& name : kRealFiles) {
        SCOPED_TRACE(name);
        const std::vector<std::uint8_t> bytes = test::read_bytes(real_file(name));
        Score score;
        const MidiImport imported = import_midi(bytes, fitting(), score);
        ASSERT_TRUE(imported.ok) << imported.error;
        int taken = 0;
        for (const ImportSource& source : imported.sources) {
            if (source.choice == SourceChoice::kTaken) {
                ++taken;
                EXPECT_NE(source.channels, std::vector<int>{10}) << source_text(source);
            }
            if (source.channels == std::vector<int>{10}) {
                EXPECT_EQ(source.choice, SourceChoice::kPercussion);
            }
        }
        EXPECT_GE(taken, 1);
        EXPECT_EQ(imported.choice.size(), imported.sources.size());
        // All but the round have a drum part, left out and said.
        bool drums_said = false;
        for (const std::string& line : imported.choice)
            drums_said = drums_said || line.find("channel 10 (") != std::string::npos ||
                         line.find("(channel 10,") != std::string::npos;
        EXPECT_EQ(drums_said, name != "round.mid");
        EXPECT_GT(score.LAST, 0);
    }
}

std::vector<std::string> midicsv_lines(const std::string& path) {
    const test::RunResult r = test::run_program({"/usr/bin/midicsv", path}, ".");
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> lines;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The scores made of them go out again through `zrkfile export`: midicsv
// shows the track names, the program change and tempos that read back as
// the marks whether truncated or rounded; timidity renders every file.
TEST(MidiRealFiles, ExportsCarryNamesProgramAndTemposThatMidicsvAndTimidityRead) {
    test::TempDir dir;
    std::vector<std::string> exported;
    for (const std::string& name : kRealFiles) {
        SCOPED_TRACE(name);
        const std::string stem = name.substr(0, name.size() - 4);
        const test::RunResult imported = test::run_program(
            {ZRKFILE_BIN, "import", real_file(name), "--fit", "-o", dir.file(stem + ".ZRK")},
            dir.path());
        ASSERT_EQ(imported.status, 0) << imported.err;
        const test::RunResult out = test::run_program(
            {ZRKFILE_BIN, "export", dir.file(stem + ".ZRK"), "-o", dir.file(stem + ".mid")},
            dir.path());
        ASSERT_EQ(out.status, 0) << out.err;
        Score score;
        ASSERT_EQ(ReadScoreFile(test::read_bytes(dir.file(stem + ".ZRK")), score).status,
                  ScoreReadStatus::kOk);
        std::vector<int> marks;
        for (int i = 1; i <= score.LAST * kStepsPerBar; ++i)
            if (is_tempo_mark(score.TEMPO(i))) marks.push_back(score.TEMPO(i));

        const std::vector<std::string> lines = midicsv_lines(dir.file(stem + ".mid"));
        const auto has = [&](const std::string& line) {
            return std::find(lines.begin(), lines.end(), line) != lines.end();
        };
        EXPECT_TRUE(has("1, 0, Title_t, \"" + stem + "\""));
        EXPECT_TRUE(has("2, 0, Title_t, \"Track 1\""));
        EXPECT_TRUE(has("3, 0, Title_t, \"Track 2\""));
        EXPECT_TRUE(has("2, 0, Program_c, 0, 80"));
        EXPECT_TRUE(has("3, 0, Program_c, 1, 80"));
        std::vector<int> read_back;
        for (const std::string& line : lines) {
            const std::size_t at = line.find(", Tempo, ");
            if (at == std::string::npos) continue;
            const long us = std::stol(line.substr(at + 9));
            const long truncated = 60'000'000L / us;
            const long rounded = std::lround(60'000'000.0 / static_cast<double>(us));
            EXPECT_EQ(truncated, rounded) << line;
            read_back.push_back(static_cast<int>(truncated));
        }
        EXPECT_EQ(read_back, marks);
        exported.push_back(dir.file(stem + ".mid"));
    }
    // mido, which refuses what the file format does not allow, reads every
    // export: the names and programs are there, and no two notes of one
    // pitch sound at once on a channel.
    const std::string mido_check = R"(
import sys, mido
for path in sys.argv[1:]:
    f = mido.MidiFile(path)
    names = [next((m.name for m in t if m.type == 'track_name'), None) for t in f.tracks]
    assert names[1:] == ['Track 1', 'Track 2'], names
    for t in f.tracks[1:]:
        assert [m.program for m in t if m.type == 'program_change'] == [80]
        sounding = set()
        for m in t:
            if m.type == 'note_on' and m.velocity > 0:
                assert (m.channel, m.note) not in sounding, (path, m)
                sounding.add((m.channel, m.note))
            elif m.type in ('note_off', 'note_on'):
                sounding.discard((m.channel, m.note))
print('ok', len(sys.argv) - 1)
)";
    std::vector<std::string> mido_argv = {"/usr/bin/python3", "-c", mido_check};
    mido_argv.insert(mido_argv.end(), exported.begin(), exported.end());
    const test::RunResult mido = test::run_program(mido_argv, dir.path());
    EXPECT_EQ(mido.status, 0) << mido.err;
    EXPECT_EQ(mido.out, "ok " + std::to_string(exported.size()) + "\n");

    // One run of timidity renders all of them to WAV files.
    std::vector<std::string> argv = {"/usr/bin/timidity", "-Ow", "-idq"};
    argv.insert(argv.end(), exported.begin(), exported.end());
    const test::RunResult rendered = test::run_program(argv, dir.path());
    EXPECT_EQ(rendered.status, 0) << rendered.err;
    for (const std::string& mid : exported) {
        const std::string wav = mid.substr(0, mid.size() - 4) + ".wav";
        ASSERT_TRUE(test::file_exists(wav)) << wav;
        EXPECT_GT(std::filesystem::file_size(wav), 44000U) << wav;
    }
}

}  // namespace
}  // namespace zrk::music
