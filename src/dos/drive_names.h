// The DOS names of the entries of host directories. A host name that is an
// 8.3 name is its own DOS name in upper case; every other one (a long name, a
// name with blanks or other characters DOS cannot hold, or a second name that
// differs from another only in case) gets a generated short name of the form
// BASE~N.EXT, unique in its directory. The names are a function of the set of
// host names alone, so they stay the same while the directory does not
// change.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace zrk {

struct NamedHostEntry {
    std::string host_name;
    std::string dos_name;
};

// DOS names for the host names of one directory (hidden names, those
// beginning with ".", take no part), in host byte order. The 8.3 names take
// their own names first, an all upper-case name before its case variants;
// the rest, in byte order, get the first free BASE~N.EXT.
std::vector<NamedHostEntry> assign_dos_names(std::vector<std::string> host_names);

// The short name for a host name that is not an 8.3 name, with tail number
// `n`: the base and the extension (after the last ".") in upper case, blanks
// and dots dropped, characters DOS cannot hold as "_" (one for each
// character, however many bytes it takes), the base cut to leave room for
// "~N", the extension to 3 characters. Empty when "~N" cannot fit.
std::string short_name_for(std::string_view host_name, unsigned n);

// The name a new file meant to be called `host_name` is given in a folder
// whose DOS names are `taken`, so that the DOS drive shows it as it is: the
// host name itself when it is an 8.3 name; else its characters as a short
// name holds them, the base cut to 8 characters ("Frère Jacques.ZRK" is
// "FREREJAC.ZRK"), and when that is taken the first free BASE~N.EXT
// ("FREREJ~1.ZRK"). Empty when every one is taken.
std::string new_short_name(std::string_view host_name, const std::set<std::string>& taken);

// The names of the directories looked at lately, read again when a
// directory's modification time shows that it changed, and whenever the
// owner says it changed one itself.
class DriveNameCache {
public:
    // The names of a host directory; empty when it cannot be read.
    const std::vector<NamedHostEntry>& names_of(const std::string& host_dir);
    // The host name that has `dos_name` in the directory; empty when none.
    std::string host_name_of(const std::string& host_dir, std::string_view dos_name);
    // Forgets every directory (after a change of the owner's own).
    void forget() { dirs_.clear(); }

private:
    struct Dir {
        std::string host_dir;
        dev_t device = 0;
        ino_t inode = 0;
        std::int64_t modified_ns = 0;
        std::vector<NamedHostEntry> names;
    };
    static constexpr std::size_t kDirsKept = 8;
    std::vector<Dir> dirs_;  // the latest first
};

}  // namespace zrk
