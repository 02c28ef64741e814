/*
 * Builds and checks the helper image, and carries out its entry points natively on cells in
 * machine memory. The caller pokes arguments into cells, calls an entry by its offset, then peeks
 * the results. call() dispatches on the offset alone and does not read the stub bytes there; only
 * load() checks them. Cell traffic passes through peek and poke, which keep each access inside the
 * area.
 */
#include "machine/helper.h"

#include <algorithm>
#include <cstring>

#include "dos/dos.h"
#include "machine/player.h"

namespace zrk {

namespace helper {

// Bytes not set here stay 0. Entry 3, at offset 288, becomes FE 38 03: the last byte is the index
// in kEntries, so reordering that array makes load() refuse images built earlier.
std::vector<std::uint8_t> build_image() {
    std::vector<std::uint8_t> image(kHelperAreaBytes, 0);
    for (std::size_t i = 0; i < kEntries.size(); ++i) {
        image[kEntries[i]] = kStubOpcode0;
        image[kEntries[i] + 1u] = kStubOpcode1;
        image[kEntries[i] + 2u] = static_cast<std::uint8_t>(i);
    }
    // strlen leaves out the closing 0, so exactly eight bytes go to offsets 64-71, clear of the
    // stubs at 32 and 160.
    std::memcpy(image.data() + kSignatureOffset, kSignature, std::strlen(kSignature));
    return image;
}

}  // namespace helper

// All checks run before the first write, so a refused image leaves the area and loaded_ as they
// were, even after an earlier successful load.
bool Helper::load(std::span<const std::uint8_t> image, std::string& error) {
    std::size_t size = image.size();
    // The end mark is dropped before the size check, so 1,041 bytes ending in 1A still fit.
    if (size > 0 && image[size - 1] == 0x1A) --size;
    if (size > kHelperAreaBytes) {
        error =
            "the helper image is " + std::to_string(size) + " bytes, more than its area of 1040";
        return false;
    }
    // The bound is tested first, so a short image fails the match instead of being read past its
    // end.
    const auto has = [&](std::size_t at, std::uint8_t value) {
        return at < size && image[at] == value;
    };
    bool ok = true;
    const std::size_t sig_len = std::strlen(helper::kSignature);
    for (std::size_t i = 0; i < sig_len; ++i) {
        ok = ok &&
             has(helper::kSignatureOffset + i, static_cast<std::uint8_t>(helper::kSignature[i]));
    }
    for (std::size_t i = 0; ok && i < helper::kEntries.size(); ++i) {
        const std::size_t at = helper::kEntries[i];
        ok = has(at, helper::kStubOpcode0) && has(at + 1, helper::kStubOpcode1) &&
             has(at + 2, static_cast<std::uint8_t>(i));
    }
    if (!ok) {
        error = "the helper image is not one this machine can run (no native entry points)";
        return false;
    }
    // A shorter image is padded with zeros, which also wipes cells left from an earlier load.
    for (std::uint16_t i = 0; i < kHelperAreaBytes; ++i) poke(i, i < size ? image[i] : 0);
    loaded_ = true;
    return true;
}

std::uint8_t Helper::peek(std::uint16_t offset) const {
    return offset < kHelperAreaBytes ? memory_.read_u8(address(offset)) : 0;
}

void Helper::poke(std::uint16_t offset, std::uint8_t value) {
    if (offset < kHelperAreaBytes) memory_.write_u8(address(offset), value);
}

// Low byte first. At offset 1039 the high byte lies outside the area and reads as 0.
std::uint16_t Helper::peek_word(std::uint16_t offset) const {
    return word_from_bytes(peek(offset), peek(static_cast<std::uint16_t>(offset + 1)));
}

void Helper::poke_word(std::uint16_t offset, std::uint16_t value) {
    poke(offset, low_byte(value));
    poke(static_cast<std::uint16_t>(offset + 1), high_byte(value));
}

// The name cell at 928 has 112 bytes, so 111 characters fit with their 0. With 112 or more the
// closing 0 is lost, and peek_text then stops at the end of the area.
void Helper::poke_text(std::uint16_t offset, std::string_view text) {
    std::uint16_t at = offset;
    for (const char c : text) {
        if (at >= kHelperAreaBytes) return;
        poke(at++, static_cast<std::uint8_t>(c));
    }
    poke(at, 0);
}

std::string Helper::peek_text(std::uint16_t offset) const {
    std::string out;
    for (std::uint16_t at = offset; at < kHelperAreaBytes; ++at) {
        const std::uint8_t b = peek(at);
        if (b == 0) break;
        out.push_back(static_cast<char>(b));
    }
    return out;
}

void Helper::call(std::uint16_t entry) {
    switch (entry) {
        case helper::kEntryPlayerStart:
            player_.start();
            break;
        case helper::kEntryClearBar:
            player_.clear_bar(peek(helper::kCellBarCount), peek(helper::kCellBarNumber));
            break;
        case helper::kEntryPlayerPointer:
            // When no player is found the cell keeps its former value, so a caller that must tell
            // the difference has to preset it.
            if (const auto block = player_.find())
                poke_word(helper::kCellPlayerPointer, block->pointer_value);
            break;
        case helper::kEntryTransferTrack0:
        case helper::kEntryTransferTrack1: {
            // The table's address is taken from two word cells, segment and offset, which must be
            // filled before the call along with the step count, bar and chord side.
            const SegOff table{peek_word(helper::kCellTableSegment),
                               peek_word(helper::kCellTableOffset)};
            player_.transfer(entry == helper::kEntryTransferTrack0 ? 0 : 1, table,
                             peek(helper::kCellStepCount), peek(helper::kCellTransferBar),
                             peek(helper::kCellChordSide));
            if (const auto block = player_.find()) {
                // A buffer at offset 100 is reported as 78; the caller adds the 22 back. The cell
                // is left alone when no player is found.
                poke_word(
                    helper::kCellBufferStart,
                    static_cast<std::uint16_t>(block->buffer_offset - helper::kBarBufferBias));
            }
            break;
        }
        case helper::kEntryDriveReady:
            drive_ready();
            break;
        case helper::kEntryFileExists:
            file_exists();
            break;
        case helper::kEntryFreeSpace:
            free_space();
            break;
        case helper::kEntryWriteProbe:
            write_probe();
            break;
        default:
            break;
    }
}

void Helper::drive_ready() {
    const int drive = dos_.drive_for_device_code(peek(helper::kCellDeviceCode));
    // The sign is tested first, so a device code that yields a negative drive gives status 2
    // without asking for readiness.
    poke(helper::kCellStatus, drive >= 0 && dos_.drive_ready(drive) ? 0 : 2);
}

void Helper::file_exists() {
    poke(helper::kCellStatus,
         static_cast<std::uint8_t>(dos_.find_first(peek_text(helper::kCellName))));
}

// Cell value 0 means the current drive, 1 means drive 0, 2 means drive 1.
void Helper::free_space() {
    const int number = peek(helper::kCellDriveNumber);
    const int drive = number == 0 ? kCurrentDrive : number - 1;
    std::uint64_t clusters = 0;
    if (dos_.free_clusters(drive, clusters) != DosStatus::kOk) clusters = 0;
    // The count is capped to fit two bytes: 70000 clusters report as 65535, where plain narrowing
    // would give 4464. 300 clusters leave 2C in the status cell and 01 in the second. A failed
    // query reports 0, the same as a full disk.
    const auto count = static_cast<std::uint16_t>(std::min<std::uint64_t>(clusters, 0xFFFF));
    poke(helper::kCellStatus, low_byte(count));
    poke(helper::kCellStatus2, high_byte(count));
}

// Every failure collapses to 1, unlike file_exists, which passes on the DOS status itself.
void Helper::write_probe() {
    const DosStatus status = dos_.probe_write(peek_text(helper::kCellName));
    poke(helper::kCellStatus, status == DosStatus::kOk ? 0 : 1);
}

}  // namespace zrk
