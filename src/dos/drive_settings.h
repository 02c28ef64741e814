// The values of the drive settings in the environment: a protection switch
// and a capacity. A value that is none of the accepted spellings is an error
// to be reported, never a silent default, so that a drive meant to be
// protected is never written because of a typing slip.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace zrk {

// 1, yes, true, on protect; 0, no, false, off do not; any case. Nothing for
// any other text.
std::optional<bool> parse_switch_setting(std::string_view text);

// A number of bytes, optionally followed by one of k or K (KiB), M (MiB) or
// G (GiB). Nothing for any other text or for a size past 64 bits.
std::optional<std::uint64_t> parse_size_setting(std::string_view text);

}  // namespace zrk
