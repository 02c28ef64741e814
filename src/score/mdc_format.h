// The byte-exact pieces of an .MDC file, the music macro text that the make
// command writes for the resident player: the header, the tempo and
// bar-length marks, the bar separator, the step bytes and the closing block.
// Every piece that ends a line carries its own CR LF, so that a writer only
// concatenates them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zrk::mdc {

inline constexpr char kCrLf[] = "\r\n";
// The step byte of a voice that plays nothing.
inline constexpr char kRestByte = 'R';

// Lines 1 to 3: the program line; a line holding the end-of-file mark byte,
// so that a viewer that stops at that byte shows only the program line; and
// the line that declares the content to the player.
std::string header();

// The digits of a 16-bit value with nothing before them: the value printed
// with its sign position (a blank, or "-" when negative) and that first
// character dropped, so a negative value loses its sign.
std::string digits(std::int16_t value);
// The value printed with its sign position kept: " 7" for 7.
std::string blank_digits(std::int16_t value);

// "T" digits "*L64" CR LF: the tempo the file starts with.
std::string initial_tempo_line(std::int16_t tempo);
// ";#" digits CR LF: the bar length the file starts with.
std::string initial_bar_length_line(std::int16_t beats);
// CR LF ";#" digits CR LF: a change of bar length before a bar.
std::string bar_length_mark(std::int16_t beats);
// CR LF "T" digits "*" CR LF: a change of tempo before a step pair. The
// appending form saves a text a line where a tempo changes at every step.
std::string tempo_line(std::int16_t tempo);
void append_tempo_line(std::string& out, std::int16_t tempo);
// The longest tempo line: CR LF "T", five digits, "*", CR LF.
inline constexpr std::size_t kMaxTempoLineBytes = 11;
// Writes the tempo line from `out` on, which has room for
// kMaxTempoLineBytes, and returns the end of what it wrote: the conversion
// writes one at up to every step of every bar.
char* put_tempo_line(char* out, std::int16_t tempo);
// " -" blank-digits " -" CR LF after the step data of a bar.
std::string bar_separator(std::int16_t bar);

// The step byte of pitch index 1 to 72, which the resident player takes as
// its note byte too: the high nibble 9 to E names the block of twelve
// semitones, the low nibble 0 to B the semitone in it.
constexpr char step_byte(int pitch) {
    const int block = (pitch - 1) / 12;
    const int semitone = (pitch - 1) % 12;
    return static_cast<char>(static_cast<std::uint8_t>(0x80 + 16 * (block + 1) + semitone));
}

// The pitch index that a step byte names, 1 to 72, or 0 for a rest or a byte
// that names no pitch: the inverse of step_byte.
int pitch_of_step_byte(std::uint8_t byte);

// The description and the notice of the closing block; both framings are
// fixed, so each text has exactly the width that makes its line 40 bytes.
inline constexpr char kBannerDescription[] = "MDC maker companion";
inline constexpr char kNoticeText[] = "ZRK file companion - music macro text";
inline constexpr std::size_t kClosingLineBytes = 40;
// The fixed framing of the closing block: its first and last line, and the
// start and end of the banner line and of the notice line.
inline constexpr char kRuleLine[] = ";---------------------------------------";
inline constexpr char kBannerStart[] = "; ZRK.EXE ";
inline constexpr char kBannerEnd[] = " version A ";
inline constexpr char kNoticeStart[] = ";[";
inline constexpr char kNoticeEnd[] = "]";

// The four 40-character lines that end the file, each with CR LF.
std::string closing_block();

}  // namespace zrk::mdc
