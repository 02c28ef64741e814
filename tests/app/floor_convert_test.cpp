// The converting floor of the benchmarks must write what `zrkfile convert`
// writes, or the convert figures measured against it mean nothing.
#ifdef ZRK_FLOOR_CONVERT_BIN

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace zrk::test {
namespace {

// A score file as the editor writes one, with values of every kind a list
// can hold: chords, notes past the bar or before it, pitches outside the
// table, odd bar lengths, tempo marks of either sign, and bar counts above
// the 130 a score holds.
std::string random_score_file(std::mt19937& random) {
    // Both ends can be drawn. The generator is held by reference, so each file goes on in the
    // sequence where the last one stopped.
    const auto pick = [&random](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random);
    };
    // 85 draws in 100 stay in the range, 10 may fall up to 10 below or 30 above it, and 5 take an
    // extreme. For pitches 1 to 72 the second kind spans -9 to 102; 41 and 73 are one past the
    // largest start and pitch asked for below.
    const auto value = [&](int low, int high) {
        const int kind = pick(0, 99);
        if (kind < 85) return pick(low, high);
        if (kind < 95) return pick(low - 10, high + 30);
        const int extremes[] = {-32768, -1, 0, 32767, 41, 73};
        return extremes[pick(0, 5)];
    };
    std::string text = "ZRK score\r\n\x1A\r\n";
    const int lasts[] = {0, 1, 2, 5, 17, 130, 131, 200};
    const int last = lasts[pick(0, 7)];
    text += " " + std::to_string(last) + " \r\n";
    const auto line = [&text](int n) { text += std::to_string(n) + "\r\n"; };
    // The heading may claim 131 or 200 bars, but no more than 130 follow it; a count of 0 writes
    // none.
    for (int bar = 1; bar <= std::min(last, 130); ++bar) {
        for (int track = 0; track < 2; ++track) {
            const int entries = pick(0, 32);
            for (int e = 1; e <= entries; ++e) {
                const int start = value(1, 40);
                // A start of 0 would look like the triple of zeros that closes a shorter list, so
                // it becomes 1.
                line(start == 0 ? 1 : start);
                line(value(1, 16));
                line(value(1, 72));
            }
            if (entries < 32) {
                line(0);
                line(0);
                line(0);
            }
        }
        const int beats[] = {4, 4, 4, 5, 3, 2, 1, 0, 6, -1, 32767, -32768};
        // A third of the bars draw from the table, where 9 of 12 entries are not 4, so about one
        // bar in four has another length.
        line(pick(0, 2) == 0 ? beats[pick(0, 11)] : 4);
        line(pick(-2, 12));
        for (int step = 1; step <= 40; ++step) {
            if (pick(0, 9) != 0) continue;
            line(step);
            const int mark = pick(0, 19) == 0 ? pick(-5, 5) : pick(40, 240);
            line(mark == 0 ? 1 : mark);
        }
        line(0);
    }
    text += "ZRK notice\r\n\x1A";
    return text;
}

TEST(FloorConvert, WritesTheBytesOfConvertUnderEverySetting) {
    TempDir dir;
    std::vector<std::string> inputs = {"TWINKLE.ZRK"};
    write_bytes(dir.file("TWINKLE.ZRK"), read_bytes(fixture("TWINKLE.ZRK")));
    // A fixed seed draws the same sequence on each run, so a failure can be repeated.
    std::mt19937 random(20261231);
    for (int i = 0; i < 60; ++i) {
        inputs.push_back("R" + std::to_string(i) + ".ZRK");
        write_text(dir.file(inputs.back()), random_score_file(random));
    }
    for (const char* sp : {"0", "1"}) {
        for (const char* tp : {"0", "1"}) {
            SCOPED_TRACE(std::string("--sp ") + sp + " --tp " + tp);
            TempDir ours;
            std::vector<std::string> convert = {ZRKFILE_BIN, "convert", "--sp", sp,
                                                "--tp",      tp,        "-o",   ours.path() + "/"};
            std::vector<std::string> floor = {ZRK_FLOOR_CONVERT_BIN, "--sp", sp, "--tp", tp};
            // convert gets full paths and writes to its own folder; the floor gets bare names and
            // runs in the inputs' folder, where its output is read below.
            for (const auto& input : inputs) {
                convert.push_back(dir.file(input));
                floor.push_back(input);
            }
            const RunResult converted = run_program(convert, dir.path());
            ASSERT_EQ(converted.status, 0) << converted.err;
            const RunResult floored = run_program(floor, dir.path());
            ASSERT_EQ(floored.status, 0) << floored.err;
            for (const auto& input : inputs) {
                const std::string mdc = input.substr(0, input.size() - 4) + ".MDC";
                const auto expected = read_bytes(ours.file(mdc));
                // Two empty files would compare equal and prove nothing.
                ASSERT_FALSE(expected.empty()) << mdc;
                EXPECT_EQ(read_bytes(dir.file(mdc)), expected) << mdc;
            }
        }
    }
}

}  // namespace
}  // namespace zrk::test

#endif
