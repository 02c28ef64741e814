/*
 * Pins the exact bytes an .MDC file is put together from: header, numbers, mark lines, step bytes
 * and closing block. The expected texts are spelled out by hand, except in the sweep over all
 * tempos, which takes digits() as its reference and so leans on the table test for it. The tests
 * share no state and can run in any order.
 */
#include "score/mdc_format.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "make/make_session.h"

namespace zrk::mdc {
namespace {

TEST(MdcFormatTest, HeaderLines) {
    EXPECT_EQ(header(),
              "; ZRK.EXE Version A\r\n"
              ";\x1A\r\n"
              ";#@KTCMDT01>precompressed MDT by KTUNE format\r\n");
}

// digits() drops the sign and its place, while blank_digits() keeps that place as a blank or a
// minus. The value -32768 is the edge case, since its magnitude 32768 does not fit in 16 bits.
TEST(MdcFormatTest, DigitsDropTheSignPosition) {
    const struct {
        std::int16_t value;
        const char* digits;
        const char* blank_digits;
    } cases[] = {
        {0, "0", " 0"},       {7, "7", " 7"},
        {120, "120", " 120"}, {32767, "32767", " 32767"},
        {-5, "5", "-5"},      {-32768, "32768", "-32768"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(digits(c.value), c.digits) << c.value;
        EXPECT_EQ(blank_digits(c.value), c.blank_digits) << c.value;
    }
}

TEST(MdcFormatTest, MarkLines) {
    EXPECT_EQ(initial_tempo_line(120), "T120*L64\r\n");
    EXPECT_EQ(initial_tempo_line(0), "T0*L64\r\n");
    EXPECT_EQ(initial_bar_length_line(4), ";#4\r\n");
    EXPECT_EQ(bar_length_mark(2), "\r\n;#2\r\n");
    EXPECT_EQ(tempo_line(90), "\r\nT90*\r\n");
    // A negative tempo mark loses its sign like every number of the file.
    EXPECT_EQ(tempo_line(-90), "\r\nT90*\r\n");
    EXPECT_EQ(bar_separator(7), " - 7 -\r\n");
    EXPECT_EQ(bar_separator(12), " - 12 -\r\n");
    EXPECT_EQ(bar_separator(130), " - 130 -\r\n");
}

// The tempo line is written digit pair by digit pair; for every 16-bit
// value it holds the digits the other numbers of the file are written with.
TEST(MdcFormatTest, TempoLinesOfEveryValue) {
    // The counter is an int because a 16-bit one could never pass 32767 and end the loop.
    for (int value = -32768; value <= 32767; ++value) {
        const auto tempo = static_cast<std::int16_t>(value);
        const std::string want = "\r\nT" + digits(tempo) + "*\r\n";
        ASSERT_EQ(tempo_line(tempo), want) << value;
        // The longest line is CR LF, T, five digits, * and CR LF: 11 bytes.
        char line[kMaxTempoLineBytes];
        ASSERT_EQ(std::string(line, put_tempo_line(line, tempo)), want) << value;
    }
}

// A pitch p gives 0x90 + 16 * ((p - 1) / 12) + (p - 1) % 12. Pitch 40 is 39 = 3 * 12 + 3, hence
// 0xC3.
TEST(MdcFormatTest, StepBytesFormSixBlocksOfTwelve) {
    const std::vector<std::pair<int, int>> cases{
        {1, 0x90},  {12, 0x9B}, {13, 0xA0}, {24, 0xAB}, {25, 0xB0}, {36, 0xBB},
        {37, 0xC0}, {40, 0xC3}, {49, 0xD0}, {60, 0xDB}, {61, 0xE0}, {72, 0xEB},
    };
    for (const auto& [pitch, byte] : cases) {
        // Where char is signed the byte would compare as a negative number without the cast.
        EXPECT_EQ(static_cast<unsigned char>(step_byte(pitch)), byte) << "pitch " << pitch;
    }
    EXPECT_EQ(kRestByte, 'R');
}

TEST(MdcFormatTest, ClosingBlockIsFourFramedLinesOfForty) {
    const std::string block = closing_block();
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < block.size()) {
        const auto end = block.find("\r\n", at);
        ASSERT_NE(end, std::string::npos) << "every line ends with CR LF";
        lines.push_back(block.substr(at, end - at));
        at = end + 2;
    }
    ASSERT_EQ(lines.size(), 4u);
    const std::string rule = ";" + std::string(39, '-');
    EXPECT_EQ(lines[0], rule);
    EXPECT_EQ(lines[3], rule);
    EXPECT_EQ(lines[1], "; ZRK.EXE MDC maker companion version A ");
    EXPECT_EQ(lines[2], ";[ZRK file companion - music macro text]");
    for (const auto& line : lines) EXPECT_EQ(line.size(), 40u) << line;
}

}  // namespace
}  // namespace zrk::mdc
