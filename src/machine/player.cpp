/*
 * Keeps a resident player's control block and bar records inside the emulated memory, so other
 * code working on that memory can see them. Installing writes a signature and the buffer's
 * address; the other operations look for that signature first and do nothing without it. Bars are
 * numbered from 1 and become fixed-size records in the buffer, which are either reset or filled
 * from a note table.
 */
#include "machine/player.h"

#include <cstring>

namespace zrk {

namespace {

// The signature fills bytes 0 to 7, and four 16-bit fields follow it, so the block takes 16 bytes.
constexpr std::uint16_t kSignatureBytes = 8;
constexpr std::uint16_t kFieldBufferSegment = 8;
constexpr std::uint16_t kFieldBufferOffset = 10;
constexpr std::uint16_t kFieldPointerValue = 12;
constexpr std::uint16_t kFieldStartCount = 14;

SegOff block_cell(std::uint16_t field) {
    return SegOff{kPlayerSegment, field};
}

}  // namespace

void ResidentPlayer::install(const PlayerBlock& block) {
    for (std::uint16_t i = 0; i < kSignatureBytes; ++i) {
        memory_.write_u8(block_cell(i), static_cast<std::uint8_t>(kPlayerSignature[i]));
    }
    memory_.write_u16le(block_cell(kFieldBufferSegment), block.buffer_segment);
    memory_.write_u16le(block_cell(kFieldBufferOffset), block.buffer_offset);
    memory_.write_u16le(block_cell(kFieldPointerValue), block.pointer_value);
    // Installing again restarts the count.
    memory_.write_u16le(block_cell(kFieldStartCount), 0);
}

std::optional<PlayerBlock> ResidentPlayer::find() const {
    for (std::uint16_t i = 0; i < kSignatureBytes; ++i) {
        if (memory_.read_u8(block_cell(i)) != static_cast<std::uint8_t>(kPlayerSignature[i])) {
            return std::nullopt;
        }
    }
    PlayerBlock block;
    block.buffer_segment = memory_.read_u16le(block_cell(kFieldBufferSegment));
    block.buffer_offset = memory_.read_u16le(block_cell(kFieldBufferOffset));
    block.pointer_value = memory_.read_u16le(block_cell(kFieldPointerValue));
    return block;
}

void ResidentPlayer::start() {
    if (!find()) return;
    const SegOff count = block_cell(kFieldStartCount);
    // The count wraps from 65535 to 0.
    memory_.write_u16le(count, static_cast<std::uint16_t>(memory_.read_u16le(count) + 1));
}

// Bar 1 is the start of the buffer and bar 3 lies two records further; the offset wraps within its
// segment. Without a block the result is 0000:0000, a real address, so callers check find() before
// writing there.
SegOff ResidentPlayer::record_address(int bar) const {
    const auto block = find();
    if (!block) return {};
    return SegOff{
        block->buffer_segment,
        static_cast<std::uint16_t>(block->buffer_offset + (bar - 1) * kPlayerRecordBytes)};
}

void ResidentPlayer::clear_bar(int count, int bar) {
    // The upper bound is exclusive: a count of 5 lets bars 1 to 4 be cleared.
    if (!find() || bar < 1 || bar >= count) return;
    const std::uint32_t at = linear_address(record_address(bar));
    for (std::uint32_t i = 0; i < 4; ++i)
        memory_.write_u8(at + i, static_cast<std::uint8_t>(kNoTempoText[i]));
    memory_.write_u8(at + 4, 0);
    memory_.write_u8(at + 5, 0);
    // The same byte that transfer writes for a step without a note.
    for (std::uint32_t i = 0; i < 80; ++i) memory_.write_u8(at + kPlayerStepAreaOffset + i, 'R');
    memory_.write_u8(at + 86, 0x0D);
    memory_.write_u8(at + 87, 0x0A);
}

// Copies one track of a bar, reducing each step of the table to a single note byte.
void ResidentPlayer::transfer(int track, SegOff table, int steps, int bar, int chord_side) {
    if (!find() || bar < 1 || track < 0 || track > 1) return;
    const std::uint32_t record = linear_address(record_address(bar));
    const std::uint32_t table_at = linear_address(table);
    const auto cell = [&](int s, int p) {
        return memory_.read_u16le(table_at + table_cell_offset(s, p));
    };
    for (int s = 1; s <= steps && s < kTableSteps; ++s) {
        std::uint8_t byte = 'R';
        // Column 0 tells whether the step holds anything; when it is zero the pitch columns are
        // not looked at.
        if (cell(s, 0) != 0) {
            // Side 0 takes the highest pitch set, any other side the lowest: with 5 and 9 set, 9
            // or 5. If none is set, the "R" stays.
            if (chord_side == 0) {
                for (int p = kTablePitches - 1; p >= 1; --p) {
                    if (cell(s, p) != 0) {
                        byte = note_byte(p);
                        break;
                    }
                }
            } else {
                for (int p = 1; p < kTablePitches; ++p) {
                    if (cell(s, p) != 0) {
                        byte = note_byte(p);
                        break;
                    }
                }
            }
        }
        // The two tracks alternate byte by byte: step 3 goes to byte 4 of the step area for track
        // 0 and byte 5 for track 1.
        memory_.write_u8(
            record + kPlayerStepAreaOffset + static_cast<std::uint32_t>(2 * (s - 1) + track), byte);
    }
}

}  // namespace zrk
