// A MIDI file from outside, read in one pass: its chunk structure walked and
// checked byte by byte, so that a file claiming lengths or counts it does not
// hold is refused without reading or allocating them, and while the events
// are walked the notes are paired and the tempo, time signature and text
// events kept, each in constant work an event.
#pragma once

#include <array>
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
// Texts (and track names) are kept up to this many bytes; a longer one is
// cut there.
inline constexpr std::size_t kMaxKeptTextBytes = 64;
// Text events are kept only up to this many bytes: the key and tempo texts
// ("KY -32768", "TEMPO 32767") are shorter, and a short string takes no
// memory of its own, so that a file of many texts costs no more than its
// events.
inline constexpr std::size_t kMaxKeptTextEventBytes = 15;
inline constexpr int kMidiChannels = 16;
// The channel General MIDI keeps for percussion, counted from 1.
inline constexpr int kPercussionChannel = 10;

struct MidiNote {
    int track = 0;    // counted from 1
    int channel = 0;  // counted from 1
    int key = 0;      // MIDI note
    std::int64_t on_tick = 0;
    std::int64_t off_tick = 0;
};

struct MidiTempo {
    std::int64_t tick = 0;
    int track = 0;
    std::uint32_t microseconds_per_quarter = 0;
};

struct MidiTimeSignature {
    std::int64_t tick = 0;
    int numerator = 0;
    int denominator_power = 0;
};

// A text event (meta type 1) of at most kMaxKeptTextEventBytes.
struct MidiText {
    std::int64_t tick = 0;
    int track = 0;
    std::string text;
};

struct MidiTrackFacts {
    std::string name;  // its first track name event, raw bytes, cut to kMaxKeptTextBytes
    std::array<int, kMidiChannels> notes_on_channel{};
};

struct MidiFile {
    int format = 0;
    int ticks_per_quarter = 0;
    std::vector<MidiTrackFacts> tracks;  // one an MTrk chunk read, in file order
    // Sorted by their start (notes) or time (the rest), file order kept
    // among equals.
    std::vector<MidiNote> notes;
    std::vector<MidiTempo> tempos;
    std::vector<MidiTimeSignature> signatures;
    std::vector<MidiText> texts;
    // The end of the longest track: its end-of-track event, or its last
    // event.
    std::int64_t end_tick = 0;
    // What was read more leniently than the file format asks, as other
    // readers do, one line each.
    std::vector<std::string> notices;
    // The steps of work the reading took: an event, a chunk, a note ended
    // at a track's end, each one; it grows with the file and nothing else.
    std::size_t work = 0;
};

// Reads and checks the whole file: the header chunk, the format (0 or 1),
// the track count against the chunks present, every chunk length against
// the bytes left, every event and variable-length quantity inside its chunk,
// the tempo and time signature events' sizes, and the bounds above.
//
// Notes of one key on one channel of a track are paired as a synthesizer
// plays them: a note-on of a key that sounds ends the note sounding there;
// a note-off ends the note that sounds, except that one coming at the very
// tick a new note of its key started, just after that ended an older one,
// is the older one's own end; a note-off with nothing sounding is left
// alone. A note never ended lasts to the end of its track.
//
// Two things other readers accept are read as they read them, with a notice
// (once a file):
// running status kept across a meta event or system exclusive message, and
// a last chunk whose length runs past the end of a cut-short file (its events
// read up to the last whole one).
//
// Returns false with a message (naming the byte offset) on the first fault.
bool read_midi_file(std::span<const std::uint8_t> bytes, MidiFile& out, std::string& error);

// A variable-length quantity at `at` (at most 4 bytes, all before `end`):
// its value and the bytes it takes, or false.
bool read_vlq(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t end,
              std::uint32_t& value, std::size_t& length);
void append_vlq(std::vector<std::uint8_t>& out, std::uint32_t value);

}  // namespace zrk::music
