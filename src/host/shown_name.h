// File names as they are shown, never obeyed: a name comes from outside (a
// command line, a folder, a journal) and may hold bytes that a terminal takes
// as commands, or bytes that are no text at all.
#pragma once

#include <string>
#include <string_view>

namespace zrk::host {

// A name for a person: text as it is, and every byte that a terminal could
// act on or that is no UTF-8 written as a visible escape. Control characters
// (C0, DEL and C1) and bytes of invalid UTF-8 become "\xHH", one a byte; the
// characters that turn the direction of the text around (U+202A to U+202E,
// U+2066 to U+2069) become "\u202e" and the like. Printable text, backslashes
// included, is left alone, so that a DOS path reads as it is typed.
std::string shown_name(std::string_view name);

// A name as a JSON string, quotes included, from which the name's exact
// bytes come back: its value is the name with each backslash doubled and
// each byte that is no UTF-8 written as the four characters \xHH (a
// backslash, x and two hex digits). Valid UTF-8 is kept as it is, with the
// escapes JSON asks for and control and direction characters as \u
// escapes. Any JSON reader takes it, and two different names never read
// the same.
std::string json_name(std::string_view name);

}  // namespace zrk::host
