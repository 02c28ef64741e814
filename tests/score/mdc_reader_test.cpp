/*
 * Checks the .MDC reader from both sides: what it must read and what it must refuse. Random and
 * demo scores are converted and compared as step streams, with expected_steps building the
 * reference from the conversion's own routines. Edited copies of the demo file must read the same
 * as the original, while damaged copies of a small hand-made file must fail with a given line and
 * byte. The last test goes one level up, to the choice between score and .MDC input by content.
 */
#include "score/mdc_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "handoff/bar_table.h"
#include "make/convert.h"
#include "make/make_session.h"
#include "music/music_input.h"
#include "score/mdc_format.h"
#include "score/score_file.h"
#include "score/score_steps.h"
#include "support/test_support.h"

namespace zrk::music {
namespace {

// The span only views the text, so the string must outlive it. A temporary passed in a call lasts
// until that whole expression ends, which is long enough for read_mdc to finish.
std::span<const std::uint8_t> bytes_of(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string fixture_text(const std::string& name) {
    return test::read_text(test::fixture(name));
}

Score demo_score() {
    Score score;
    const auto bytes = test::read_bytes(test::fixture("TWINKLE.ZRK"));
    // A throw is used because the ASSERT macros return without a value and so do not compile in a
    // function that returns a Score.
    if (ReadScoreFile(bytes, score).status != ScoreReadStatus::kOk) {
        throw std::runtime_error("the demo score does not read");
    }
    return score;
}

// A score of any shape the score file can carry: bar lengths mostly of 1 to
// 5 beats but also of none, of more than the table holds and below zero;
// notes that overlap, form chords, run past the bar's end; tempo marks of 0,
// negative ones, the running tempo again, and the extremes of 16 bits.
Score random_score(std::mt19937& rng) {
    const auto pick = [&rng](int lo, int hi) {
        return std::uniform_int_distribution<int>(lo, hi)(rng);
    };
    Score score;
    // One score in four has at most two bars, which makes the score without bars a regular case.
    score.LAST = static_cast<std::int16_t>(pick(0, 3) == 0 ? pick(0, 2) : pick(1, 24));
    static constexpr int kOddLengths[] = {0, 6, 7, -3, 5, 1};
    static constexpr int kTempos[] = {0, -5, 60, 100, 120, 32767, -32768, 1};
    for (int bar = 1; bar <= score.LAST; ++bar) {
        score.NUME(bar) =
            static_cast<std::int16_t>(pick(0, 9) == 0 ? kOddLengths[pick(0, 5)] : pick(1, 5));
        for (NoteArray* notes : {&score.A, &score.B}) {
            // At most 12 entries are filled, and start steps begin at 1, because a start step of 0
            // closes the list. One pitch in four comes from the narrow range 20 to 23, so that
            // equal pitches meet and overlap often.
            const int count = pick(0, 12);
            for (int k = 1; k <= count; ++k) {
                (*notes)(bar, k, 0) = static_cast<std::int16_t>(pick(1, 40));
                (*notes)(bar, k, 1) = static_cast<std::int16_t>(pick(-1, 12));
                (*notes)(bar, k, 2) =
                    static_cast<std::int16_t>(pick(0, 3) == 0 ? pick(20, 23) : pick(1, 72));
            }
        }
        // Marks are set on all 40 steps whatever the bar's length, so short bars also hold marks
        // past their end, which must not show up in the steps.
        for (int step = 1; step <= 40; ++step) {
            if (pick(0, 15) == 0) {
                score.TEMPO(Session::tempo_index(bar, step)) =
                    static_cast<std::int16_t>(kTempos[pick(0, 7)]);
            }
        }
    }
    // This stands outside the bar loop so that a score without bars can have an initial tempo too.
    if (pick(0, 3) == 0) score.TEMPO(1) = static_cast<std::int16_t>(kTempos[pick(0, 7)]);
    return score;
}

// What the conversion puts into the text for a score, taken from its own
// routines bar by bar (the voice strings Q1 and Q2 as BuildVoiceString leaves
// them, the tempo marks that change the running tempo) without reading any
// text.
StepStream expected_steps(const Score& score, int sp, int tp) {
    test::MakeSession t;
    Session& s = t.s;
    PutScoreInSession(score, s);
    // SP_BAK keeps the wanted value, from which SP is set again before each voice is built.
    s.SP = s.SP_BAK = static_cast<std::int16_t>(sp);
    StepStream expected;
    // Numbers are written without their sign.
    const auto written = [](std::int16_t value) { return static_cast<int>(std::labs(value)); };
    expected.initial_tempo = written(s.TEMPO(1));
    expected.initial_beats = written(s.NUME(1));
    // Starting at 0 makes the first positive mark count as a change even when it equals the
    // initial tempo. The demo score shows this: its initial tempo is 120 and its first bar still
    // has a change to 120 at offset 0.
    int running_tempo = 0;
    for (int bar = 1; bar <= s.LAST; ++bar) {
        s.BAR = static_cast<std::int16_t>(bar);
        s.NMR = s.NUME(bar);
        // A beat is 8 steps and a bar holds 40 at most: 4 beats give 32 steps, 7 beats are cut
        // from 56 to 40, and -3 beats give none.
        const int steps = std::clamp(8 * static_cast<int>(s.NMR), 0, 40);
        for (std::int16_t track : {0, 1}) {
            s.TRK = track;
            BuildBarTable(s);
            (track == 0 ? s.Q1 : s.Q2).assign(40, ' ');
            // SP and FG_W are set afresh for each track and bar, so nothing an earlier voice left
            // in them reaches this one.
            s.SP = s.SP_BAK;
            s.FG_W = 0;
            BuildVoiceString(s);
        }
        StepBar step_bar;
        // The beats come from the number as written, not from the steps: a length of -3 is
        // expected as 3 beats with both voices empty.
        step_bar.beats = written(s.NMR);
        // tp only swaps which track comes first in each step pair; the strings themselves are
        // built the same way.
        const std::string& first = tp == 0 ? s.Q1 : s.Q2;
        const std::string& second = tp == 0 ? s.Q2 : s.Q1;
        step_bar.voice1.assign(first.begin(), first.begin() + steps);
        step_bar.voice2.assign(second.begin(), second.begin() + steps);
        for (int step = 1; step <= steps; ++step) {
            const int mark = s.TEMPO(Session::tempo_index(bar, step));
            // Marks of zero or below and marks that repeat the running tempo leave no change.
            // Marks 120, 120 and 100 at steps 1, 9 and 17 give {0, 120} and {16, 100} if no tempo
            // was running, as offsets count from 0. The running tempo carries over into the next
            // bar.
            if (mark > 0 && mark != running_tempo) {
                step_bar.tempo_changes.push_back({step - 1, mark});
                running_tempo = mark;
            }
        }
        expected.bars.push_back(step_bar);
    }
    return expected;
}

TEST(MdcReader, EveryConvertedScoreReadsBackToTheStepBytesItWasWrittenFrom) {
    // The fixed seed repeats the same scores on each run with a given standard library, so a
    // reported round can be run again.
    std::mt19937 rng(20261220);
    for (int round = 0; round < 300; ++round) {
        const Score score = random_score(rng);
        const int sp = static_cast<int>(rng() % 3);
        const int tp = static_cast<int>(rng() % 2);
        const StepStream want = expected_steps(score, sp, tp);
        ASSERT_EQ(step_stream_of_score(score, sp, tp), want)
            << "round " << round << ", " << score.LAST << " bars, sp " << sp << ", tp " << tp;
    }
}

TEST(MdcReader, WorkedOutFilesReadAsTheDemoScoreConverts) {
    const Score score = demo_score();
    for (const auto& [sp, tp, name] :
         {std::tuple{0, 0, "TWINKLE-SP0-TP0.MDC"}, std::tuple{1, 1, "TWINKLE-SP1-TP1.MDC"}}) {
        StepStream read;
        std::string error;
        ASSERT_TRUE(read_mdc(bytes_of(fixture_text(name)), read, error)) << name << ": " << error;
        // The file and the score reach the same stream by separate ways, so this also ties the
        // conversion to the worked-out files.
        EXPECT_EQ(read, step_stream_of_score(score, sp, tp)) << name;
        // The facts of the demo score as its file shows them.
        ASSERT_EQ(read.bars.size(), 13u);
        EXPECT_EQ(read.initial_tempo, 120);
        // Bars are indexed from 0, so this is bar 13; its 2 beats make the 16 steps expected
        // below.
        EXPECT_EQ(read.bars[12].beats, 2);
        EXPECT_EQ(read.bars[12].voice1.size(), 16u);
        EXPECT_EQ(read.bars[0].tempo_changes, (std::vector<TempoChange>{{0, 120}}));
        EXPECT_EQ(read.bars[4].tempo_changes, (std::vector<TempoChange>{{0, 100}}));
        // Offset 31 is step 32.
        EXPECT_EQ(read.bars[7].tempo_changes, (std::vector<TempoChange>{{31, 90}}));
    }
}

// The demo file with `edit` applied to every stretch of step data (the bytes
// between two line breaks that hold step bytes only).
std::string with_step_data_edited(std::string text, std::string (*edit)(const std::string&)) {
    std::string out;
    std::size_t from = 0;
    while (from < text.size()) {
        std::size_t end = text.find("\r\n", from);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(from, end - from);
        // Without a separator find gives npos, and min turns that into the whole line. A separator
        // alone on its line gives 0, which the test below rejects, as it does an empty line.
        const std::size_t data_end = std::min(line.find(" - "), line.size());
        const bool steps =
            data_end > 0 &&
            std::all_of(line.begin(), line.begin() + static_cast<long>(data_end),
                        [](char c) { return c == 'R' || static_cast<unsigned char>(c) >= 0x90; });
        out += steps ? edit(line.substr(0, data_end)) + line.substr(data_end) : line;
        // At the end of the text substr gives an empty string, so no line break is added that was
        // not there; the step to end + 2 then ends the loop.
        out += text.substr(end, 2);
        from = end + 2;
    }
    return out;
}

// Each variant changes only the layout or the end of the file, so all of them must give the stream
// of the untouched file.
TEST(MdcReader, HandEditedLineBreaksAndAMissingEndReadTheSame) {
    const std::string text = fixture_text("TWINKLE-SP0-TP0.MDC");
    StepStream want;
    std::string error;
    ASSERT_TRUE(read_mdc(bytes_of(text), want, error)) << error;
    const std::size_t closing = text.find(mdc::kRuleLine);
    ASSERT_NE(closing, std::string::npos);

    const std::vector<std::pair<const char*, std::string>> variants = {
        {"a CR LF after every 5 bytes, inside pairs too",
         with_step_data_edited(text,
                               [](const std::string& data) {
                                   std::string out;
                                   // The first break comes before index 5, which is between the
                                   // two bytes of the third pair.
                                   for (std::size_t i = 0; i < data.size(); ++i)
                                       out +=
                                           (i > 0 && i % 5 == 0 ? "\r\n" : "") + data.substr(i, 1);
                                   return out;
                               })},
        {"an LF and empty lines between pairs",
         with_step_data_edited(text,
                               [](const std::string& data) {
                                   // Eight bytes are four whole pairs, so this break never splits
                                   // one. Shorter stretches are left alone, as there is nothing to
                                   // put after the break.
                                   return data.size() <= 8
                                              ? data
                                              : data.substr(0, 8) + "\n\r\n\n" + data.substr(8);
                               })},
        {"the separator on the line of the pairs",
         [&] {
             std::string out = text;
             // Only the CR LF is erased, which leaves the separator right behind the last pair.
             // Each pass removes one match, so the loop ends.
             for (std::size_t at; (at = out.find("\r\n - ")) != std::string::npos;)
                 out.erase(at, 2);
             return out;
         }()},
        {"no closing block", text.substr(0, closing) + "\x1A"},
        {"no closing block and no end-of-file byte", text.substr(0, closing)},
        {"no end-of-file byte", text.substr(0, text.size() - 1)},
    };
    for (const auto& [name, variant] : variants) {
        StepStream read;
        EXPECT_TRUE(read_mdc(bytes_of(variant), read, error)) << name << ": " << error;
        EXPECT_EQ(read, want) << name;
    }
}

// A small file: two bars of one beat, a tempo mark before the first.
const std::string kPairs = std::string("\xA0R\xA0R\xA0R\xA0R\xA0R\xA0R\xA0R\xA0R");
std::string small_file(const std::string& bar1 = kPairs, const std::string& after = "") {
    return mdc::header() + "T120*L64\r\n;#1\r\n\r\nT120*\r\n" + bar1 + "\r\n - 1 -\r\n" + kPairs +
           "\r\n - 2 -\r\n" + after + mdc::closing_block() + "\x1A";
}

TEST(MdcReader, DamagedFilesAreRefusedNamingLineAndByte) {
    StepStream read;
    std::string error;
    // The undamaged file must read first, or the refusals below would prove nothing about the
    // damage. It also leaves two bars in read, which the first refusal has to clear.
    ASSERT_TRUE(read_mdc(bytes_of(small_file()), read, error)) << error;
    ASSERT_EQ(read.bars.size(), 2u);

    std::string many_bars = mdc::header() + "T120*L64\r\n;#1\r\n";
    for (int bar = 1; bar <= 131; ++bar)
        many_bars += kPairs + "\r\n" + mdc::bar_separator(static_cast<std::int16_t>(bar));
    std::string bad_header = small_file();
    // Index 18 is byte 19 in the message, which counts from 1.
    bad_header[18] = 'B';
    std::string bad_initial = small_file();
    bad_initial.replace(bad_initial.find("*L64"), 4, "*L65");
    std::string cut_banner = small_file();
    // Taking one byte out leaves the banner line with 39 bytes, and its CR LF stays in place.
    cut_banner.erase(cut_banner.find(mdc::kBannerEnd), 1);

    struct Case {
        const char* name;
        std::string text;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"an empty file", "", "line 1, byte 1: the .MDC header"},
        {"another header", bad_header,
         "line 1, byte 19: the .MDC header: \"A\" expected, \"B\" found"},
        {"the initial tempo line", bad_initial, "line 4, byte 8: the initial tempo line"},
        {"no initial bar length", mdc::header() + "T120*L64\r\n;#\r\n",
         "line 5, byte 3: the initial bar length"},
        {"a byte that is no step byte", small_file("\xA0R\xECR" + kPairs.substr(4)),
         "line 8, byte 3: byte EC is neither a step byte"},
        {"a lone CR in the pairs", small_file(kPairs.substr(0, 4) + "\r" + kPairs.substr(4)),
         "line 8, byte 6: a line break"},
        {"half a pair", small_file(kPairs.substr(1)),
         "line 9, byte 1: bar 1 ends inside a step pair"},
        {"a pair too few", small_file(kPairs.substr(2)),
         "line 9, byte 1: bar 1 has 7 step pairs, but a bar of 1 beats has 8"},
        {"a pair too many", small_file(kPairs + "RR"), "line 9, byte 1: bar 1 has 9 step pairs"},
        {"a separator naming another bar",
         [] {
             std::string t = small_file();
             t.replace(t.find(" - 2 -"), 6, " - 3 -");
             return t;
         }(),
         "line 11, byte 4: the separator names bar 3, but it ends bar 2"},
        {"a tempo line inside a pair", small_file("\xA0\r\nT100*\r\nR" + kPairs.substr(2)),
         "line 9, byte 1: a tempo line inside a step pair of bar 1"},
        {"a tempo line before the separator", small_file(kPairs + "\r\nT100*"),
         "line 9, byte 1: a tempo line that no step pair follows"},
        {"a bar-length mark inside a bar",
         small_file(kPairs.substr(0, 8) + "\r\n;#2\r\n" + kPairs.substr(8)),
         "line 9, byte 1: a bar-length mark inside bar 1"},
        {"a mark with no bar after it", small_file(kPairs, "\r\n;#2\r\n"),
         "line 14, byte 1: \";\" after a bar-length mark where a bar must follow"},
        {"too many digits", small_file(kPairs.substr(0, 8) + "\r\nT123456*\r\n" + kPairs.substr(8)),
         "line 9, byte 2: the tempo: more than 5 digits"},
        {"a number beyond 16 bits",
         small_file(kPairs.substr(0, 8) + "\r\nT40000*\r\n" + kPairs.substr(8)),
         "line 9, byte 2: the tempo: 40000 is larger than 32768"},
        {"a file cut inside a bar", small_file().substr(0, small_file().find(" - 2 -") - 6),
         "line 10, byte 13: the end of the file where bar 2 still needs its separator"},
        {"a banner line too short", cut_banner,
         "line 13, byte 1: the banner line has 39 bytes, not 40"},
        {"bytes after the end", small_file() + "x",
         "line 16, byte 2: \"x\" after the end of the file"},
        {"more than 130 bars", many_bars, "line 267, byte 1: more than 130 bars"},
        {"more than 40 pairs", mdc::header() + "T120*L64\r\n;#6\r\n" + std::string(82, 'R'),
         "line 6, byte 81: bar 1 has more than 40 step pairs"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(read_mdc(bytes_of(c.text), read, error)) << c.name;
        // Only the start of the error is compared, so a case may leave out the rest of the
        // wording.
        EXPECT_EQ(error.substr(0, std::string(c.message).size()), c.message)
            << c.name << ": " << error;
        // A refused file must leave no bars behind, even when the damage comes after bars that
        // were already read.
        EXPECT_TRUE(read.bars.empty()) << c.name;
    }
}

TEST(MusicInput, ScoresAndMdcFilesAreToldApartByWhatTheyHold) {
    test::TempDir dir;
    // The score goes under an .mdc name and the .MDC text under a .ZRK name, so a choice made by
    // extension would fail here.
    test::write_bytes(dir.file("song.mdc"), test::read_bytes(test::fixture("TWINKLE.ZRK")));
    test::write_text(dir.file("SONG.ZRK"), fixture_text("TWINKLE-SP1-TP1.MDC"));
    test::write_text(dir.file("damaged.mdc"), small_file(kPairs.substr(1)));
    test::write_text(dir.file("notes.txt"), "some notes\r\n");

    MusicInput input;
    std::string error;
    // Named the other way round: the content decides.
    ASSERT_TRUE(read_music_input(dir.file("song.mdc"), 1, 1, input, error)) << error;
    ASSERT_TRUE(input.score.has_value());
    EXPECT_EQ(input.score->LAST, 13);
    // This copy is kept because the same input object is filled again by the next read.
    const StepStream from_score = input.steps;
    // The arguments 0, 0 differ from the 1, 1 used for the score, yet the steps must match: the
    // text was already converted with 1, 1, and reading it must not apply them again.
    ASSERT_TRUE(read_music_input(dir.file("SONG.ZRK"), 0, 0, input, error)) << error;
    EXPECT_FALSE(input.score.has_value());
    EXPECT_EQ(input.steps, from_score);

    // The damaged file still has its .MDC header, so the reader's own message is passed on, while
    // the text file has neither mark. The name "." leads to the directory itself.
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"damaged.mdc",
         "is not a readable .MDC file (line 9, byte 1: bar 1 ends inside a step pair)"},
        {"notes.txt", "is neither a score file (no marker line) nor an .MDC file (no .MDC header)"},
        {"missing.zrk", "cannot be read: "},
        {".", "is a directory"},
    };
    for (const auto& [name, message] : refused) {
        EXPECT_FALSE(read_music_input(dir.file(name), 0, 0, input, error)) << name;
        EXPECT_EQ(error.substr(0, message.size()), message) << name << ": " << error;
    }
}

}  // namespace
}  // namespace zrk::music
