// DOS names: drive letters, 8.3 names in upper case with "\" separators, and
// the wildcard patterns of a directory search.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "dos/dos_status.h"

namespace zrk {

inline constexpr int kDriveCount = 16;    // A: to P:
inline constexpr int kCurrentDrive = -1;  // the working directory

// A DOS name taken apart. Each part is upper case; `name` is "BASE.EXT",
// "BASE" or a pattern with "*" and "?".
struct DosPath {
    int drive = kCurrentDrive;
    std::vector<std::string> dirs;  // ".." and "." already applied
    std::string name;               // empty when the path names a directory
};

// Parses a DOS name: an optional "X:" prefix, "\" separated parts, each part
// at most 8 characters, a "." and at most 3 characters. Blanks that end the
// base name or the extension are padding and dropped. Control characters,
// "/", blanks inside a part, and characters DOS cannot hold in a name are
// refused. `allow_wildcards` lets "*" and "?" stand in the last part.
DosStatus parse_dos_name(std::string_view dos_name, bool allow_wildcards, DosPath& out);

// "B:" for drive 1; empty for the current drive.
std::string drive_prefix(int drive);
// A parsed name as DOS writes it: "B:SUB\SONG.ZRK", or "SONG.ZRK" on the
// current directory.
std::string dos_label(const DosPath& path);

// The 11-character padded form of a name or pattern as a directory search
// compares it: "*" fills the rest of its part with "?".
std::string fcb_form(std::string_view name);
// Whether a name in padded form matches a pattern in padded form.
bool fcb_match(std::string_view pattern_form, std::string_view name_form);
// DOS wildcard match of an 8.3 name against a pattern, in the 11-character
// padded form: "*" fills the rest of its part with "?", "?" matches any
// character or the padding.
bool dos_wildcard_match(std::string_view pattern, std::string_view name);

// Upper-case 8.3 form of a host entry name; empty when the name cannot be one.
std::string dos_name_of_host_entry(std::string_view host_name);
// Whether a DOS directory entry can hold the character in a name ("." being
// the extension mark, it is not one of them).
bool is_dos_name_char(char c);
// ASCII letters in upper case, every other byte as it is.
std::string upper_ascii(std::string_view text);

}  // namespace zrk
