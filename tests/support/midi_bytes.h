// Standard MIDI Files built byte by byte, for the tests and the benchmarks of
// the MIDI import: a header, chunks of events, and the large file of tempo and
// note events whose reading must grow with its events alone.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace zrk::test {

using Bytes = std::vector<std::uint8_t>;

inline void append_32(Bytes& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// A MIDI file of the given header and MTrk chunks, each given as its events.
inline Bytes midi_file(int format, int tracks_announced, int division,
                       std::initializer_list<Bytes> tracks) {
    Bytes out = {'M',
                 'T',
                 'h',
                 'd',
                 0,
                 0,
                 0,
                 6,
                 0,
                 static_cast<std::uint8_t>(format),
                 static_cast<std::uint8_t>(tracks_announced >> 8),
                 static_cast<std::uint8_t>(tracks_announced),
                 static_cast<std::uint8_t>(division >> 8),
                 static_cast<std::uint8_t>(division)};
    for (const Bytes& events : tracks) {
        out.insert(out.end(), {'M', 'T', 'r', 'k'});
        append_32(out, static_cast<std::uint32_t>(events.size()));
        out.insert(out.end(), events.begin(), events.end());
    }
    return out;
}

inline const Bytes kEndOfTrack = {0x00, 0xFF, 0x2F, 0x00};

inline Bytes with_end(Bytes events) {
    events.insert(events.end(), kEndOfTrack.begin(), kEndOfTrack.end());
    return events;
}

// A file within every bound: `count` tempo events a tick apart in track 1 and
// as many note events in track 2, at 96 ticks a quarter.
inline Bytes tempo_and_note_events(std::int64_t count) {
    Bytes tempos;
    Bytes notes;
    for (std::int64_t i = 0; i < count; ++i) {
        const auto us = static_cast<std::uint32_t>(300'000 + i % 400'000);
        tempos.insert(tempos.end(),
                      {0x01, 0xFF, 0x51, 0x03, static_cast<std::uint8_t>(us >> 16),
                       static_cast<std::uint8_t>(us >> 8), static_cast<std::uint8_t>(us)});
        notes.insert(notes.end(), {0x01, static_cast<std::uint8_t>(i % 2 == 0 ? 0x90 : 0x80),
                                   static_cast<std::uint8_t>(40 + (i / 2) % 40), 100});
    }
    return midi_file(1, 2, 96, {with_end(tempos), with_end(notes)});
}

}  // namespace zrk::test
