// render, play and info as a user runs them: the sound measured in the files
// they write and the samples they play, the facts of scores, and the
// conventions of the file tools.
#include <gtest/gtest.h>
#include <pty.h>
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "music/musical_reading.h"
#include "music/sound_measure.h"
#include "score/score_file.h"
#include "support/test_support.h"

namespace zrk {
namespace {

using music::test::channel_of;
using music::test::correlation_of;
using music::test::frame_at;
using music::test::peak_of;
using music::test::strongest_note;
using test::run_program;
using test::TempDir;

// A decoded sound file. The samples of the channels are interleaved, so a stereo frame is two
// neighbouring entries; a default object has no channels, which frames() answers with 0 instead of
// dividing by it.
struct Wav {
    int rate = 0;
    int channels = 0;
    int format = 0;  // libsndfile's major format
    std::vector<std::int16_t> samples;
    std::size_t frames() const {
        return channels == 0 ? 0 : samples.size() / static_cast<std::size_t>(channels);
    }
};

// Decodes a whole file to 16-bit samples, whatever its format, so that .wav, .flac and .ogg output
// can be compared by the same measures. A file that cannot be opened throws, which fails the
// calling test.
Wav read_wav(const std::string& path) {
    Wav wav;
    // libsndfile wants the format field zero when it opens a file for reading, hence the braces.
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) throw std::runtime_error("cannot read " + path);
    wav.rate = info.samplerate;
    wav.channels = info.channels;
    // The mask drops the sample encoding and byte order, so the result compares directly with
    // SF_FORMAT_WAV, SF_FORMAT_FLAC or SF_FORMAT_OGG.
    wav.format = info.format & SF_FORMAT_TYPEMASK;
    wav.samples.resize(static_cast<std::size_t>(info.frames * info.channels));
    // This call counts frames, not samples; the buffer above is sized for frames times channels.
    sf_readf_short(file, wav.samples.data(), info.frames);
    sf_close(file);
    return wav;
}

// The playing time of a score straight from its bar lengths and tempo marks.
double seconds_by_tempo_marks(const Score& score) {
    // One entry for each step that sounds, bar after bar. A beat is 8 steps, so a bar of 4 beats
    // adds 32 entries, and no bar adds more than kStepsPerBar. The last time computed from them is
    // taken as the length of the piece.
    std::vector<int> marks;
    for (int bar = 1; bar <= score.LAST; ++bar) {
        for (int step = 1; step <= std::min(8 * score.NUME(bar), kStepsPerBar); ++step) {
            marks.push_back(score.TEMPO(ScoreArrays::tempo_index(bar, step)));
        }
    }
    return music::step_start_seconds(marks).back();
}

// Reads the demo score in the test's own process, so that expected times do not come from the
// program under test. It throws because a fatal gtest assertion cannot stand in a function that
// returns a value.
Score twinkle() {
    const std::vector<std::uint8_t> bytes = test::read_bytes(test::fixture("TWINKLE.ZRK"));
    Score score;
    if (ReadScoreFile(bytes, score).status != ScoreReadStatus::kOk)
        throw std::runtime_error("TWINKLE.ZRK");
    return score;
}

// A score of held notes: bar b holds `left[b]` on track 0 and `right[b]` on
// track 1 for its whole length (0 a rest).
std::string write_held_score(const TempDir& dir, const std::string& name, int beats, int tempo,
                             const std::vector<int>& left, const std::vector<int>& right) {
    Score score;
    // `left` sets the number of bars. `right` is read at the same indexes without a check, so it
    // must be at least as long.
    score.LAST = static_cast<std::int16_t>(left.size());
    // Clearing first leaves the mark at index 1 as the only one, so the whole piece runs at one
    // tempo.
    score.TEMPO.clear();
    score.TEMPO(1) = static_cast<std::int16_t>(tempo);
    for (std::size_t b = 0; b < left.size(); ++b) {
        const int bar = static_cast<int>(b) + 1;
        score.NUME(bar) = static_cast<std::int16_t>(beats);
        // The arrays are taken by pointer so that the entries land in `score` itself. Each entry
        // is start step, length in steps and pitch: 4 beats give start 1 and length 32, the whole
        // bar.
        for (auto [notes, pitch] : {std::pair{&score.A, left[b]}, std::pair{&score.B, right[b]}}) {
            // A rest writes no entry at all; the bar keeps its length through NUME.
            if (pitch == 0) continue;
            (*notes)(bar, 1, 0) = 1;
            (*notes)(bar, 1, 1) = static_cast<std::int16_t>(8 * beats);
            (*notes)(bar, 1, 2) = static_cast<std::int16_t>(pitch);
        }
    }
    const std::string path = dir.file(name);
    test::write_text(path, FormatScoreFile(score));
    return path;
}

TEST(RenderCommand, TheDemoScoreLastsAsItsTempoMarksSayAndItsMdcFileSoundsTheSame) {
    TempDir dir;
    const auto r = run_program(
        {ZRKFILE_BIN, "render", test::fixture("TWINKLE.ZRK"), "-o", dir.file("t.wav")}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    const Wav wav = read_wav(dir.file("t.wav"));
    EXPECT_EQ(wav.rate, 44100);
    EXPECT_EQ(wav.channels, 2);
    // The expected length comes from the score's own marks, worked out apart from the render.
    EXPECT_EQ(wav.frames(), frame_at(seconds_by_tempo_marks(twinkle())));

    // The .MDC file the converter writes with SP 0 and TP 0 is what the
    // score sounds as; with TP 1 the voices change sides.
    ASSERT_EQ(run_program({ZRKFILE_BIN, "render", test::fixture("TWINKLE-SP0-TP0.MDC"), "-o",
                           dir.file("m.wav")},
                          dir.path())
                  .status,
              0);
    // Sample for sample, not just alike: both inputs must lead to the same notes at the same
    // times.
    EXPECT_EQ(read_wav(dir.file("m.wav")).samples, wav.samples);
    ASSERT_EQ(run_program({ZRKFILE_BIN, "render", "--tp", "1", test::fixture("TWINKLE.ZRK"), "-o",
                           dir.file("tp1.wav")},
                          dir.path())
                  .status,
              0);
    const Wav swapped = read_wav(dir.file("tp1.wav"));
    // Each channel is compared with the opposite one of the first render, so a swap that also
    // changed the sound would fail.
    EXPECT_EQ(channel_of(swapped.samples, 2, 0), channel_of(wav.samples, 2, 1));
    EXPECT_EQ(channel_of(swapped.samples, 2, 1), channel_of(wav.samples, 2, 0));
}

// A score pitch is 35 below the note number measured here: 34 is heard as 69, 41 as 76 and 25 as
// 60.
TEST(RenderCommand, HeldNotesSoundAtTheirPitchOnTheirSideAndRestsAreSilent) {
    TempDir dir;
    // Bar 1: A4 (34) left, E5 (41) right; bar 2: C4 (25) left, nothing
    // right; bar 3: nothing. 4 beats at 120: 2 s a bar.
    const std::string score = write_held_score(dir, "HELD.ZRK", 4, 120, {34, 25, 0}, {41, 0, 0});
    // No -o is given, so the sound takes the score's name with .wav, in the folder that is both
    // the score's and the working one.
    ASSERT_EQ(run_program({ZRKFILE_BIN, "render", score}, dir.path()).status, 0);
    const Wav wav = read_wav(dir.file("HELD.wav"));
    ASSERT_EQ(wav.frames(), frame_at(6));
    const auto left = channel_of(wav.samples, 2, 0);
    const auto right = channel_of(wav.samples, 2, 1);
    // A margin of 10 ms, 441 frames at 44100 Hz, keeps each measurement off the bar lines, where
    // one note gives way to the next.
    const std::size_t m = frame_at(0.01);
    EXPECT_EQ(strongest_note(left, m, frame_at(2) - m), 69);
    EXPECT_EQ(strongest_note(right, m, frame_at(2) - m), 76);
    EXPECT_EQ(strongest_note(left, frame_at(2) + m, frame_at(4) - m), 60);
    // The right voice rests in bars 2 and 3, so one window covers both. The peak must be exactly
    // 0: nothing of the left voice may leak across.
    EXPECT_EQ(peak_of(right, frame_at(2) + m, frame_at(6)), 0);
    EXPECT_EQ(peak_of(left, frame_at(4) + m, frame_at(6)), 0);

    // Mixed and transposed by a fifth: A4 becomes E5, both in one channel.
    ASSERT_EQ(run_program({ZRKFILE_BIN, "render", score, "--mono", "--transpose", "7", "--force"},
                          dir.path())
                  .status,
              0);
    // This reads the same name as before, which is why the second render was given --force.
    const Wav mono = read_wav(dir.file("HELD.wav"));
    ASSERT_EQ(mono.channels, 1);
    const auto mixed = channel_of(mono.samples, 1, 0);
    // In bar 2 only the left voice sounds, so the moved note stands alone: 60 + 7 = 67.
    EXPECT_EQ(strongest_note(mixed, frame_at(2) + m, frame_at(4) - m), 67);
    // In bar 1 the left note goes from 69 to 76 and the right one from 76 to 83. Both now share a
    // channel, so power is measured at each pitch instead of asking for the strongest.
    const double fifth_up =
        music::test::power_at(mixed, m, frame_at(2) - m, music::frequency_hz(76));
    const double octave_up =
        music::test::power_at(mixed, m, frame_at(2) - m, music::frequency_hz(83));
    EXPECT_GT(fifth_up, 0);
    EXPECT_GT(octave_up, 0);
}

TEST(RenderCommand, ManyFilesGoToAFolderUnderTheirOwnNamesAndTheFileToolConventionsHold) {
    TempDir dir;
    // One bar of 1 beat at 120 lasts 0.5 s; two bars of 2 beats at 60 last 4 s. The lengths differ
    // so that a mix-up of the two outputs would show.
    const std::string a = write_held_score(dir, "A.ZRK", 1, 120, {25}, {0});
    const std::string b = write_held_score(dir, "B.ZRK", 2, 60, {30, 31}, {0, 40});
    std::filesystem::create_directory(dir.file("out"));
    // Here the folder is named with a slash at its end; the runs below name it without one, and
    // both must be taken as a folder.
    auto r = run_program({ZRKFILE_BIN, "render", a, b, "-o", dir.file("out/")}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_wav(dir.file("out/A.wav")).frames(), frame_at(0.5));
    EXPECT_EQ(read_wav(dir.file("out/B.wav")).frames(), frame_at(4));
    // An existing output is named and kept; the other file is still done.
    std::filesystem::remove(dir.file("out/B.wav"));
    r = run_program({ZRKFILE_BIN, "render", a, b, "-o", dir.file("out")}, dir.path());
    // One refused file makes the status 1 even though the other input was rendered. Status 64
    // further down is kept for command lines that are wrong in themselves.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(
        r.err.find("zrkfile: " + a + ": " + dir.file("out/A.wav") + " exists; --force replaces it"),
        std::string::npos)
        << r.err;
    EXPECT_TRUE(test::file_exists(dir.file("out/B.wav")));
    // A file that is no score is named; the good one is rendered.
    test::write_text(dir.file("NOT.ZRK"), "hello\r\n");
    r = run_program(
        {ZRKFILE_BIN, "render", dir.file("NOT.ZRK"), a, "-o", dir.file("out"), "--force"},
        dir.path());
    EXPECT_EQ(r.status, 1);
    // rfind with position 0 matches only at the very start, so the complaint about the bad file
    // must come first in the error output.
    EXPECT_EQ(r.err.rfind("zrkfile: " + dir.file("NOT.ZRK") + ": ", 0), 0u) << r.err;
    // Bad command lines.
    EXPECT_EQ(
        run_program({ZRKFILE_BIN, "render", a, b, "-o", dir.file("x.wav")}, dir.path()).status, 64);
    // The ending of the output name picks the format, and one that names no known format is a
    // usage error.
    EXPECT_EQ(run_program({ZRKFILE_BIN, "render", a, "-o", dir.file("x.mp3")}, dir.path()).status,
              64);
    EXPECT_EQ(run_program({ZRKFILE_BIN, "render", a, "--transpose", "200"}, dir.path()).status, 64);
    EXPECT_EQ(run_program({ZRKFILE_BIN, "render"}, dir.path()).status, 64);
    // Help that was asked for is a success and goes to standard output, unlike the usage errors
    // above.
    const auto help = run_program({ZRKFILE_BIN, "render", "--help"}, dir.path());
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--mono"), std::string::npos);
    // An option of zrkfile's own before the tool's name: the tool still runs.
    r = run_program({ZRKFILE_BIN, "--scale", "2", "render", a, "-o", dir.file("scaled.wav")},
                    dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(test::file_exists(dir.file("scaled.wav")));
}

TEST(RenderCommand, APngOutputIsAPianoRoll) {
    TempDir dir;
    const auto r = run_program(
        {ZRKFILE_BIN, "render", test::fixture("TWINKLE.ZRK"), "-o", dir.file("t.png")}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::uint8_t> png = test::read_bytes(dir.file("t.png"));
    ASSERT_GE(png.size(), 8u);
    // The eight bytes that open every PNG file, so the output is a real picture and not a sound
    // under a .png name.
    EXPECT_EQ(std::vector<std::uint8_t>(png.begin(), png.begin() + 8),
              (std::vector<std::uint8_t>{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}));
    // With a folder, --format picks the picture.
    ASSERT_EQ(run_program({ZRKFILE_BIN, "render", test::fixture("TWINKLE.ZRK"), "--format", "png",
                           "-o", dir.path() + "/"},
                          dir.path())
                  .status,
              0);
    EXPECT_TRUE(test::file_exists(dir.file("TWINKLE.png")));
    // One timeline is as wide as all 13 bars (12 of 4 beats, one of 2) and
    // as high as one row; some bars of it are narrower.
    const auto png_size = [&](const std::vector<std::string>& options) {
        // Renders the demo to one fixed name with the given options and returns width and height.
        // --force is needed because each call writes over the last picture.
        std::vector<std::string> args = {
            ZRKFILE_BIN, "render",          test::fixture("TWINKLE.ZRK"),
            "-o",        dir.file("o.png"), "--force"};
        args.insert(args.end(), options.begin(), options.end());
        const auto run = run_program(args, dir.path());
        EXPECT_EQ(run.status, 0) << run.err;
        const std::vector<std::uint8_t> bytes = test::read_bytes(dir.file("o.png"));
        // PNG stores its numbers with the high byte first. Width is at byte 16, after the 8-byte
        // signature and the 4-byte length and 4-byte type of the first chunk; height follows at
        // 20.
        const auto be32 = [&](std::size_t at) {
            return bytes[at] << 24 | bytes[at + 1] << 16 | bytes[at + 2] << 8 | bytes[at + 3];
        };
        return std::pair(be32(16), be32(20));
    };
    const auto [wrap_width, wrap_height] = png_size({});
    const auto [line_width, line_height] = png_size({"--layout", "line"});
    // A step is 4 pixels wide: 12 bars of 32 steps and one of 16 make 400 steps, so 1600 pixels,
    // and with the 40 and 8 beside them 1648.
    EXPECT_EQ(line_width, 40 + (12 * 32 + 16) * 4 + 8);
    // The default layout wraps the bars into several rows, so it must be higher than the single
    // line.
    EXPECT_LT(line_height, wrap_height);
    // Bars 2 to 12 are 11 bars of 4 beats, 352 steps, so the picture is 40 + 1408 + 8 = 1456
    // pixels wide.
    EXPECT_EQ(png_size({"--layout", "line", "--bars", "2-12"}).first, 40 + 11 * 32 * 4 + 8);
    // Without a picture as output a layout has no meaning, so the option is refused and not
    // silently ignored.
    EXPECT_EQ(run_program({ZRKFILE_BIN, "render", test::fixture("TWINKLE.ZRK"), "--layout", "line"},
                          dir.path())
                  .status,
              64);
}

TEST(RenderCommand, FlacAndOggFilesHoldThePieceAtTheRateAsked) {
    TempDir dir;
    // Two bars of 2 s: C4 left and E4 right, then G4 left and a rest.
    const std::string score = write_held_score(dir, "H.ZRK", 4, 120, {25, 32}, {29, 0});
    // One output file: the options to render it with, and the format, rate and channel count that
    // must then be found in it. The name's ending alone picks the format.
    struct Case {
        const char* name;
        std::vector<std::string> options;
        int format;
        int rate;
        int channels;
    };
    const std::vector<Case> cases = {
        {"h.flac", {}, SF_FORMAT_FLAC, 44100, 2},
        {"h.ogg", {}, SF_FORMAT_OGG, 44100, 2},
        {"low.wav", {"--rate", "8000"}, SF_FORMAT_WAV, 8000, 2},
        {"high.flac", {"--rate", "192000"}, SF_FORMAT_FLAC, 192000, 2},
        {"mono.ogg", {"--mono", "--rate", "22050"}, SF_FORMAT_OGG, 22050, 1},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {ZRKFILE_BIN, "render", score, "-o", dir.file(c.name)};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const auto r = run_program(args, dir.path());
        ASSERT_EQ(r.status, 0) << c.name << ": " << r.err;
        const Wav sound = read_wav(dir.file(c.name));
        EXPECT_EQ(sound.format, c.format) << c.name;
        EXPECT_EQ(sound.rate, c.rate) << c.name;
        EXPECT_EQ(sound.channels, c.channels) << c.name;
        // The piece lasts 4 s at any rate, so 8000 Hz must give about 32000 frames. One frame
        // either way is allowed for rounding.
        EXPECT_NEAR(static_cast<double>(sound.frames()), 4.0 * c.rate, 1.0) << c.name;
    }
    // The lossless file holds the same samples as the .wav; the lossy one
    // the same pitches in each channel.
    ASSERT_EQ(
        run_program({ZRKFILE_BIN, "render", score, "-o", dir.file("h.wav")}, dir.path()).status, 0);
    const Wav wav = read_wav(dir.file("h.wav"));
    // h.flac is left over from the loop above, where it was made with no options, as h.wav was
    // here; only then can the samples be equal.
    EXPECT_EQ(read_wav(dir.file("h.flac")).samples, wav.samples);
    const Wav ogg = read_wav(dir.file("h.ogg"));
    const std::vector<double> left = channel_of(ogg.samples, 2, 0);
    const std::vector<double> right = channel_of(ogg.samples, 2, 1);
    // The windows take the middle second of each 2 s bar, well away from the note changes that
    // lossy encoding smears.
    EXPECT_EQ(strongest_note(left, frame_at(0.5), frame_at(1.5)), 60);
    EXPECT_EQ(strongest_note(right, frame_at(0.5), frame_at(1.5)), 64);
    EXPECT_EQ(strongest_note(left, frame_at(2.5), frame_at(3.5)), 67);
    // Lossy encoding does not bring a rest back as exact zeros, so the resting channel may hold up
    // to 2% of the other's peak.
    EXPECT_LT(peak_of(right, frame_at(2.5), frame_at(3.5)),
              0.02 * peak_of(left, frame_at(2.5), frame_at(3.5)));
    // The .ogg is made at the quality the usage names, 4, whose nominal
    // bit rate for stereo at 44100 Hz is 128 kbit/s (3 gives 112, 5 160):
    // the encoder's identification header says it, a 32-bit little-endian
    // count 20 bytes after its "\x01vorbis".
    const std::vector<std::uint8_t> bytes = test::read_bytes(dir.file("h.ogg"));
    // The identification header is the first packet of the stream, so the first 200 bytes are
    // enough to find it in. The view refers to `bytes`, which must outlive it.
    const std::string_view head(reinterpret_cast<const char*>(bytes.data()),
                                std::min<std::size_t>(bytes.size(), 200));
    const std::size_t ident = head.find(std::string_view("\x01vorbis", 7));
    ASSERT_NE(ident, std::string_view::npos);
    // The count takes the bytes from ident + 20 to ident + 23, so 24 bytes must be there before
    // they are read.
    ASSERT_LE(ident + 24, head.size());
    std::uint32_t nominal = 0;
    // Going from the highest byte down puts the little-endian count together the right way round.
    for (int i = 3; i >= 0; --i)
        nominal = (nominal << 8) | bytes[ident + 20 + static_cast<std::size_t>(i)];
    EXPECT_EQ(nominal, 128000u);
}

TEST(RenderCommand, GainMovesThePeakByItsDecibelsAndIsRefusedWhereItWouldClip) {
    TempDir dir;
    const std::string score = write_held_score(dir, "G.ZRK", 4, 120, {25}, {29});
    // Renders with the given options and returns the peak of the first channel over the whole
    // piece. Each call writes over the same file, hence --force.
    const auto peak_with = [&](const std::vector<std::string>& options) {
        std::vector<std::string> args = {ZRKFILE_BIN, "render",          score,
                                         "-o",        dir.file("g.wav"), "--force"};
        args.insert(args.end(), options.begin(), options.end());
        const auto r = run_program(args, dir.path());
        EXPECT_EQ(r.status, 0) << r.err;
        const Wav wav = read_wav(dir.file("g.wav"));
        return peak_of(channel_of(wav.samples, wav.channels, 0), 0, wav.frames());
    };
    const double plain = peak_with({});
    // One voice peaks at 0.4 of full scale, about 13107. The limits tested below follow from this
    // level.
    EXPECT_NEAR(plain, 0.4 * 32767, 0.01 * 32767);
    // Twenty decibels are a factor of ten. The largest gain here, 7.5 dB, is a factor of 2.37 and
    // takes the peak from 0.4 to 0.95, still below full scale.
    for (const double db : {-20.0, -6.0, 3.5, 7.5}) {
        EXPECT_NEAR(peak_with({"--gain", std::to_string(db)}) / plain, std::pow(10.0, db / 20.0),
                    0.005)
            << db << " dB";
    }
    // Two voices in one channel have half the room.
    EXPECT_NEAR(peak_with({"--mono", "--gain", "1.5"}), 0.8 * 32767 * std::pow(10.0, 1.5 / 20.0),
                0.01 * 32767);
    // 8 dB is a factor of 2.51, and 0.4 times that is just over 1. In mono the two voices add up
    // to 0.8, so 2 dB, a factor of 1.26, is already too much.
    for (const std::vector<std::string>& refused :
         {std::vector<std::string>{"--gain", "8"}, {"--gain", "2", "--mono"}, {"--gain", "30"}}) {
        std::vector<std::string> args = {ZRKFILE_BIN, "render", score, "-o", dir.file("no.wav")};
        args.insert(args.end(), refused.begin(), refused.end());
        const auto r = run_program(args, dir.path());
        EXPECT_EQ(r.status, 64) << refused[1];
        // The gain must be refused before an output is made, so no file may be left behind.
        EXPECT_FALSE(test::file_exists(dir.file("no.wav")));
    }
    const auto r = run_program({ZRKFILE_BIN, "render", score, "--gain", "8"}, dir.path());
    // The room is 20 log10(1 / 0.4) = 7.96 dB. The message gives 7.9, rounded down, so that the
    // figure it names still fits.
    EXPECT_NE(r.err.find("would clip: the voices take at most +7.9 dB"), std::string::npos)
        << r.err;
}

// The highest level of a sound file decoded as numbers, 1 full scale, with
// nothing clipped on the way.
double decoded_peak(const std::string& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) throw std::runtime_error("cannot read " + path);
    // Read as floats, a level past full scale stays visible as a value above 1; 16-bit samples
    // have no room for it.
    std::vector<float> samples(static_cast<std::size_t>(info.frames * info.channels));
    sf_readf_float(file, samples.data(), info.frames);
    sf_close(file);
    double peak = 0;
    for (const float s : samples) peak = std::max(peak, static_cast<double>(std::abs(s)));
    return peak;
}

TEST(RenderCommand, AnOggFileKeepsClearOfClippingThoughItsEncodingOvershoots) {
    TempDir dir;
    // Both voices on one note, and then apart: the loudest a mix gets.
    const std::string score = write_held_score(dir, "O.ZRK", 4, 120, {25, 32}, {25, 20});
    struct Case {
        std::vector<std::string> options;
        double lowest_peak;  // the level is not simply turned down far
    };
    // The two gains bring the mix to the same level before encoding: 3.4 dB takes a voice from 0.4
    // to 0.59, and -2.6 dB takes the mono sum from 0.8 to 0.59. The lowest peaks differ with the
    // level each case starts from.
    for (const Case& c : {Case{{}, 0.45}, Case{{"--mono"}, 0.6}, Case{{"--gain", "3.4"}, 0.75},
                          Case{{"--mono", "--gain", "-2.6"}, 0.6}}) {
        std::vector<std::string> args = {ZRKFILE_BIN, "render",          score,
                                         "-o",        dir.file("o.ogg"), "--force"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const auto r = run_program(args, dir.path());
        ASSERT_EQ(r.status, 0) << r.err;
        // The peak is taken from the decoded file, since the overshoot arises in the encoding and
        // cannot be seen in the samples that went in.
        const double peak = decoded_peak(dir.file("o.ogg"));
        EXPECT_LT(peak, 1.0) << testing::PrintToString(c.options);
        EXPECT_GT(peak, c.lowest_peak) << testing::PrintToString(c.options);
    }
    // A gain the .wav takes is refused for the .ogg, saying why.
    EXPECT_EQ(run_program({ZRKFILE_BIN, "render", score, "-o", dir.file("w.wav"), "--gain", "6"},
                          dir.path())
                  .status,
              0);
    // 6 dB takes a voice to 0.8 of full scale, which fits a .wav but is above the 0.59 that an
    // .ogg is allowed, so the same option fails here for the format alone.
    const auto r = run_program(
        {ZRKFILE_BIN, "render", score, "-o", dir.file("n.ogg"), "--gain", "6"}, dir.path());
    EXPECT_EQ(r.status, 64);
    EXPECT_NE(r.err.find("at most +3.4 dB in this format"), std::string::npos) << r.err;
    EXPECT_FALSE(test::file_exists(dir.file("n.ogg")));
}

TEST(RenderCommand, WidthDrawsTheVoicesTogetherByTheShareEachChannelTakes) {
    TempDir dir;
    // C4 against E4: square waves with no harmonic in common, so that the
    // correlation of the channels is the share of each voice they have in
    // common, 2ab / (a^2 + b^2) with a = (1 + width) / 2 and b = 1 - a.
    const std::string score = write_held_score(dir, "W.ZRK", 4, 120, {25}, {29});
    // Width 1 keeps the voices apart, with correlation 0, and width 0 gives both channels the same
    // sound, with correlation 1. Width 0.5 lies between.
    for (const double width : {1.0, 0.75, 0.5, 0.0}) {
        for (const char* name : {"w.wav", "w.flac"}) {
            const auto r = run_program({ZRKFILE_BIN, "render", score, "-o", dir.file(name),
                                        "--force", "--width", std::to_string(width)},
                                       dir.path());
            ASSERT_EQ(r.status, 0) << r.err;
            const Wav wav = read_wav(dir.file(name));
            ASSERT_EQ(wav.channels, 2);
            const std::vector<double> left = channel_of(wav.samples, 2, 0);
            const std::vector<double> right = channel_of(wav.samples, 2, 1);
            // `a` is the share of a channel's own voice and `b` that of the other. Width 0.5 gives
            // 0.75 and 0.25, so 0.375 / 0.625 = 0.6 is expected. As the shares add up to 1, the
            // peak stays at 0.4 whatever the width.
            const double a = (1 + width) / 2;
            const double b = 1 - a;
            EXPECT_NEAR(correlation_of(left, right, 0, wav.frames()), 2 * a * b / (a * a + b * b),
                        0.02)
                << name << " width " << width;
            // Each channel keeps the peak of one voice.
            EXPECT_NEAR(peak_of(left, 0, wav.frames()), 0.4 * 32767, 0.01 * 32767);
        }
    }
    // The refusals from here on: a width above 1, a width with only one channel to spread over, a
    // rate that is too low, and a gain for a picture.
    EXPECT_EQ(run_program({ZRKFILE_BIN, "render", score, "--width", "1.5"}, dir.path()).status, 64);
    EXPECT_EQ(
        run_program({ZRKFILE_BIN, "render", score, "--width", "0.5", "--mono"}, dir.path()).status,
        64);
    EXPECT_EQ(run_program({ZRKFILE_BIN, "render", score, "--rate", "4000"}, dir.path()).status, 64);
    EXPECT_EQ(run_program({ZRKFILE_BIN, "render", score, "-o", dir.file("w.png"), "--gain", "-3"},
                          dir.path())
                  .status,
              64);
}

TEST(RenderCommand, BarsKeepsOnlyThoseBarsAtTheTempoInForceThere) {
    TempDir dir;
    // Four bars of 4 beats at 60 beats a minute (4 s each), each its own
    // pitch; the tempo mark stands only at the first bar.
    const std::string score = write_held_score(dir, "B.ZRK", 4, 60, {25, 27, 29, 30}, {0, 0, 0, 0});
    // A range as typed, the seconds it must last at 4 s a bar, and the note of the first bar it
    // keeps.
    struct Case {
        const char* bars;
        double seconds;
        int first_note;
    };
    // An open end reaches to the last bar or back to the first. Pitches 25, 27 and 29 are heard as
    // 60, 62 and 64, so the first note tells which bar the sound begins with.
    for (const Case& c :
         {Case{"2-3", 8.0, 62}, Case{"3", 4.0, 64}, Case{"3-", 8.0, 64}, Case{"-1", 4.0, 60}}) {
        const auto r = run_program(
            {ZRKFILE_BIN, "render", score, "-o", dir.file("b.wav"), "--force", "--bars", c.bars},
            dir.path());
        ASSERT_EQ(r.status, 0) << c.bars << ": " << r.err;
        const Wav wav = read_wav(dir.file("b.wav"));
        EXPECT_NEAR(static_cast<double>(wav.frames()), c.seconds * 44100, 1.0) << c.bars;
        // The window lies inside the first 4 s, so only the first bar kept is measured.
        EXPECT_EQ(strongest_note(channel_of(wav.samples, 2, 0), frame_at(0.5), frame_at(3.5)),
                  c.first_note)
            << c.bars;
    }
    // A range that must fail: its text, the status and a part of the message.
    struct Refused {
        const char* bars;
        int status;
        const char* says;
    };
    // A range that is wrong in itself gives 64. 2-9 is well formed and fails only against this
    // piece of 4 bars, so it gives 1, as a file that cannot be done does. The number of eight
    // digits is turned away like text that is no range.
    for (const Refused& c :
         {Refused{"3-2", 64, "comes before"}, Refused{"0-2", 64, "from 1"},
          Refused{"two", 64, "give A-B"}, Refused{"2-3-4", 64, "give A-B"},
          Refused{"2-9", 1, "the piece has 4 bars"}, Refused{"99999999", 64, "give A-B"}}) {
        const auto r = run_program(
            {ZRKFILE_BIN, "render", score, "-o", dir.file("no.wav"), "--bars", c.bars}, dir.path());
        EXPECT_EQ(r.status, c.status) << c.bars;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.bars << ": " << r.err;
        EXPECT_FALSE(test::file_exists(dir.file("no.wav")));
    }
}

// Collects 6 bits a character and puts out a byte whenever 8 are there. It stops at the first
// character outside the alphabet, the padding included: "TWE=" gives the bytes of "Ma", and the 2
// bits left over are dropped.
std::vector<std::uint8_t> from_base64(const std::string& text) {
    std::vector<std::uint8_t> out;
    std::uint32_t bits = 0;
    int have = 0;
    for (const char c : text) {
        int v = -1;
        if (c >= 'A' && c <= 'Z') v = c - 'A';
        if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
        if (c >= '0' && c <= '9') v = c - '0' + 52;
        if (c == '+') v = 62;
        if (c == '/') v = 63;
        if (v < 0) break;
        // Old bits run off the top of the 32-bit value unheeded: at most 12 bits are waiting at a
        // time, and the mask below keeps 8 of them.
        bits = bits << 6 | static_cast<std::uint32_t>(v);
        have += 6;
        if (have >= 8) {
            have -= 8;
            out.push_back(static_cast<std::uint8_t>(bits >> have & 0xFF));
        }
    }
    return out;
}

// The bytes a page's download link of that file name carries.
std::vector<std::uint8_t> download_in(const std::string& page, const std::string& file_name) {
    // The search for the data starts at the download attribute, so in the page's markup the link's
    // address must come after it.
    const std::size_t at = page.find("download=\"" + file_name + "\"");
    // A missing link gives no bytes, which then differ from the file the caller compares them
    // with.
    if (at == std::string::npos) return {};
    const std::size_t data = page.find(";base64,", at);
    // The data begins after the 8 characters of ";base64," and runs to the quote that closes the
    // attribute.
    return from_base64(page.substr(data + 8, page.find('"', data) - data - 8));
}

TEST(RenderCommand, APageCarriesItsRollPlayerFactsAndFilesAndNothingFromOutside) {
    TempDir dir;
    const std::string score = test::fixture("TWINKLE.ZRK");
    ASSERT_EQ(
        run_program({ZRKFILE_BIN, "render", score, "-o", dir.file("t.html")}, dir.path()).status,
        0);
    ASSERT_EQ(
        run_program({ZRKFILE_BIN, "export", score, "-o", dir.file("t.mid")}, dir.path()).status, 0);
    ASSERT_EQ(run_program({ZRKFILE_BIN, "export", score, "-o", dir.file("t.musicxml")}, dir.path())
                  .status,
              0);
    // The page is searched as plain text, so the strings below must match its markup to the
    // letter, quotes and spaces included.
    const std::string page = test::read_text(dir.file("t.html"));
    // Everything is inside: no address of anything else, no file beside it.
    for (const char* outside : {"src=\"http", "href=\"http", "<link", "<script src", "url(",
                                "@import", "<iframe", "fetch("}) {
        EXPECT_EQ(page.find(outside), std::string::npos) << outside;
    }
    // With default-src 'none' the browser itself refuses to load what the page does not expressly
    // allow.
    EXPECT_NE(page.find("Content-Security-Policy\" content=\"default-src 'none'"),
              std::string::npos);
    EXPECT_NE(page.find("<svg id=\"roll-svg\""), std::string::npos);
    EXPECT_NE(page.find("BOTH ON ONE NOTE"), std::string::npos);
    const auto info = run_program({ZRKFILE_BIN, "info", score}, dir.path());
    // The facts as info tells them, the name without its folder.
    EXPECT_NE(page.find("bars: 13, 50 beats"), std::string::npos);
    EXPECT_NE(info.out.find("bars: 13, 50 beats"), std::string::npos) << info.out;
    // The files to download are the real ones.
    EXPECT_EQ(download_in(page, "TWINKLE.mid"), test::read_bytes(dir.file("t.mid")));
    EXPECT_EQ(download_in(page, "TWINKLE.MDC").size() > 100, true);
    // MusicXML in its compressed form, the file export writes but for the
    // encoding date it leaves out.
    const std::vector<std::uint8_t> mxl = download_in(page, "TWINKLE.mxl");
    test::write_bytes(dir.file("page.mxl"), mxl);
    // The compressed file cannot be compared with the export byte for byte, so it is proved by
    // importing it to a score again.
    ASSERT_EQ(run_program({ZRKFILE_BIN, "import", dir.file("page.mxl"), "-o", dir.file("BACK.ZRK")},
                          dir.path())
                  .status,
              0);
    EXPECT_TRUE(test::file_exists(dir.file("BACK.ZRK")));
    // An .MDC input offers its own text back unchanged.
    const std::string mdc = test::fixture("TWINKLE-SP0-TP0.MDC");
    ASSERT_EQ(
        run_program({ZRKFILE_BIN, "render", mdc, "-o", dir.file("m.html")}, dir.path()).status, 0);
    EXPECT_EQ(download_in(test::read_text(dir.file("m.html")), "TWINKLE-SP0-TP0.MDC"),
              test::read_bytes(mdc));
}

TEST(RenderCommand, AFolderOfPagesHasAnIndexThatLinksEveryPage) {
    TempDir dir;
    std::filesystem::create_directory(dir.file("site"));
    std::vector<std::string> args = {ZRKFILE_BIN, "render"};
    // Every score and .MDC file of the test data goes in, so a fixture added later is covered
    // without a change here.
    for (const auto& entry : std::filesystem::directory_iterator(ZRK_TEST_DATA_DIR)) {
        const std::string ext = entry.path().extension().string();
        if (ext == ".ZRK" || ext == ".MDC") args.push_back(entry.path().string());
    }
    // Counted before the output options are added: what is in `args` now is the program, the
    // command and the inputs.
    const std::size_t inputs = args.size() - 2;
    ASSERT_GE(inputs, 3U);
    args.insert(args.end(), {"-o", dir.file("site") + "/", "--format", "html"});
    const auto r = run_program(args, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    // Folder entries come in no fixed order and so do not follow the order of the inputs; sets
    // make the comparison free of it.
    std::set<std::string> pages;
    for (const auto& entry : std::filesystem::directory_iterator(dir.file("site"))) {
        if (entry.path().filename() != "index.html") pages.insert(entry.path().filename().string());
    }
    // Equal counts also show that no two inputs were written to the same page name.
    EXPECT_EQ(pages.size(), inputs);
    const std::string index = test::read_text(dir.file("site/index.html"));
    std::set<std::string> linked;
    // Steps through each link and takes the text from after the 6 characters of href=" to the
    // closing quote.
    for (std::size_t at = index.find("href=\""); at != std::string::npos;
         at = index.find("href=\"", at + 1)) {
        linked.insert(index.substr(at + 6, index.find('"', at + 6) - at - 6));
    }
    // Equality works both ways: a page without a link fails, and so does a link to anything but a
    // page. The names are compared as written, so fixture names must need no encoding.
    EXPECT_EQ(linked, pages);
    // Each entry has its small picture and its facts.
    std::size_t pictures = 0;
    for (std::size_t at = index.find("src=\"data:image/png;base64,"); at != std::string::npos;
         at = index.find("src=\"data:image/png;base64,", at + 1)) {
        ++pictures;
    }
    EXPECT_EQ(pictures, inputs);
    EXPECT_NE(index.find("playing time: 0:26.6"), std::string::npos);
    // A name a link must encode still names its page; a page that would be
    // the index is refused.
    std::filesystem::create_directory(dir.file("odd"));
    test::write_bytes(dir.file("a #1.ZRK"), test::read_bytes(test::fixture("TWINKLE.ZRK")));
    test::write_bytes(dir.file("index.ZRK"), test::read_bytes(test::fixture("TWINKLE.ZRK")));
    // A raw # in a link would begin a fragment and cut the name short, so it must be written %23,
    // and the space %20. index.ZRK would become index.html, the index's own name; it fails alone,
    // and the other page is still made.
    const auto odd =
        run_program({ZRKFILE_BIN, "render", dir.file("a #1.ZRK"), dir.file("index.ZRK"), "-o",
                     dir.file("odd") + "/", "--format", "html"},
                    dir.path());
    EXPECT_EQ(odd.status, 1);
    EXPECT_NE(odd.err.find("index.html"), std::string::npos) << odd.err;
    EXPECT_NE(test::read_text(dir.file("odd/index.html")).find("href=\"a%20%231.html\""),
              std::string::npos);
    EXPECT_TRUE(test::file_exists(dir.file("odd/a #1.html")));
}

// The disk audio driver of SDL writes what it plays to a file.
std::map<std::string, std::string> disk_audio(const TempDir& dir, bool keep_time = false) {
    // The variables choose SDL's driver and the file it writes, played.raw in the test's folder,
    // which raw_samples then reads back.
    std::map<std::string, std::string> env{{"SDL_AUDIODRIVER", "disk"},
                                           {"SDL_DISKAUDIOFILE", dir.file("played.raw")}};
    // Without the delay the driver takes the sound as fast as it comes and the test need not last
    // as long as the piece. Tests that watch the display or interrupt the playing keep the time.
    if (!keep_time) env["SDL_DISKAUDIODELAY"] = "0";
    return env;
}

std::vector<std::int16_t> raw_samples(const std::string& path) {
    const std::vector<std::uint8_t> bytes = test::read_bytes(path);
    // Two bytes a sample; an odd byte at the end is left out.
    std::vector<std::int16_t> out(bytes.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<std::int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    return out;
}

TEST(PlayCommand, PlaysTheSamplesThatRenderWritesAndNamesEachBar) {
    TempDir dir;
    const std::string score = write_held_score(dir, "P.ZRK", 1, 120, {25, 0, 37}, {30, 30, 0});
    // At the pace of a sound card, 1.5 s, half a second a bar, so that even a busy machine shows
    // every bar.
    const auto r =
        run_program({ZRKFILE_BIN, "play", score}, dir.path(), disk_audio(dir, /*keep_time=*/true));
    ASSERT_EQ(r.status, 0) << r.err;
    // Not a terminal: a line for every bar reached.
    for (const char* bar : {"bar 1/3", "bar 2/3", "bar 3/3  0:01.5 / 0:01.5"}) {
        EXPECT_NE(r.err.find(bar), std::string::npos) << r.err;
    }
    // Rendered with no options, as it was played, so both must come from the same samples.
    ASSERT_EQ(run_program({ZRKFILE_BIN, "render", score}, dir.path()).status, 0);
    const std::vector<std::int16_t> rendered = read_wav(dir.file("P.wav")).samples;
    const std::vector<std::int16_t> played = raw_samples(dir.file("played.raw"));
    // The device may play silence before the piece starts: the piece is
    // where its first sound is, less the silent frame it starts with.
    const auto nonzero = [](std::int16_t s) { return s != 0; };
    // Both counts are in samples, not frames. If the render's first sound is at 2 and the
    // recording's at 1026, the piece starts at 1024 in the recording.
    const auto lead = std::find_if(rendered.begin(), rendered.end(), nonzero) - rendered.begin();
    const auto first = std::find_if(played.begin(), played.end(), nonzero) - played.begin();
    // Otherwise the piece would start before the recording does, and the difference taken below
    // would be negative.
    ASSERT_GE(first, lead);
    // std::equal takes its length from the render alone, so the recording must hold at least that
    // much from the start of the piece on. Silence after the end is allowed.
    ASSERT_GE(played.size() - static_cast<std::size_t>(first - lead), rendered.size());
    EXPECT_TRUE(std::equal(rendered.begin(), rendered.end(), played.begin() + (first - lead)));
}

TEST(PlayCommand, PlaysTheBarsRateGainAndWidthAskedAsRenderWritesThem) {
    TempDir dir;
    const std::string score = write_held_score(dir, "Q.ZRK", 1, 120, {25, 27, 29}, {30, 32, 34});
    // One list serves both commands, so play and render are certain to be asked for the same
    // thing.
    const std::vector<std::string> shaping = {"--bars", "2-3", "--rate",  "22050",
                                              "--gain", "-6",  "--width", "0.5"};
    std::vector<std::string> play = {ZRKFILE_BIN, "play", score};
    play.insert(play.end(), shaping.begin(), shaping.end());
    const auto r = run_program(play, dir.path(), disk_audio(dir));
    ASSERT_EQ(r.status, 0) << r.err;
    // Bars are named as in the whole piece.
    EXPECT_NE(r.err.find("bar 3/3"), std::string::npos) << r.err;
    std::vector<std::string> render = {ZRKFILE_BIN, "render", score, "-o", dir.file("q.wav")};
    render.insert(render.end(), shaping.begin(), shaping.end());
    ASSERT_EQ(run_program(render, dir.path()).status, 0);
    const Wav rendered = read_wav(dir.file("q.wav"));
    // Shows that the rate was taken up at all: the samples alone would also match if both commands
    // had ignored it.
    EXPECT_EQ(rendered.rate, 22050);
    const std::vector<std::int16_t> played = raw_samples(dir.file("played.raw"));
    const auto nonzero = [](std::int16_t s) { return s != 0; };
    // The recording is lined up by its first sound, as in the test before.
    const auto lead = std::find_if(rendered.samples.begin(), rendered.samples.end(), nonzero) -
                      rendered.samples.begin();
    const auto first = std::find_if(played.begin(), played.end(), nonzero) - played.begin();
    ASSERT_GE(first, lead);
    ASSERT_GE(played.size() - static_cast<std::size_t>(first - lead), rendered.samples.size());
    EXPECT_TRUE(std::equal(rendered.samples.begin(), rendered.samples.end(),
                           played.begin() + (first - lead)));
}

TEST(PlayCommand, WithoutAnAudioDeviceItSaysSoAndFails) {
    TempDir dir;
    // SDL knows no driver of this name, so opening the audio fails on any machine, with a sound
    // card or without.
    const auto r = run_program({ZRKFILE_BIN, "play", test::fixture("TWINKLE.ZRK")}, dir.path(),
                               {{"SDL_AUDIODRIVER", "no-such-device"}});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("zrkfile: no audio device"), std::string::npos) << r.err;
}

TEST(PlayCommand, CtrlCOnTheTerminalStopsAtOnceAndEndsTheLine) {
    TempDir dir;
    const auto env = disk_audio(dir, /*keep_time=*/true);
    int master = -1;
    // The child gets a new terminal as its controlling one, with `master` as the other end. play
    // therefore sees a terminal and shows its position as it would to a user, and a key sent
    // through `master` can interrupt it.
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
        const std::string input = test::fixture("TWINKLE.ZRK");
        ::execl(ZRKFILE_BIN, ZRKFILE_BIN, "play", input.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    std::string seen;
    // Adds what the child has written to `seen`, waiting until there is something. Once the child
    // has ended and its side is closed, the read fails or gives nothing, and the false returned
    // ends the loops.
    const auto read_some = [&] {
        char buf[4096];
        const ssize_t n = ::read(master, buf, sizeof buf);
        if (n > 0) seen.append(buf, static_cast<std::size_t>(n));
        return n > 0;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (seen.find("bar 1/13") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline && read_some()) {
    }
    ASSERT_NE(seen.find("bar 1/13"), std::string::npos) << seen;
    // The line is rewritten in place, never scrolled (the driver's own
    // warnings come before it).
    const std::size_t line_start = seen.rfind('\n', seen.find("bar 1/13"));
    // No line feed after the start of the bar line means that the display goes back with a
    // carriage return to renew it.
    EXPECT_EQ(seen.find('\n', line_start == std::string::npos ? 0 : line_start + 1),
              std::string::npos)
        << seen;
    const auto pressed = std::chrono::steady_clock::now();
    // Byte 3 is Ctrl-C. The terminal turns it into SIGINT for the program in its foreground, so
    // this takes the way of a real key press, unlike a signal sent with kill.
    ASSERT_EQ(::write(master, "\x03", 1), 1);
    // Reads on until the child closes the terminal. This collects its last words and keeps it from
    // blocking on output that nobody takes.
    while (read_some()) {
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    const auto stopped_after = std::chrono::steady_clock::now() - pressed;
    ::close(master);
    // The program must end by itself and not be killed by the signal, or it could not have
    // finished its line. 130 is the shell's convention for an interrupt, 128 plus signal number 2.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 130);
    // Well before the tune's 26 s would have ended.
    EXPECT_LT(stopped_after, std::chrono::seconds(5));
    ASSERT_FALSE(seen.empty());
    EXPECT_NE(seen.find("stopped"), std::string::npos) << seen;
    EXPECT_EQ(seen.substr(seen.size() - 2), "\r\n")
        << seen;  // the terminal's form of the last line end
}

TEST(InfoCommand, ATableOfScoresAndTheirMdcFiles) {
    TempDir dir;
    const std::string held = write_held_score(dir, "HELD.ZRK", 3, 90, {25, 72}, {1, 0});
    // What info must say of one file. A null `notes`, `lowest` or `highest` means that the fact is
    // not checked for it.
    struct Case {
        std::string path;
        const char* kind;
        int bars, beats;
        int tempo_count, tempo_first;
        nlohmann::json notes;
        const char* lowest;
        const char* highest;
        double seconds;
    };
    const double twinkle_seconds = seconds_by_tempo_marks(twinkle());
    // The held score has 2 bars of 3 beats at 90, so 6 beats in 4 s. It has two notes on track 0
    // and one on track 1, and its pitches 1 and 72 are named C2 and B7.
    const std::vector<Case> cases = {
        {test::fixture("TWINKLE.ZRK"), "score", 13, 50, 4, 120, nullptr, nullptr, nullptr,
         twinkle_seconds},
        {test::fixture("TWINKLE-SP1-TP1.MDC"), "mdc", 13, 50, 4, 120, nullptr, nullptr, nullptr,
         twinkle_seconds},
        {held, "score", 2, 6, 1, 90, nlohmann::json::parse("[2,1]"), "C2", "B7", 6 * 60.0 / 90},
    };
    std::vector<std::string> argv{ZRKFILE_BIN, "info", "--json"};
    for (const Case& c : cases) argv.push_back(c.path);
    const auto r = run_program(argv, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    // The output is one JSON object a line, in the order of the arguments, so the cases and the
    // lines are walked together.
    std::istringstream lines(r.out);
    std::string line;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        ASSERT_TRUE(std::getline(lines, line));
        const auto j = nlohmann::json::parse(line);
        EXPECT_EQ(j["file"], c.path);
        EXPECT_EQ(j["kind"], c.kind);
        EXPECT_EQ(j["bars"], c.bars);
        EXPECT_EQ(j["beats"], c.beats);
        EXPECT_EQ(j["tempo_marks"]["count"], c.tempo_count);
        EXPECT_EQ(j["tempo_marks"]["first"], c.tempo_first);
        if (!c.notes.is_null()) {
            EXPECT_EQ(j["notes"], c.notes);
        }
        if (c.lowest != nullptr) {
            EXPECT_EQ(j["pitch_range"]["lowest"], c.lowest);
            EXPECT_EQ(j["pitch_range"]["highest"], c.highest);
        }
        EXPECT_NEAR(j["playing_seconds"].get<double>(), c.seconds, 0.0005);
    }
    // There must be no line beyond one for each file.
    EXPECT_FALSE(std::getline(lines, line));

    // Track 1 of the demo holds a triad in each of its 12 bars of 4 beats,
    // and its last bar a chord of three notes on track 0: two of each three
    // start with another.
    const auto text = run_program({ZRKFILE_BIN, "info", test::fixture("TWINKLE.ZRK")}, dir.path());
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find("TWINKLE.ZRK (score)"), std::string::npos) << text.out;
    // 12 triads and the last chord give two such notes each: 13 times 2 is 26.
    EXPECT_NE(text.out.find("26 notes starting with another on one track"), std::string::npos)
        << text.out;
    // A file that is not there is named, and the status says so.
    const auto missing = run_program({ZRKFILE_BIN, "info", dir.file("NONE.ZRK"), held}, dir.path());
    // The missing file comes first on the command line, so the facts of the second one show that
    // info went on after the failure.
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("zrkfile: " + dir.file("NONE.ZRK") + ": "), std::string::npos)
        << missing.err;
    EXPECT_NE(missing.out.find("HELD.ZRK (score)"), std::string::npos) << missing.out;
}

}  // namespace
}  // namespace zrk
