// The MusicXML export judged by real notation software: the schema
// (xmllint), MuseScore (it opens every export and plays the notes and tempos
// our MIDI export holds, and its own MusicXML of an export imports back to
// the score), and LilyPond (it engraves every export). Each outside program
// runs once over the whole set of files.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <random>
#include <sstream>

#include "music/midi_export.h"
#include "music/musical_reading.h"
#include "music/musicxml_container.h"
#include "music/musicxml_export.h"
#include "music/musicxml_import.h"
#include "music/random_score.h"
#include "support/test_support.h"

namespace zrk::music {
namespace {

constexpr std::int16_t kMostMuseScoreTempo = 999;

struct Exported {
    std::string name;  // file name without extension
    Score score;
    bool exact = false;
};

// The fixture set: the demo score and random scores, dense ones among them
// (up to 32 notes at once of different lengths), each exported with and
// without --exact, written once for all the judges.
class MusicXmlJudges : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new zrk::test::TempDir;
        // The schema, its DTDs and its catalog are kept packed with their
        // upstream notices; they are unpacked beside the exports.
        const zrk::test::RunResult unpacked = zrk::test::run_program(
            {"/usr/bin/tar", "-xJf", std::string(ZRK_TEST_DATA_DIR) + "/musicxml-4.0.tar.xz"},
            dir_->path());
        EXPECT_EQ(unpacked.status, 0) << unpacked.err;
        exports_ = new std::vector<Exported>;
        std::vector<std::pair<std::string, Score>> scores;
        Score twinkle;
        EXPECT_EQ(
            ReadScoreFile(zrk::test::read_bytes(zrk::test::fixture("TWINKLE.ZRK")), twinkle).status,
            ScoreReadStatus::kOk);
        scores.emplace_back("twinkle", twinkle);
        // Notes of one pitch that overlap in a track, which both exports
        // read alike: the first ends where the next begins, and of two that
        // begin together the longer is kept.
        Score overlaps;
        overlaps.LAST = 1;
        overlaps.NUME(1) = 4;
        overlaps.TEMPO(1) = 100;
        const int overlapping[][3] = {{1, 16, 30}, {5, 4, 30}, {1, 8, 32},
                                      {1, 4, 32},  {9, 8, 34}, {13, 8, 34}};
        for (int e = 0; e < 6; ++e) {
            for (int field = 0; field < 3; ++field)
                overlaps.A(1, e + 1, field) = static_cast<std::int16_t>(overlapping[e][field]);
        }
        scores.emplace_back("overlaps", overlaps);
        std::mt19937 rng(424242);
        for (int i = 0; i < 8; ++i) {
            const int bars = std::uniform_int_distribution<int>(1, 6)(rng);
            Score score = zrk::test::random_score(rng, bars, /*dense=*/i % 2 == 1);
            // MuseScore 3 holds a tempo to at most 999 beats a minute.
            for (int cell = 1; cell < kTempoCells; ++cell)
                score.TEMPO(cell) = std::min<std::int16_t>(score.TEMPO(cell), kMostMuseScoreTempo);
            scores.emplace_back("random" + std::to_string(i), score);
        }
        std::string job = "[";
        for (const auto& [name, score] : scores) {
            for (const bool exact : {false, true}) {
                Exported e{name + (exact ? "-exact" : ""), score, exact};
                MusicXmlExportOptions options;
                options.title = name;
                options.date = "2026-12-31";
                options.exact = exact;
                const MusicXmlExport xml = export_musicxml(score, options);
                EXPECT_TRUE(xml.error.empty()) << xml.error;
                zrk::test::write_text(file(e.name + ".musicxml"), xml.xml);
                const MidiExport midi = export_midi(score);
                zrk::test::write_bytes(file(e.name + "-ours.mid"), midi.bytes);
                job += std::string(job.size() > 1 ? "," : "") + "{\"in\":\"" +
                       file(e.name + ".musicxml") + "\",\"out\":[\"" + file(e.name + "-ms.mid") +
                       "\",\"" + file(e.name + "-again.musicxml") + "\"]}";
                exports_->push_back(e);
            }
        }
        // The compressed form of the demo, which MuseScore opens too.
        std::vector<std::uint8_t> archive;
        std::string error;
        EXPECT_TRUE(pack_mxl(zrk::test::read_text(file("twinkle.musicxml")), archive, error));
        zrk::test::write_bytes(file("twinkle-packed.mxl"), archive);
        job += ",{\"in\":\"" + file("twinkle-packed.mxl") + "\",\"out\":\"" +
               file("twinkle-packed-ms.mid") + "\"}]";
        zrk::test::write_text(file("job.json"), job);
    }
    // MuseScore converts every file of the set in one run: each export to
    // MIDI and to its own MusicXML.
    static const zrk::test::RunResult& musescore() {
        if (musescore_ == nullptr) {
            musescore_ = new zrk::test::RunResult(
                // Its lock file and runtime folder go in the test's own
                // folder, not in the shared temporary one.
                zrk::test::run_program(
                    {"/usr/bin/mscore3", "-j", file("job.json")}, dir_->path(),
                    {{"QT_QPA_PLATFORM", "offscreen"}, {"TMPDIR", dir_->path()}}));
        }
        return *musescore_;
    }
    static void TearDownTestSuite() {
        delete musescore_;
        musescore_ = nullptr;
        delete exports_;
        delete dir_;
    }
    static std::string file(const std::string& name) { return dir_->file(name); }

