/*
 * Builds the pieces of .MDC text as strings for a caller to write out in order: header, tempo and
 * bar-length lines, bar separators, step bytes and closing block. The numbered lines share one
 * helper that drops the sign, and the static checks hold the closing block to one line width at
 * compile time.
 */
#include "make/mdc_format.h"

#include <cstdlib>

namespace zrk::mdc {

namespace {

constexpr char kBannerStart[] = "; ZRK.EXE ";
constexpr char kBannerEnd[] = " version A ";
constexpr char kRuleLine[] = ";---------------------------------------";

// A length of a character array without its final byte 0.
template <std::size_t N>
constexpr std::size_t text_length(const char (&)[N]) {
    return N - 1;
}

static_assert(text_length(kRuleLine) == kClosingLineBytes);
static_assert(text_length(kBannerStart) + text_length(kBannerDescription) +
                      text_length(kBannerEnd) ==
                  kClosingLineBytes,
              "the banner description must fill its line to 40 characters");
static_assert(text_length(kNoticeText) + 3 == kClosingLineBytes,
              "the notice between \";[\" and \"]\" must fill its line to 40 characters");

}  // namespace

std::string header() {
    std::string out = "; ZRK.EXE Version A";
    out += kCrLf;
    out += ";\x1A";
    out += kCrLf;
    out += ";#@KTCMDT01>precompressed MDT by KTUNE format";
    out += kCrLf;
    return out;
}

std::string digits(std::int16_t value) {
    // Widened first, so that -32768 has a magnitude to print.
    return std::to_string(std::labs(static_cast<long>(value)));
}

std::string blank_digits(std::int16_t value) {
    // The sign column is there either way: 5 gives " 5" and -5 gives "-5".
    return (value < 0 ? "-" : " ") + digits(value);
}

std::string initial_tempo_line(std::int16_t tempo) {
    return "T" + digits(tempo) + "*L64" + kCrLf;
}

std::string initial_bar_length_line(std::int16_t beats) {
    return ";#" + digits(beats) + kCrLf;
}

std::string bar_length_mark(std::int16_t beats) {
    // The leading line break ends whatever line of text came before the mark.
    return kCrLf + initial_bar_length_line(beats);
}

std::string tempo_line(std::int16_t tempo) {
    return kCrLf + ("T" + digits(tempo) + "*") + kCrLf;
}

std::string bar_separator(std::int16_t bar) {
    // Bar 12 gives " - 12 -".
    return " -" + blank_digits(bar) + " -" + kCrLf;
}

char step_byte(int pitch) {
    // Pitches count from 1, twelve to a block; the high four bits carry the block and the low four
    // the semitone. Pitch 1 gives 0x90, 12 gives 0x9B, 13 gives 0xA0, and 84 gives 0xFB, the last
    // that fits the byte.
    const int block = (pitch - 1) / 12;
    const int semitone = (pitch - 1) % 12;
    return static_cast<char>(static_cast<unsigned char>(0x80 + 16 * (block + 1) + semitone));
}

std::string closing_block() {
    std::string out;
    out += kRuleLine;
    out += kCrLf;
    out += kBannerStart;
    out += kBannerDescription;
    out += kBannerEnd;
    out += kCrLf;
    out += ";[";
    out += kNoticeText;
    out += "]";
    out += kCrLf;
    out += kRuleLine;
    out += kCrLf;
    return out;
}

}  // namespace zrk::mdc
