// Screen dumps: the text screen as text and as attribute letters, and the
// whole screen as a person sees it as a PNG picture.
#pragma once

#include <string>
#include <string_view>

#include "machine/machine.h"

namespace zrk {

// Writes DIR/NAME.txt, DIR/NAME.attr and DIR/NAME.png. Returns false with a
// reason when a file cannot be written.
bool write_screen_dump(const Machine& machine, const std::string& dir, const std::string& name,
                       std::string& error);

// The 25 rows of the text screen as shown, in UTF-8, each ended by "\n":
// hidden cells as blanks, two-byte characters decoded.
std::string screen_text_utf8(const Machine& machine);

// The 25 rows of attribute letters, one a cell, each ended by "\n":
// '-' hidden, '.' normal, 'b' blink, 'r' reverse, 'R' reverse and blink.
std::string screen_attr_letters(const Machine& machine);

// True when the UTF-8 text stands on one row of the shown text screen.
bool screen_contains(const Machine& machine, std::string_view utf8_text);

}  // namespace zrk
