/*
 * Checks the text of directory listings against a small host directory tree served as DOS drive
 * B:. Before each test the tree is built in a new temporary directory with fixed sizes and file
 * times, and a Dos is set up over it; the tests then compare the lines returned for a pattern.
 * Entries, dates and the free-space figure all follow from that tree.
 */
#include "machine/listing.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include "support/test_support.h"

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>

namespace zrk {
namespace {

namespace fs = std::filesystem;

using test::set_mtime;
using test::utc_noon;
using test::write_host;

// Drive B: with a directory DATA; B: holds 100 clusters, 4 of them in use (the hidden file too).
class ListingTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        // mkdtemp writes the name of the directory it made into this buffer, so the string must be
        // writable and holds the path afterwards.
        std::string pattern = test::temp_pattern("listing_test");
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        const fs::path data = root_ / "DATA";
        fs::create_directories(data / "ABCDEFGH");
        // Cluster use follows from the sizes: 1234 bytes take two clusters of 1024, README and
        // .hidden one each, and the empty A.Z none. That leaves 96 * 1024 = 98304 bytes free;
        // directories are not counted.
        write_host(data / "SONG.ZRK", 1234, utc_noon(2024, 3, 5));
        write_host(data / "README", 7, utc_noon(1999, 12, 31));
        write_host(data / "A.Z", 0, utc_noon(2000, 1, 9));
        write_host(data / ".hidden", 5, utc_noon(2000, 1, 9));
        set_mtime(data / "ABCDEFGH", utc_noon(2023, 11, 20));
        // Directories last: adding entries changes their times.
        set_mtime(data, utc_noon(2024, 10, 1));
        set_mtime(root_, utc_noon(2010, 6, 15));
        DriveMap map;
        // Drive numbers start at 0 for A:, so 1 is B:.
        map.set(1, DriveConfig{root_.string(), false, 100 * 1024});
        dos_ = std::make_unique<Dos>(std::move(map), root_.string());
    }
    void TearDown() override { fs::remove_all(root_); }

    fs::path root_;
    std::unique_ptr<Dos> dos_;
};

TEST_F(ListingTest, EntriesInFortyColumnSlots) {
    // Columns:        0         1         2         3         4         5         6         7
    //                 0123456789012345678901234567890123456789012345678901234567890123456789012
    const std::vector<std::string> expected = {
        " Directory of B:\\DATA\\*.*",
        ".            <DIR>     24/10/01         ..           <DIR>     10/06/15",
        "A        Z          0  00/01/09         ABCDEFGH     <DIR>     23/11/20",
        "README              7  99/12/31         SONG     ZRK     1234  24/03/05",
        "  98304 bytes free",
    };
    // Entries come in name order, .hidden is left out, and the .. entry shows the date of the
    // root, the parent of DATA.
    EXPECT_EQ(format_directory_listing(*dos_, "B:\\DATA\\*.*"), expected);
}

TEST_F(ListingTest, PatternDecidesWhatIsListed) {
    // The dot entries match like any name, so "*.ZRK" leaves them out; an
    // odd count leaves the right slot of the last line empty.
    EXPECT_EQ(format_directory_listing(*dos_, "b:data\\*.zrk"),
              (std::vector<std::string>{" Directory of B:\\DATA\\*.ZRK",
                                        "SONG     ZRK     1234  24/03/05", "  98304 bytes free"}));
    // The root has no dot entries.
    EXPECT_EQ(format_directory_listing(*dos_, "B:\\*.*"),
              (std::vector<std::string>{" Directory of B:\\*.*", "DATA         <DIR>     24/10/01",
                                        "  98304 bytes free"}));
    // No match is not an error: the heading and the free line remain.
    EXPECT_EQ(format_directory_listing(*dos_, "B:\\DATA\\*.MDC"),
              (std::vector<std::string>{" Directory of B:\\DATA\\*.MDC", "  98304 bytes free"}));
}

TEST_F(ListingTest, LongListingKeepsOneEntryPerSlot) {
    const fs::path many = root_ / "MANY";
    fs::create_directories(many);
    // Time 0 is 1 January 1970, hence the 70/01/01 below.
    for (int i = 0; i < 51; ++i) write_host(many / ("F" + std::to_string(100 + i) + ".ZRK"), 1, 0);
    const auto lines = format_directory_listing(*dos_, "B:\\MANY\\*.ZRK");
    // The 51 entries fill 25 pairs and one left slot, so 26 lines stand between the heading and
    // the free line.
    ASSERT_EQ(lines.size(), 1u + 26u + 1u);
    EXPECT_EQ(lines[1], "F100     ZRK        1  70/01/01         F101     ZRK        1  70/01/01");
    EXPECT_EQ(lines[26], "F150     ZRK        1  70/01/01");
    for (const std::string& line : lines) EXPECT_LT(line.size(), 80u) << line;
    EXPECT_EQ(lines.back(), "  " + std::to_string((100 - 4 - 51) * 1024) + " bytes free");
}

}  // namespace
}  // namespace zrk
