// The helper area: 1,040 bytes of machine memory into which the helper image
// ZRK.BIN is loaded, with its entry points carried out as native routines
// that read and write exactly the cells of the area that the companion uses.
//
// The image is this project's own: at every entry offset it holds a native
// call stub (FE 38 followed by the entry's number), and at offset 64 the
// signature "ZRKHELP1". An image without them cannot run here and is refused.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "machine/memory.h"

namespace zrk {

class Dos;
class ResidentPlayer;

inline constexpr std::uint16_t kHelperSegment = 0x1000;
inline constexpr std::uint16_t kHelperAreaBytes = 1040;

namespace helper {
// Entry points.
inline constexpr std::uint16_t kEntryPlayerStart = 0;       // 0x000
inline constexpr std::uint16_t kEntryClearBar = 32;         // 0x020
inline constexpr std::uint16_t kEntryPlayerPointer = 160;   // 0x0A0
inline constexpr std::uint16_t kEntryTransferTrack0 = 288;  // 0x120
inline constexpr std::uint16_t kEntryTransferTrack1 = 295;  // 0x127
inline constexpr std::uint16_t kEntryDriveReady = 848;      // 0x350
inline constexpr std::uint16_t kEntryFileExists = 864;      // 0x360
inline constexpr std::uint16_t kEntryFreeSpace = 896;       // 0x380
inline constexpr std::uint16_t kEntryWriteProbe = 976;      // 0x3D0
inline constexpr std::array<std::uint16_t, 9> kEntries{
    kEntryPlayerStart,    kEntryClearBar,       kEntryPlayerPointer,
    kEntryTransferTrack0, kEntryTransferTrack1, kEntryDriveReady,
    kEntryFileExists,     kEntryFreeSpace,      kEntryWriteProbe};

// Cells.
inline constexpr std::uint16_t kCellBufferStart = 23;  // 0x17-0x18, word
// The player's bar buffer starts this many bytes after the value that the
// transfer entries leave in the buffer-start cell.
inline constexpr int kBarBufferBias = 22;
inline constexpr std::uint16_t kCellBarCount = 27;        // 0x1B
inline constexpr std::uint16_t kCellBarNumber = 28;       // 0x1C
inline constexpr std::uint16_t kCellPlayerPointer = 155;  // 0x9B-0x9C, word
inline constexpr std::uint16_t kCellChordSide = 0xB3;
inline constexpr std::uint16_t kCellStepCount = 0xB5;
inline constexpr std::uint16_t kCellTableSegment = 0xB6;  // word
inline constexpr std::uint16_t kCellTableOffset = 0xB8;   // word
inline constexpr std::uint16_t kCellTransferBar = 0xBA;
inline constexpr std::uint16_t kCellStatus = 846;       // 0x34E
inline constexpr std::uint16_t kCellStatus2 = 847;      // 0x34F
inline constexpr std::uint16_t kCellDeviceCode = 851;   // 0x353
inline constexpr std::uint16_t kCellDriveNumber = 899;  // 0x383
inline constexpr std::uint16_t kCellName = 928;         // 0x3A0, up to the end of the area

inline constexpr std::uint16_t kSignatureOffset = 64;
inline constexpr char kSignature[] = "ZRKHELP1";
inline constexpr std::uint8_t kStubOpcode0 = 0xFE;
inline constexpr std::uint8_t kStubOpcode1 = 0x38;

// The image that `zrk-editor setup` writes as ZRK.BIN (1,040 bytes).
std::vector<std::uint8_t> build_image();
}  // namespace helper

class Helper {
public:
    Helper(Memory& memory, Dos& dos, ResidentPlayer& player)
        : memory_(memory), dos_(dos), player_(player) {}

    // Loads an image into the area (a last byte 1A dropped). False with a
    // reason when the image is not one this machine can run.
    bool load(std::span<const std::uint8_t> image, std::string& error);
    bool loaded() const { return loaded_; }

    // Calls an entry point. An offset that is no entry does nothing.
    void call(std::uint16_t entry);

    std::uint8_t peek(std::uint16_t offset) const;
    void poke(std::uint16_t offset, std::uint8_t value);
    std::uint16_t peek_word(std::uint16_t offset) const;
    void poke_word(std::uint16_t offset, std::uint16_t value);
    // Writes the bytes of a text followed by one byte 0 from `offset` on,
    // cut where the area ends.
    void poke_text(std::uint16_t offset, std::string_view text);
    std::string peek_text(std::uint16_t offset) const;  // up to the byte 0

    SegOff address(std::uint16_t offset) const { return SegOff{kHelperSegment, offset}; }

private:
    void drive_ready();
    void file_exists();
    void free_space();
    void write_probe();

    Memory& memory_;
    Dos& dos_;
    ResidentPlayer& player_;
    bool loaded_ = false;
};

}  // namespace zrk