    static zrk::test::TempDir* dir_;
    static std::vector<Exported>* exports_;
    static zrk::test::RunResult* musescore_;
};
zrk::test::TempDir* MusicXmlJudges::dir_ = nullptr;
std::vector<Exported>* MusicXmlJudges::exports_ = nullptr;
zrk::test::RunResult* MusicXmlJudges::musescore_ = nullptr;

TEST_F(MusicXmlJudges, EveryExportValidatesAgainstTheSchema) {
    const std::string schema = file("musicxml-4.0");
    std::vector<std::string> argv = {"/usr/bin/xmllint", "--noout", "--nonet", "--schema",
                                     schema + "/musicxml.xsd"};
    for (const Exported& e : *exports_) argv.push_back(file(e.name + ".musicxml"));
    const zrk::test::RunResult r = zrk::test::run_program(
        argv, dir_->path(), {{"XML_CATALOG_FILES", schema + "/catalog.xml"}});
    EXPECT_EQ(r.status, 0) << r.err;
    for (const Exported& e : *exports_)
        EXPECT_NE(r.err.find(e.name + ".musicxml validates"), std::string::npos) << r.err;
}

struct PlayedNote {
    double on = 0;  // in steps
    double length = 0;
    int key = 0;
};

struct PlayedMidi {
    std::map<int, std::vector<PlayedNote>> notes;  // by channel, sorted by onset and key
    std::map<double, long> tempos;                 // microseconds a quarter from a step on
};

// A MIDI file as midicsv decodes it, times in steps.
PlayedMidi played(const std::string& path) {
    PlayedMidi midi;
    zrk::test::TempDir dir;
    const zrk::test::RunResult r = zrk::test::run_program({"/usr/bin/midicsv", path}, dir.path());
    EXPECT_EQ(r.status, 0) << path << ": " << r.err;
    std::istringstream in(r.out);
    double division = 0;
    std::map<std::pair<int, int>, std::vector<double>> sounding;
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> fields;
        std::istringstream parts(line);
        for (std::string field; std::getline(parts, field, ',');) {
            const std::size_t first = field.find_first_not_of(' ');
            fields.push_back(first == std::string::npos ? "" : field.substr(first));
        }
        if (fields.size() < 3) continue;
        const std::string& kind = fields[2];
        if (kind == "Header") division = std::stod(fields[5]);
        if (division == 0) continue;
        const double at = std::stod(fields[1]) * kStepsPerBeat / division;
        if (kind == "Tempo") midi.tempos[at] = std::stol(fields[3]);
        if (kind != "Note_on_c" && kind != "Note_off_c") continue;
        const int channel = std::stoi(fields[3]);
        const int key = std::stoi(fields[4]);
        std::vector<double>& on = sounding[{channel, key}];
        if (kind == "Note_on_c" && std::stoi(fields[5]) > 0) {
            on.push_back(at);
        } else if (!on.empty()) {
            midi.notes[channel].push_back({on.front(), at - on.front(), key});
            on.erase(on.begin());
        }
    }
    for (auto& [channel, notes] : midi.notes) {
        std::sort(notes.begin(), notes.end(), [](const PlayedNote& a, const PlayedNote& b) {
            return a.on != b.on ? a.on < b.on : a.key < b.key;
        });
    }
    return midi;
}

