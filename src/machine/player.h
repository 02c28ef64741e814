// A stand-in for the resident music player. It lives in machine memory: a
// block at a fixed segment with a signature names the segment and offset of
// its bar buffer (88-byte bar records, bar 1 first). The editor stand-in puts
// the block there when it says the player is present. The helper's player
// entries work on it; without the block they do nothing.
#pragma once

#include <cstdint>
#include <optional>

#include "machine/memory.h"
#include "score/mdc_format.h"

namespace zrk {

inline constexpr std::uint16_t kPlayerSegment = 0x0E00;
inline constexpr char kPlayerSignature[] = "KTUNE-SI";
inline constexpr std::uint16_t kPlayerRecordBytes = 88;
inline constexpr std::uint16_t kPlayerStepAreaOffset = 6;

// The player's note byte of pitch index 1 to 72: the step byte of the music
// text.
constexpr std::uint8_t note_byte(int pitch) {
    return static_cast<std::uint8_t>(mdc::step_byte(pitch));
}
// The first four bytes of a bar record whose first step has no tempo mark.
inline constexpr char kNoTempoText[] = ";%M0";

// The bar event table as the player reads it in memory: 16-bit cells, step
// fastest, 41 steps (0 to 40) by 73 pitches (0 to 72).
inline constexpr int kTableSteps = 41;
inline constexpr int kTablePitches = 73;
constexpr std::uint32_t table_cell_offset(int step, int pitch) {
    return static_cast<std::uint32_t>(2 * (step + kTableSteps * pitch));
}

struct PlayerBlock {
    std::uint16_t buffer_segment = 0;
    std::uint16_t buffer_offset = 0;  // start of bar 1's record
    std::uint16_t pointer_value = 0;  // the value entry 160 hands out
};

class ResidentPlayer {
public:
    explicit ResidentPlayer(Memory& memory) : memory_(memory) {}

    // Puts the player's block into memory (the editor stand-in does this).
    void install(const PlayerBlock& block);
    std::optional<PlayerBlock> find() const;

    // Entry 0: the player is attached; nothing to do for the stand-in but to
    // note that it was asked.
    void start();
    // Entry 32: bar record `bar` (1 to count - 1) becomes an empty 5-beat bar:
    // ";%M0", two zero bytes, 80 rest bytes "R", CR LF.
    void clear_bar(int count, int bar);
    // Entries 288 and 295: the step area of the record of `bar` receives the
    // step bytes of one voice from the bar event table at `table` (16-bit
    // cells, step fastest, 41 steps by 73 pitches): track 0 into the even
    // bytes, track 1 into the odd ones. A chord step takes the highest pitch
    // when `chord_side` is 0, else the lowest.
    void transfer(int track, SegOff table, int steps, int bar, int chord_side);
    SegOff record_address(int bar) const;

private:
    Memory& memory_;
};

}  // namespace zrk
