/*
 * Builds the fixed and numbered pieces of an .MDC text, and turns a step byte back into its pitch.
 * A caller joins them as header, initial tempo and bar-length lines, then the marks, tempo lines
 * and separator of each bar, then the closing block. The pieces share no state, but each brings
 * its own CR LFs, so their order decides where lines break. Numbers are printed as magnitudes, and
 * only blank_digits adds a sign.
 */
#include "score/mdc_format.h"

#include <algorithm>

#include <array>
#include <charconv>
#include <cstdlib>
#include <cstring>

namespace zrk::mdc {

namespace {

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
    // The 1A here stands inside the text, not at its end; DOS commands such as TYPE stop at it, so
    // they show just the line above.
    out += ";\x1A";
    out += kCrLf;
    out += ";#@KTCMDT01>precompressed MDT by KTUNE format";
    out += kCrLf;
    return out;
}

namespace {

// Appends the digits of a value, without building a text of them first: the
// conversion writes a tempo line at up to every step of every bar.
void append_digits(std::string& out, std::int16_t value) {
    // The longest magnitude, 32768, has five digits, so the conversion cannot run out of room and
    // its error code needs no look.
    char buffer[8];
    // Widened first, so that -32768 has a magnitude to print.
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, std::labs(static_cast<long>(value)));
    out.append(buffer, result.ptr);
}

}  // namespace

std::string digits(std::int16_t value) {
    std::string out;
    append_digits(out, value);
    return out;
}

// Keeps one place for the sign: 12 gives " 12" and -12 gives "-12".
std::string blank_digits(std::int16_t value) {
    std::string out(1, value < 0 ? '-' : ' ');
    append_digits(out, value);
    return out;
}

// 120 gives "T120*L64" and CR LF. Unlike put_tempo_line it starts with no CR LF, since the header
// has already ended its line.
std::string initial_tempo_line(std::int16_t tempo) {
    std::string out = "T";
    append_digits(out, tempo);
    out += "*L64";
    out += kCrLf;
    return out;
}

std::string initial_bar_length_line(std::int16_t beats) {
    std::string out = ";#";
    append_digits(out, beats);
    out += kCrLf;
    return out;
}

// The CR LF in front comes on top of the one that ended the bar separator, so the mark stands
// after an empty line.
std::string bar_length_mark(std::int16_t beats) {
    std::string out = kCrLf;
    out += initial_bar_length_line(beats);
    return out;
}

namespace {

// "00" to "99", two characters a number.
constexpr std::array<char, 200> kTwoDigits = [] {
    std::array<char, 200> digits{};
    for (std::size_t n = 0; n < 100; ++n) {
        // The pair for n starts at 2 * n: 47 is at 94 and 95.
        digits[2 * n] = static_cast<char>('0' + n / 10);
        digits[2 * n + 1] = static_cast<char>('0' + n % 10);
    }
    return digits;
}();

// Writes the digits of 0 to 32768 and returns the end of what it wrote.
char* put_magnitude(char* out, unsigned magnitude) {
    // n must be below 100, as nothing checks it against the table's end.
    const auto two = [](char* at, unsigned n) { std::copy_n(kTwoDigits.data() + 2 * n, 2, at); };
    if (magnitude < 10) {
        *out = static_cast<char>('0' + magnitude);
        return out + 1;
    }
    if (magnitude < 100) {
        two(out, magnitude);
        return out + 2;
    }
    if (magnitude < 1000) {
        *out = static_cast<char>('0' + magnitude / 100);
        two(out + 1, magnitude % 100);
        return out + 3;
    }
    if (magnitude < 10000) {
        two(out, magnitude / 100);
        two(out + 2, magnitude % 100);
        return out + 4;
    }
    *out = static_cast<char>('0' + magnitude / 10000);
    // 32768 gives 3, then 327 % 100 = 27, then 68; without the remainder, 327 would index past the
    // table.
    two(out + 1, magnitude / 100 % 100);
    two(out + 3, magnitude % 100);
    return out + 5;
}

}  // namespace

// Writes no final byte 0; the caller works from the returned end and must have room for up to 11
// bytes, 3 + 5 + 3. The first CR LF breaks off the line of step pairs under way.
char* put_tempo_line(char* out, std::int16_t tempo) {
    std::copy_n("\r\nT", 3, out);
    // Widened first, so that -32768 has a magnitude to print.
    out = put_magnitude(out + 3, static_cast<unsigned>(std::labs(static_cast<long>(tempo))));
    std::copy_n("*\r\n", 3, out);
    return out + 3;
}

void append_tempo_line(std::string& out, std::int16_t tempo) {
    char line[kMaxTempoLineBytes];
    out.append(line, put_tempo_line(line, tempo));
}

std::string tempo_line(std::int16_t tempo) {
    std::string out;
    append_tempo_line(out, tempo);
    return out;
}

// Bar 12 gives " - 12 -" and CR LF.
std::string bar_separator(std::int16_t bar) {
    std::string out = " -";
    out += blank_digits(bar);
    out += " -";
    out += kCrLf;
    return out;
}

// The inverse of step_byte, with 0 for a byte that is no pitch. A3 gives block 1 and semitone 3,
// so pitch 12 + 3 + 1 = 16.
int pitch_of_step_byte(std::uint8_t byte) {
    const int block = (byte >> 4) - 9;  // high nibble 9 to E: blocks 0 to 5
    const int semitone = byte & 0x0F;
    if (block < 0 || block > 5 || semitone > 11) return 0;
    const int pitch = 12 * block + semitone + 1;
    // Encoding the pitch again refuses a byte of the right shape that step_byte would not write.
    // The cast matters where char is signed: A3 would otherwise compare as a negative number and
    // never match.
    return static_cast<std::uint8_t>(step_byte(pitch)) == byte ? pitch : 0;
}

std::string closing_block() {
    std::string out;
    out += kRuleLine;
    out += kCrLf;
    out += kBannerStart;
    out += kBannerDescription;
    out += kBannerEnd;
    out += kCrLf;
    out += kNoticeStart;
    out += kNoticeText;
    out += kNoticeEnd;
    out += kCrLf;
    out += kRuleLine;
    out += kCrLf;
    return out;
}

}  // namespace zrk::mdc
