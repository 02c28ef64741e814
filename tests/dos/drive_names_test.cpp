// Short DOS names for host names that are not 8.3 names: unique in their
// directory, the same while the directory does not change, and a distinct
// name for each of several host names that differ only in case.
#include "dos/drive_names.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

#include "dos/dos_names.h"
#include "support/test_support.h"

namespace zrk {
namespace {

std::map<std::string, std::string> names_of(const std::vector<std::string>& host_names) {
    std::map<std::string, std::string> out;
    for (const NamedHostEntry& entry : assign_dos_names(host_names))
        out[entry.host_name] = entry.dos_name;
    return out;
}

TEST(DriveNames, ShortNames) {
    const struct {
        const char* host;
        unsigned n;
        const char* dos;
    } cases[] = {
        {"my song.zrk", 1, "MYSONG~1.ZRK"},
        {"verylongname.zrk", 1, "VERYLO~1.ZRK"},
        {"verylongname.zrk", 12, "VERYL~12.ZRK"},
        {"verylongname.zrk", 999999, "V~999999.ZRK"},
        {"verylongname.zrk", 1000000, ""},
        {"archive.tar.gz", 1, "ARCHIV~1.GZ"},
        {"score.backup", 1, "SCORE~1.BAC"},
        {"a+b=c.zrk", 1, "A_B_C~1.ZRK"},
        {"noext", 1, "NOEXT~1"},
        {"song.", 1, "SONG~1"},
        {"SONG .ZRK", 1, "SONG~1.ZRK"},
        {"曲.zrk", 1, "_~1.ZRK"},
        {"café.zrk", 1, "CAFE~1.ZRK"},
        {"Frère Jacques.mid", 1, "FREREJ~1.MID"},
        {"Æsop Œuvre ß.zrk", 2, "AESOPO~2.ZRK"},
        {"Ça × ÿ.zrk", 1, "CA_Y~1.ZRK"},
        {"Ωμέγα.zrk", 1, "_____~1.ZRK"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(short_name_for(c.host, c.n), c.dos) << c.host << " " << c.n;
}

// A new file gets the name the drive will show for it: its own when it is an
// 8.3 name, else its letters cut to eight, else the first free BASE~N.
TEST(DriveNames, ANewFileIsNamedAsTheDriveShowsIt) {
    const std::set<std::string> none;
    EXPECT_EQ(new_short_name("twinkle.ZRK", none), "twinkle.ZRK");
    EXPECT_EQ(new_short_name("Frère Jacques.ZRK", none), "FREREJAC.ZRK");
    EXPECT_EQ(new_short_name("Frère Jacques.ZRK", {"FREREJAC.ZRK"}), "FREREJ~1.ZRK");
    EXPECT_EQ(new_short_name("Frère Jacques.ZRK", {"FREREJAC.ZRK", "FREREJ~1.ZRK"}),
              "FREREJ~2.ZRK");
    EXPECT_EQ(new_short_name("my song.zrk", none), "MYSONG.ZRK");
    EXPECT_EQ(new_short_name("曲.ZRK", none), "_.ZRK");
    // What it makes is the name the drive's listing gives a file of that
    // name when nothing else is there, or another 8.3 name.
    for (const char* host : {"Frère Jacques.ZRK", "my song.zrk", "a+b=c.zrk"}) {
        const std::string made = new_short_name(host, none);
        EXPECT_EQ(dos_name_of_host_entry(made), made) << host;
    }
}

TEST(DriveNames, EachHostNameGetsOneNameOfItsOwn) {
    // 8.3 names keep theirs; of case variants the upper-case one keeps the
    // name and the others get short names, so none is hidden by another.
    const auto names =
        names_of({"my song.zrk", "verylongname.zrk", "song.zrk", "SONG.ZRK", "Song.Zrk",
                  "MYSONG~1.ZRK", "README", ".hidden", ".zrk-SONG.ZRK.abcdef"});
    const std::map<std::string, std::string> expected{
        {"MYSONG~1.ZRK", "MYSONG~1.ZRK"},
        {"README", "README"},
        {"SONG.ZRK", "SONG.ZRK"},
        {"Song.Zrk", "SONG~1.ZRK"},
        {"my song.zrk", "MYSONG~2.ZRK"},
        {"song.zrk", "SONG~2.ZRK"},
        {"verylongname.zrk", "VERYLO~1.ZRK"},
    };
    EXPECT_EQ(names, expected);
    // A lone lower-case 8.3 name is its own name in upper case.
    EXPECT_EQ(names_of({"song.zrk"}).at("song.zrk"), "SONG.ZRK");
}

TEST(DriveNames, NamesAreStableAndUniqueForManyAlikeNames) {
    std::vector<std::string> host_names;
    for (int i = 0; i < 3000; ++i)
        host_names.push_back("verylongname " + std::to_string(i) + ".zrk");
    const auto first = names_of(host_names);
    std::set<std::string> seen;
    for (const auto& [host, dos] : first) {
        EXPECT_TRUE(seen.insert(dos).second) << dos;
        std::string canonical = dos_name_of_host_entry(dos);
        EXPECT_EQ(canonical, dos) << "not an 8.3 name: " << dos;
    }
    EXPECT_EQ(seen.size(), host_names.size());
    // The order in which the directory gives its names changes nothing.
    std::reverse(host_names.begin(), host_names.end());
    EXPECT_EQ(names_of(host_names), first);
}

TEST(DriveNames, TheCacheSeesAChangedDirectory) {
    test::TempDir dir;
    test::write_text(dir.file("my song.zrk"), "");
    DriveNameCache cache;
    EXPECT_EQ(cache.host_name_of(dir.path(), "MYSONG~1.ZRK"), "my song.zrk");
    // Another host name that takes the first number comes in.
    test::write_text(dir.file("MYSONG~1.ZRK"), "");
    EXPECT_EQ(cache.host_name_of(dir.path(), "MYSONG~1.ZRK"), "MYSONG~1.ZRK");
    EXPECT_EQ(cache.host_name_of(dir.path(), "MYSONG~2.ZRK"), "my song.zrk");
    std::filesystem::remove(dir.file("my song.zrk"));
    EXPECT_EQ(cache.host_name_of(dir.path(), "MYSONG~2.ZRK"), "");
    EXPECT_EQ(cache.host_name_of(dir.file("missing"), "ANY"), "");
}

}  // namespace
}  // namespace zrk
