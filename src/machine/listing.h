// The directory listing that the machine prints for a pattern.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "dos/dos.h"

namespace zrk {

// The lines of the listing, without line ends: a header naming the directory,
// the entries two to a line in 40-column slots, and the free-space line.
std::vector<std::string> format_directory_listing(const Dos& dos, std::string_view pattern);

}  // namespace zrk