long tempo_at(const PlayedMidi& midi, double step) {
    long tempo = 500'000;
    for (const auto& [at, microseconds] : midi.tempos) {
        if (at > step + 1e-6) break;
        tempo = microseconds;
    }
    return tempo;
}

struct BarNotes {
    std::vector<std::array<int, 3>> notes[2];
    bool operator==(const BarNotes&) const = default;
};
BarNotes bar_notes(const Score& score, int bar) {
    BarNotes result;
    for (int track = 0; track < 2; ++track) {
        const NoteArray& list = track == 0 ? score.A : score.B;
        for (int e = 1; e <= kNoteEntries && list(bar, e, 0) != 0; ++e)
            result.notes[track].push_back({list(bar, e, 0), list(bar, e, 1), list(bar, e, 2)});
        std::sort(result.notes[track].begin(), result.notes[track].end());
    }
    return result;
}

// MuseScore's own MusicXML of each exact export imports back to the
// score's notes, bar lengths and tempo marks.
void check_musescore_files_import_back(const std::vector<Exported>& exports,
                                       const std::function<std::string(const std::string&)>& file) {
    for (const Exported& e : exports) {
        // The notes that overlap in pitch are ended by both exports, so that
        // score does not come back as it stands.
        if (!e.exact || e.name.starts_with("overlaps")) continue;
        Score back;
        const MidiImport imported =
            import_musicxml(zrk::test::read_bytes(file(e.name + "-again.musicxml")), {}, back);
        ASSERT_TRUE(imported.ok) << e.name << ": " << imported.error
                                 << (imported.problems.empty() ? "" : imported.problems.front());
        ASSERT_EQ(back.LAST, e.score.LAST) << e.name;
        for (int bar = 1; bar <= e.score.LAST; ++bar) {
            EXPECT_EQ(back.NUME(bar), e.score.NUME(bar)) << e.name << ", bar " << bar;
            const BarNotes got = bar_notes(back, bar);
            const BarNotes want = bar_notes(e.score, bar);
            std::string text;
            for (int t = 0; t < 2; ++t) {
                text += "\ntrack " + std::to_string(t) + " got:";
                for (const auto& n : got.notes[t])
                    text += " " + std::to_string(n[0]) + "/" + std::to_string(n[1]) + "/" +
                            std::to_string(n[2]);
                text += "\ntrack " + std::to_string(t) + " want:";
                for (const auto& n : want.notes[t])
                    text += " " + std::to_string(n[0]) + "/" + std::to_string(n[1]) + "/" +
                            std::to_string(n[2]);
            }
            EXPECT_TRUE(got == want) << e.name << ", bar " << bar << text;
            for (int step = 1; step <= steps_of_bar(e.score.NUME(bar)); ++step) {
                const int index = ScoreArrays::tempo_index(bar, step);
                EXPECT_EQ(back.TEMPO(index), e.score.TEMPO(index))
                    << e.name << ", bar " << bar << ", step " << step;
            }
        }
    }
}

