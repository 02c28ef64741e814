// The machine's memory and its file: what a start reads in, what a failed
// read leaves, and the guard above the top of its room.
#include "machine/memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace zrk {
namespace {

bool all_zero(const Memory& memory) {
    const std::span<const std::uint8_t> bytes = memory.bytes();
    return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

// Multiplying by 7 alone repeats every 256 bytes. Adding linear >> 12 shifts the pattern by one
// for each 4,096-byte page, so address 0 gets 0 but address 0x1000 gets 1, and a page read to the
// wrong place shows.
void fill_with_pattern(Memory& memory) {
    for (std::uint32_t linear = 0; linear < kMemorySizeBytes; ++linear)
        memory.write_u8(linear, static_cast<std::uint8_t>(linear * 7 + (linear >> 12)));
}

TEST(MemoryTest, TheFileComesBackByteForByteAndACopyStandsApart) {
    test::TempDir dir;
    Memory written;
    EXPECT_TRUE(all_zero(written));
    fill_with_pattern(written);
    std::string error;
    ASSERT_TRUE(written.save_file(dir.file("MACHINE.RAM"), error)) << error;

    // A second object, so that the bytes compared can have come only from the file.
    Memory read;
    ASSERT_TRUE(read.load_file(dir.file("MACHINE.RAM"), error)) << error;
    EXPECT_TRUE(std::equal(read.bytes().begin(), read.bytes().end(), written.bytes().begin()));

    Memory copy = read;
    // The complement of a byte differs from it whatever its value, so the two reads can agree only
    // if the copy shares its storage with the original.
    copy.write_u8(kMemorySizeBytes - 1,
                  static_cast<std::uint8_t>(~read.read_u8(kMemorySizeBytes - 1)));
    EXPECT_NE(copy.read_u8(kMemorySizeBytes - 1), read.read_u8(kMemorySizeBytes - 1));
    EXPECT_EQ(copy.read_u8(0x1234), read.read_u8(0x1234));
}

TEST(MemoryTest, AFileThatDoesNotReadLeavesTheMemoryAllZero) {
    test::TempDir dir;
    // One byte under and one byte over the exact size. The 0xAA bytes would show in all_zero if
    // part of a refused file stayed in memory.
    test::write_bytes(dir.file("SHORT.RAM"), std::vector<std::uint8_t>(kMemorySizeBytes - 1, 0xAA));
    test::write_bytes(dir.file("LONG.RAM"), std::vector<std::uint8_t>(kMemorySizeBytes + 1, 0xAA));
    std::filesystem::create_directory(dir.file("FOLDER.RAM"));
    struct Case {
        const char* name;
        bool loads;  // a missing file is a machine whose memory is all zero
    };
    for (const Case& c : {Case{"SHORT.RAM", false}, Case{"LONG.RAM", false},
                          Case{"FOLDER.RAM", false}, Case{"MISSING.RAM", true}}) {
        SCOPED_TRACE(c.name);
        Memory memory;
        // Starting from a filled memory proves that the load itself clears it, for the missing
        // file too.
        fill_with_pattern(memory);
        std::string error;
        EXPECT_EQ(memory.load_file(dir.file(c.name), error), c.loads) << error;
        EXPECT_EQ(error.empty(), c.loads) << error;
        EXPECT_TRUE(all_zero(memory));
    }
}

TEST(MemoryDeathTest, AnAccessPastTheTopOfTheRoomStopsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Memory memory;
    // The first address above the memory. Volatile keeps the compiler from dropping a read whose
    // value nobody uses.
    const volatile std::uint8_t* top = memory.data() + kMemorySizeBytes;
    EXPECT_DEATH(static_cast<void>(*top), "");
}

}  // namespace
}  // namespace zrk
