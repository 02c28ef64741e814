// DOS names taken apart, wildcard patterns matched, and the host names that
// have a DOS name of their own.
#include "dos/dos_names.h"

#include <gtest/gtest.h>

#include <string>

namespace zrk {
namespace {

// Drives are numbered from A as 0, which is why Q: gives 16 below.
constexpr int kB = 1;

TEST(DosParse, NamesTakenApart) {
    struct Case {
        std::string name;
        bool wildcards;
        DosStatus status;
        int drive;
        std::string dirs;  // joined with "\"
        std::string leaf;
    };
    // Blanks that fill up the part before the dot are padding and are dropped, so this parses as
    // SONG.ZRK although 21 characters stand before the dot. A blank with more letters after it, as
    // in SO NG.ZRK, is refused.
    const std::string padded = "B:SONG" + std::string(17, ' ') + ".ZRK";
    // A "." drops out and ".." takes away the directory before it, so \A\.\B\..\X leaves A and X;
    // at the root ".." has nothing to take away. A path that ends in a backslash or in ".." has an
    // empty leaf. Wildcards need the flag and are accepted in the leaf alone: B:*\X is refused
    // even with it.
    const Case cases[] = {
        {padded, false, DosStatus::kOk, kB, "", "SONG.ZRK"},
        {"B:SONG.ZR ", false, DosStatus::kOk, kB, "", "SONG.ZR"},
        {"b:\\data\\song.zrk", false, DosStatus::kOk, kB, "DATA", "SONG.ZRK"},
        {"SONG.ZRK   ", false, DosStatus::kOk, kCurrentDrive, "", "SONG.ZRK"},
        {"B:\\A\\.\\B\\..\\X", false, DosStatus::kOk, kB, "A", "X"},
        {"B:\\..\\..\\X", false, DosStatus::kOk, kB, "", "X"},
        {"B:\\DATA\\", false, DosStatus::kOk, kB, "DATA", ""},
        {"B:DATA\\..", false, DosStatus::kOk, kB, "", ""},
        {"B:README.", false, DosStatus::kOk, kB, "", "README"},
        {"B:ZRKTEMP0.$$$", false, DosStatus::kOk, kB, "", "ZRKTEMP0.$$$"},
        {"Q:X", false, DosStatus::kOk, 16, "", "X"},
        {"B:\\DATA\\*.zrk", true, DosStatus::kOk, kB, "DATA", "*.ZRK"},
        {"B:*.ZRK", false, DosStatus::kBadFileName, 0, "", ""},
        {"B:*\\X", true, DosStatus::kBadFileName, 0, "", ""},
        {"B:ABCDEFGHI", false, DosStatus::kBadFileName, 0, "", ""},
        {"B:A.ABCD", false, DosStatus::kBadFileName, 0, "", ""},
        {"B:A.B.C", false, DosStatus::kBadFileName, 0, "", ""},
        {"B:.ZRK", false, DosStatus::kBadFileName, 0, "", ""},
        {"B:SO NG.ZRK", false, DosStatus::kBadFileName, 0, "", ""},
        {" B:SONG", false, DosStatus::kBadFileName, 0, "", ""},
        {"B:A/B", false, DosStatus::kBadFileName, 0, "", ""},
        {"B:A\x01", false, DosStatus::kBadFileName, 0, "", ""},
        {"B:A+B", false, DosStatus::kBadFileName, 0, "", ""},
        {"B:\\\\X", false, DosStatus::kBadFileName, 0, "", ""},
        {"1:X", false, DosStatus::kBadFileName, 0, "", ""},
        {"B:\xE3\x81\x82", false, DosStatus::kBadFileName, 0, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DosPath path;
        ASSERT_EQ(parse_dos_name(c.name, c.wildcards, path), c.status);
        // The drive, directories and leaf in the rows of refused names are fillers and are not
        // compared.
        if (c.status != DosStatus::kOk) continue;
        std::string dirs;
        for (const auto& d : path.dirs) dirs += (dirs.empty() ? "" : "\\") + d;
        EXPECT_EQ(path.drive, c.drive);
        EXPECT_EQ(dirs, c.dirs);
        EXPECT_EQ(path.name, c.leaf);
    }
}

TEST(DosNames, WildcardMatchInPaddedForm) {
    // Both sides are compared as eight name and three extension characters filled up with blanks,
    // where "?" also matches a blank. So SONG?.ZRK matches SONG.ZRK, while S?NG fails on SNG
    // because N meets G in the third place. A "*" fills the rest of its field, and the G in S*G is
    // ignored. A pattern without a dot asks for a blank extension, so "*" does not match A.B.
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    };
    const Case cases[] = {
        {"*.*", "SONG.ZRK", true},
        {"*.*", "README", true},
        {"*.ZRK", "SONG.ZRK", true},
        {"*.zrk", "SONG.ZRK", true},
        {"*.ZRK", "SONG.MDC", false},
        {"*.", "README", true},
        {"*.", "SONG.ZRK", false},
        {"*", "README", true},
        {"*", "A.B", false},
        {"S?NG.ZRK", "SONG.ZRK", true},
        {"S?NG.ZRK", "SNG.ZRK", false},
        {"SONG?.ZRK", "SONG.ZRK", true},
        {"S*G.ZRK", "SXXX.ZRK", true},
        {"*.Z?", "A.ZRK", false},
        {"*.Z??", "A.Z", true},
        {"??????.ZRK", "ABCDEFGH.ZRK", false},
        {"*.*", ".", true},
        {"*.*", "..", true},
        {"*.ZRK", "..", false},
        {"SONG.ZRK", "SONG.ZR", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dos_wildcard_match(c.pattern, c.name), c.match) << c.pattern << " vs " << c.name;
    }
}

TEST(DosNames, HostEntriesThatDosCanSee) {
    // A lower-case host name is visible under its upper-case form.
    EXPECT_EQ(dos_name_of_host_entry("song.zrk"), "SONG.ZRK");
    EXPECT_EQ(dos_name_of_host_entry("Data"), "DATA");
    EXPECT_EQ(dos_name_of_host_entry("ZRKTEMP0.$$$"), "ZRKTEMP0.$$$");
    // An empty result means that the entry has no DOS name of its own. The causes here are a
    // leading, second or trailing dot, a part that is too long, a blank, a character outside
    // ASCII, a plus sign and an empty name.
    for (const char* invisible : {".hidden", "long_filename.txt", "a b", "x.tar.gz", "readme.",
                                  "a.b ", "ab\xC3\xA9", "a+b", ""}) {
        EXPECT_EQ(dos_name_of_host_entry(invisible), "") << invisible;
    }
}

}  // namespace
}  // namespace zrk