// One test for both uses of MuseScore's one run over the set.
TEST_F(MusicXmlJudges, MuseScorePlaysEveryExportAsOurMidiDoesAndItsOwnFileImportsBack) {
    ASSERT_EQ(musescore().status, 0) << musescore().out << musescore().err;
    // MuseScore ends a note a tick or two early (of 480 a quarter).
    constexpr double kShortened = 3.0 * kStepsPerBeat / 480;
    for (const Exported& e : *exports_) {
        const PlayedMidi ours = played(file(e.name + "-ours.mid"));
        const PlayedMidi theirs = played(file(e.name + "-ms.mid"));
        for (int channel = 0; channel < 2; ++channel) {
            const auto ours_it = ours.notes.find(channel);
            const auto theirs_it = theirs.notes.find(channel);
            const std::vector<PlayedNote> none;
            const std::vector<PlayedNote>& a = ours_it == ours.notes.end() ? none : ours_it->second;
            const std::vector<PlayedNote>& b =
                theirs_it == theirs.notes.end() ? none : theirs_it->second;
            const auto listing = [](const std::vector<PlayedNote>& notes) {
                std::string text;
                for (const PlayedNote& n : notes)
                    text += " " + std::to_string(n.on) + "/" + std::to_string(n.length) + "/" +
                            std::to_string(n.key);
                return text;
            };
            ASSERT_EQ(a.size(), b.size())
                << e.name << ", channel " << channel << "\nours:" << listing(a)
                << "\nMuseScore's:" << listing(b);
            for (std::size_t i = 0; i < a.size(); ++i) {
                const std::string where = e.name + ", channel " + std::to_string(channel) +
                                          ", note at step " + std::to_string(a[i].on);
                EXPECT_NEAR(b[i].on, a[i].on, 1e-6) << where;
                EXPECT_EQ(b[i].key, a[i].key) << where;
                const bool as_ours =
                    b[i].length <= a[i].length + 1e-6 && b[i].length >= a[i].length - kShortened;
                // Without --exact, one step longer where the next note
                // begins one step after this one ends.
                const double end = a[i].on + a[i].length;
                const bool next_one_step_on = std::any_of(
                    a.begin(), a.end(),
                    [&](const PlayedNote& n) { return std::abs(n.on - end - 1) < 1e-6; });
                const bool lengthened = !e.exact && next_one_step_on &&
                                        b[i].length <= a[i].length + 1 + 1e-6 &&
                                        b[i].length >= a[i].length + 1 - kShortened;
                EXPECT_TRUE(as_ours || lengthened) << where << ": MuseScore plays " << b[i].length
                                                   << " steps, ours " << a[i].length;
            }
        }
        // The same tempo at every step of the score.
        int end = 0;
        for (int bar = 1; bar <= e.score.LAST; ++bar) end += steps_of_bar(e.score.NUME(bar));
        for (int step = 0; step < end; ++step) {
            const long a = tempo_at(ours, step);
            const long b = tempo_at(theirs, step);
            ASSERT_LE(std::abs(a - b), 1) << e.name << ", step " << step;
        }
    }
    const PlayedMidi packed = played(file("twinkle-packed-ms.mid"));
    const PlayedMidi plain = played(file("twinkle-ms.mid"));
    EXPECT_EQ(packed.notes.at(0).size(), plain.notes.at(0).size());
    check_musescore_files_import_back(*exports_, &MusicXmlJudges::file);
}

TEST_F(MusicXmlJudges, LilyPondEngravesEveryExport) {
    std::vector<std::string> lilypond = {"/usr/bin/lilypond", "--loglevel=ERROR",
                                         "-dno-print-pages", "-o", dir_->path()};
    for (const Exported& e : *exports_) {
        const zrk::test::RunResult converted =
            zrk::test::run_program({"/usr/bin/musicxml2ly", "--output=" + file(e.name + ".ly"),
                                    file(e.name + ".musicxml")},
                                   dir_->path());
        ASSERT_EQ(converted.status, 0) << e.name << ": " << converted.err;
        lilypond.push_back(file(e.name + ".ly"));
    }
    const zrk::test::RunResult engraved = zrk::test::run_program(lilypond, dir_->path());
    EXPECT_EQ(engraved.status, 0) << engraved.err;
    // LilyPond reports an error as "FILE:LINE:COLUMN: error: ..."; its
    // "programming error" lines are notes on its own layout, which it
    // finishes.
    EXPECT_EQ(engraved.err.find(": error:"), std::string::npos) << engraved.err;
    EXPECT_EQ(engraved.err.find("fatal"), std::string::npos) << engraved.err;
}

}  // namespace
}  // namespace zrk::music
