// The first look at a MIDI file from outside: its chunk structure walked and
// checked byte by byte before the MIDI library sees any of it, so that a file
// claiming lengths or counts it does not hold is refused without reading or
// allocating them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace zrk::music {

// Bounds on what the import takes at all. A score of 130 bars exports to a
// few dozen kilobytes; these leave room for any tune a sequencer writes.
inline constexpr std::size_t kMaxMidiFileBytes = 4 * 1024 * 1024;
inline constexpr std::size_t kMaxMidiEvents = 500'000;
// A track may last at most this many ticks: 2^28 ticks are over a day at 480
// ticks a quarter and 120 beats a minute, and stay far from integer overflow
// in every sum the import makes.
inline constexpr std::int64_t kMaxMidiTrackTicks = std::int64_t{1} << 28;
// Variable-length quantities of a Standard MIDI File have at most 4 bytes.
inline constexpr int kMaxVlqBytes = 4;

struct CheckedMidi {
    int format = 0;
    int tracks = 0;  // MTrk chunks taken, as many as the header announces
    int ticks_per_quarter = 0;
    // The same music as a plain file for the library: one MThd and the tracks,
    // every event with its own status byte (no running status), system
    // exclusive messages and meta events of more than 127 bytes left out with
    // their time kept, and every track closed by one end-of-track event at the
    // time its own closed it (or at its last event).
    std::vector<std::uint8_t> plain;
};

// Checks the whole structure: the header chunk, the format (0 or 1), the
// track count against the chunks present, every chunk length against the
// bytes left, every event and variable-length quantity inside its chunk,
// the tempo and time signature events' sizes, and the bounds above.
// Returns false with a message (naming the byte offset) on the first fault.
bool check_midi_file(std::span<const std::uint8_t> bytes, CheckedMidi& out, std::string& error);

// A variable-length quantity at `at` (at most 4 bytes, all before `end`):
// its value and the bytes it takes, or false.
bool read_vlq(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t end,
              std::uint32_t& value, std::size_t& length);
void append_vlq(std::vector<std::uint8_t>& out, std::uint32_t value);

}  // namespace zrk::music
