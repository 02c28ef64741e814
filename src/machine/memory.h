// The machine's 1 MiB of memory, addressed as segment:offset the way the
// companion's own code addresses it, with little-endian 16-bit cells.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "host/host_files.h"

namespace zrk {

inline constexpr std::uint32_t kMemorySizeBytes = 1024u * 1024u;

// A real-mode address. The linear address wraps at 1 MiB, as on the machine
// with the address line 20 gate closed.
struct SegOff {
    std::uint16_t segment = 0;
    std::uint16_t offset = 0;
};

constexpr std::uint32_t linear_address(SegOff at) {
    return ((std::uint32_t{at.segment} << 4) + at.offset) & (kMemorySizeBytes - 1);
}
constexpr std::uint32_t linear_address(std::uint16_t segment, std::uint16_t offset) {
    return linear_address(SegOff{segment, offset});
}

constexpr std::uint8_t low_byte(std::uint16_t value) {
    return static_cast<std::uint8_t>(value & 0xFF);
}
constexpr std::uint8_t high_byte(std::uint16_t value) {
    return static_cast<std::uint8_t>(value >> 8);
}
constexpr std::uint16_t word_from_bytes(std::uint8_t low, std::uint8_t high) {
    return static_cast<std::uint16_t>(low | (high << 8));
}

// Well-known places in memory.
inline constexpr SegOff kHandOffByte{0x0000, 0x03B9};
inline constexpr SegOff kDeviceCodeTable{0x0060, 0x006C};  // 16 bytes, drives A: to P:
inline constexpr std::uint16_t kTextSegment = 0xA000;
inline constexpr std::uint16_t kTextAttributeOffset = 0x2000;
inline constexpr std::uint16_t kFirstPlaneSegment = 0xA800;

// The room of the memory: pages of their own, which the host hands out zero,
// so that a start never writes a mebibyte of zeros over zeros. They are mapped
// in one call when a whole memory file is read or copied in, rather than a
// fault on each of the 256 pages; a machine that never reads one (each worker
// of a batch conversion) maps only the pages it touches. A page that stays
// unmapped follows them, so that a stray access past the top stops the
// program at once.
class MemoryPages {
public:
    MemoryPages();
    ~MemoryPages();
    MemoryPages(const MemoryPages& other);
    MemoryPages& operator=(const MemoryPages& other);
    // Maps every page at once, ahead of writing all of them.
    void populate();

    std::uint8_t* data() { return bytes_; }
    const std::uint8_t* data() const { return bytes_; }
    std::span<std::uint8_t> span() { return {bytes_, kMemorySizeBytes}; }
    std::span<const std::uint8_t> span() const { return {bytes_, kMemorySizeBytes}; }
    std::uint8_t& operator[](std::uint32_t linear) { return bytes_[linear]; }
    std::uint8_t operator[](std::uint32_t linear) const { return bytes_[linear]; }

private:
    std::uint8_t* bytes_ = nullptr;
};

class Memory {
public:
    std::uint8_t read_u8(std::uint32_t linear) const {
        return bytes_[linear & (kMemorySizeBytes - 1)];
    }
    void write_u8(std::uint32_t linear, std::uint8_t value) {
        bytes_[linear & (kMemorySizeBytes - 1)] = value;
    }
    std::uint16_t read_u16le(std::uint32_t linear) const {
        return word_from_bytes(read_u8(linear), read_u8(linear + 1));
    }
    void write_u16le(std::uint32_t linear, std::uint16_t value) {
        write_u8(linear, low_byte(value));
        write_u8(linear + 1, high_byte(value));
    }

    std::uint8_t read_u8(SegOff at) const { return read_u8(linear_address(at)); }
    void write_u8(SegOff at, std::uint8_t value) { write_u8(linear_address(at), value); }
    std::uint16_t read_u16le(SegOff at) const { return read_u16le(linear_address(at)); }
    void write_u16le(SegOff at, std::uint16_t value) { write_u16le(linear_address(at), value); }

    // Copies bytes in, wrapping at the top of memory like the machine does.
    void write_block(std::uint32_t linear, const std::uint8_t* data, std::size_t size_bytes);
    void read_block(std::uint32_t linear, std::uint8_t* data, std::size_t size_bytes) const;
    // Moves bytes within memory as memmove does: the ranges may overlap.
    void move_block(std::uint32_t to, std::uint32_t from, std::size_t size_bytes);

    std::uint8_t* data() { return bytes_.data(); }
    const std::uint8_t* data() const { return bytes_.data(); }
    std::span<const std::uint8_t> bytes() const { return bytes_.span(); }

    // The machine memory file: exactly 1,048,576 raw bytes. A missing file is a
    // machine whose memory is all zero. Returns false with a reason otherwise,
    // the memory then all zero as well.
    bool load_file(const std::string& path, std::string& error);
    // Written to a temporary file beside the target and renamed over it, so a
    // failing write never leaves a torn memory file; flushed to the disk
    // unless the caller says nothing depends on it outlasting the host.
    bool save_file(const std::string& path, std::string& error,
                   host::Durability durability = host::Durability::kFlushed) const;

private:
    MemoryPages bytes_;
};

}  // namespace zrk
