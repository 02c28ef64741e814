/*
 * Checks the bytes of a MIDI file and rewrites them as a simpler file in the same pass.
 * check_midi_file validates the header, writes a fresh one and walks the chunks; check_track goes
 * through an MTrk chunk event by event and appends what it keeps to the same output, with read_vlq
 * and append_vlq translating the variable-length numbers. The event count runs on across tracks,
 * so its bound holds for the whole file. Lengths are compared with the bytes left before they are
 * used, which keeps the unchecked byte readers in range.
 */
#include "music/midi_file_check.h"

#include <algorithm>
#include <string_view>

namespace zrk::music {
namespace {

// MIDI files store their numbers big-endian.
std::uint32_t big_endian_16(std::span<const std::uint8_t> bytes, std::size_t at) {
    // Reads at and at + 1 without a bounds check; the caller must have made sure both exist.
    return (std::uint32_t{bytes[at]} << 8) | bytes[at + 1];
}
std::uint32_t big_endian_32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return (big_endian_16(bytes, at) << 16) | big_endian_16(bytes, at + 2);
}
void append_big_endian_16(std::vector<std::uint8_t>& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}
void append_big_endian_32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    append_big_endian_16(out, value >> 16);
    append_big_endian_16(out, value & 0xFFFF);
}

bool chunk_id_is(std::span<const std::uint8_t> bytes, std::size_t at, std::string_view id) {
    for (std::size_t i = 0; i < 4; ++i) {
        if (bytes[at + i] != static_cast<std::uint8_t>(id[i])) return false;
    }
    return true;
}

std::string at_byte(std::size_t offset) {
    return " at byte " + std::to_string(offset);
}

constexpr std::uint8_t kMetaStatus = 0xFF;
constexpr std::uint8_t kSysexStatus = 0xF0;
constexpr std::uint8_t kEscapeStatus = 0xF7;
constexpr std::uint8_t kMetaEndOfTrack = 0x2F;
constexpr std::uint8_t kMetaTempo = 0x51;
constexpr std::uint8_t kMetaTimeSignature = 0x58;
// Meta events the library reads with a one-byte length only.
constexpr std::uint32_t kMaxPlainMetaBytes = 127;

// Data bytes after a channel status: one for program change and channel
// pressure, two for the others.
std::size_t channel_data_bytes(std::uint8_t status) {
    const std::uint8_t kind = status & 0xF0;
    return kind == 0xC0 || kind == 0xD0 ? 1 : 2;
}

// Walks one MTrk chunk's events in [begin, end) and appends its plain form,
// chunk header included, to `out`.
bool check_track(std::span<const std::uint8_t> bytes, std::size_t begin, std::size_t end, int track,
                 std::size_t& events, std::vector<std::uint8_t>& out, std::string& error) {
    const std::string where = "track " + std::to_string(track);
    const std::size_t header_at = out.size();
    // The four zeros reserve room for the chunk length, which is known only once the track is
    // written and is filled in at the end.
    out.insert(out.end(), {'M', 'T', 'r', 'k', 0, 0, 0, 0});
    std::int64_t ticks = 0;
    std::uint32_t carried = 0;  // ticks since the last event kept
    std::uint8_t running = 0;
    std::size_t at = begin;
    // Writes a kept event after all the time carried since the last one. A dropped event leaves
    // its time in carried: one dropped at delta 10 and a note at delta 5 after it give the note a
    // delta of 15.
    const auto emit = [&](std::initializer_list<std::uint8_t> head, std::size_t data_at,
                          std::size_t data_bytes) {
        append_vlq(out, carried);
        carried = 0;
        out.insert(out.end(), head);
        out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(data_at),
                   bytes.begin() + static_cast<std::ptrdiff_t>(data_at + data_bytes));
    };
    while (at < end) {
        std::uint32_t delta = 0;
        std::size_t length = 0;
        if (!read_vlq(bytes, at, end, delta, length)) {
            error = where + ": an event time" + at_byte(at) +
                    " runs past its chunk or takes more than 4 bytes";
            return false;
        }
        at += length;
        // A delta is below 2^28 and ticks was at most 2^28 before it, so neither sum can overflow
        // ahead of the check.
        ticks += delta;
        carried += delta;
        if (ticks > kMaxMidiTrackTicks) {
            error = where + " lasts more than " + std::to_string(kMaxMidiTrackTicks) + " ticks";
            return false;
        }
        if (++events > kMaxMidiEvents) {
            error = "the file holds more than " + std::to_string(kMaxMidiEvents) + " events";
            return false;
        }
        if (at >= end) {
            error = where + ": the chunk ends" + at_byte(at) + " after an event time";
            return false;
        }
        std::uint8_t status = bytes[at];
        // A byte below 0x80 is already the first data byte of a message that repeats the last
        // channel status, so at stays on it.
        if (status < 0x80) {
            if (running == 0) {
                error = where + ": data byte" + at_byte(at) + " without a status byte";
                return false;
            }
            status = running;
        } else {
            ++at;
        }
        if (status < 0xF0) {
            const std::size_t data = channel_data_bytes(status);
            if (end - at < data) {
                error = where + ": a channel message" + at_byte(at) + " runs past its chunk";
                return false;
            }
            for (std::size_t i = 0; i < data; ++i) {
                if (bytes[at + i] >= 0x80) {
                    error = where + ": a channel message" + at_byte(at + i) +
                            " has a data byte above 127";
                    return false;
                }
            }
            emit({status}, at, data);
            at += data;
            running = status;
            continue;
        }
        // System exclusive and meta events cancel the running status.
        running = 0;
        if (status == kSysexStatus || status == kEscapeStatus) {
            std::uint32_t size = 0;
            // The subtraction cannot wrap: read_vlq has succeeded by then, so at + length is at
            // most end.
            if (!read_vlq(bytes, at, end, size, length) || end - at - length < size) {
                error =
                    where + ": a system exclusive message" + at_byte(at) + " runs past its chunk";
                return false;
            }
            at += length + size;
            continue;
        }
        // Running status holds channel messages only, so this status was read from the file and at
        // is one past it; hence at - 1 in the message.
        if (status != kMetaStatus) {
            error = where + ": status byte " + std::to_string(status) + at_byte(at - 1) +
                    " has no place in a MIDI file";
            return false;
        }
        if (at >= end || bytes[at] >= 0x80) {
            error = where + ": a meta event" + at_byte(at) + " has no type";
            return false;
        }
        const std::uint8_t type = bytes[at++];
        std::uint32_t size = 0;
        if (!read_vlq(bytes, at, end, size, length) || end - at - length < size) {
            error = where + ": a meta event" + at_byte(at) + " runs past its chunk";
            return false;
        }
        at += length;
        // Whatever follows in the chunk is not looked at. The event's own delta is in carried
        // already and goes into the closing event written after the loop.
        if (type == kMetaEndOfTrack) {
            // The end of a track is not counted: the plain form adds one
            // where a track has none.
            --events;
            break;
        }
        if ((type == kMetaTempo && size != 3) || (type == kMetaTimeSignature && size != 4)) {
            error = where + ": a " + std::string(type == kMetaTempo ? "tempo" : "time signature") +
                    " event" + at_byte(at) + " holds " + std::to_string(size) + " bytes";
            return false;
        }
        // Up to 127 the size fits one byte of a variable-length quantity and can be written as it
        // is. A longer event is dropped and its time carried on.
        if (size <= kMaxPlainMetaBytes) {
            emit({kMetaStatus, type, static_cast<std::uint8_t>(size)}, at, size);
        }
        at += size;
    }
    append_vlq(out, carried);
    out.insert(out.end(), {kMetaStatus, kMetaEndOfTrack, 0});
    // The chunk length leaves out the 8 bytes of id and length. It is taken from the output, as
    // the plain track can be longer or shorter than the one read.
    const std::size_t track_bytes = out.size() - header_at - 8;
    std::vector<std::uint8_t> length_bytes;
    append_big_endian_32(length_bytes, static_cast<std::uint32_t>(track_bytes));
    std::copy(length_bytes.begin(), length_bytes.end(),
              out.begin() + static_cast<std::ptrdiff_t>(header_at + 4));
    return true;
}

}  // namespace

bool read_vlq(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t end,
              std::uint32_t& value, std::size_t& length) {
    // Each byte gives seven bits, highest first, and a set top bit says another follows: 0x81 0x48
    // is 1 x 128 + 72 = 200. The value is changed even when the result is false; length is not.
    value = 0;
    for (std::size_t i = 0; i < static_cast<std::size_t>(kMaxVlqBytes); ++i) {
        if (at + i >= end) return false;
        const std::uint8_t byte = bytes[at + i];
        value = (value << 7) | (byte & 0x7F);
        if ((byte & 0x80) == 0) {
            length = i + 1;
            return true;
        }
    }
    return false;
}

void append_vlq(std::vector<std::uint8_t>& out, std::uint32_t value) {
    // Splits off seven bits at a time from the low end and writes them in reverse, the top bit set
    // on all but the last: 200 gives 72 and 1, written as 0x81 0x48. The do loop makes 0 one byte,
    // 0x00. Five groups hold 35 bits, enough for any 32-bit value.
    std::uint8_t groups[kMaxVlqBytes + 1];
    int count = 0;
    do {
        groups[count++] = static_cast<std::uint8_t>(value & 0x7F);
        value >>= 7;
    } while (value != 0 && count <= kMaxVlqBytes);
    while (count > 0) {
        --count;
        out.push_back(static_cast<std::uint8_t>(groups[count] | (count > 0 ? 0x80 : 0)));
    }
}

// When a track or chunk fails after the header was accepted, out holds the part of the plain file
// written so far and must not be used.
bool check_midi_file(std::span<const std::uint8_t> bytes, CheckedMidi& out, std::string& error) {
    constexpr std::size_t kChunkHeaderBytes = 8;
    constexpr std::size_t kHeaderDataBytes = 6;
    if (bytes.size() > kMaxMidiFileBytes) {
        error = "is larger than " + std::to_string(kMaxMidiFileBytes / (1024 * 1024)) + " MiB";
        return false;
    }
    if (bytes.size() < kChunkHeaderBytes + kHeaderDataBytes || !chunk_id_is(bytes, 0, "MThd")) {
        error = "is not a MIDI file (no MThd header)";
        return false;
    }
    const std::uint32_t header_bytes = big_endian_32(bytes, 4);
    // A header longer than 6 bytes is allowed; the extra bytes are passed over when at is set
    // behind the chunk, and the plain header has 6 in any case.
    if (header_bytes < kHeaderDataBytes || header_bytes > bytes.size() - kChunkHeaderBytes) {
        error = "the header chunk claims " + std::to_string(header_bytes) + " bytes";
        return false;
    }
    const std::uint32_t format = big_endian_16(bytes, 8);
    const std::uint32_t announced = big_endian_16(bytes, 10);
    const std::uint32_t division = big_endian_16(bytes, 12);
    if (format > 1) {
        error = "is a MIDI file of format " + std::to_string(format) +
                "; only formats 0 and 1 are read";
        return false;
    }
    if (announced == 0 || (format == 0 && announced != 1)) {
        error = "the header of a format " + std::to_string(format) + " file announces " +
                std::to_string(announced) + " tracks";
        return false;
    }
    // The top bit marks SMPTE time; without it the value is ticks a quarter note, so 480 (0x01E0)
    // passes.
    if ((division & 0x8000) != 0 || division == 0) {
        error = (division & 0x8000) != 0 ? "counts time in SMPTE frames, not in beats"
                                         : "has a time division of 0 ticks a quarter note";
        return false;
    }
    out = CheckedMidi{};
    out.format = static_cast<int>(format);
    out.ticks_per_quarter = static_cast<int>(division);
    out.plain.insert(out.plain.end(), {'M', 'T', 'h', 'd', 0, 0, 0, 6});
    append_big_endian_16(out.plain, format);
    // The announced count can be written before any track is seen because the loop below succeeds
    // only with exactly that many.
    append_big_endian_16(out.plain, announced);
    append_big_endian_16(out.plain, division);

    std::size_t events = 0;
    std::size_t at = kChunkHeaderBytes + header_bytes;
    // at never passes the end of the file, so bytes.size() - at cannot wrap, and each round moves
    // it on by at least 8 bytes, so the loop ends. Chunks after the last announced track are not
    // read.
    while (static_cast<std::uint32_t>(out.tracks) < announced) {
        if (bytes.size() - at < kChunkHeaderBytes) {
            error = "the header announces " + std::to_string(announced) +
                    " tracks, the file holds " + std::to_string(out.tracks);
            return false;
        }
        const std::uint32_t chunk_bytes = big_endian_32(bytes, at + 4);
        if (chunk_bytes > bytes.size() - at - kChunkHeaderBytes) {
            error = "a chunk" + at_byte(at) + " claims " + std::to_string(chunk_bytes) +
                    " bytes, " + std::to_string(bytes.size() - at - kChunkHeaderBytes) + " follow";
            return false;
        }
        const std::size_t begin = at + kChunkHeaderBytes;
        if (chunk_id_is(bytes, at, "MTrk")) {
            ++out.tracks;
            if (!check_track(bytes, begin, begin + chunk_bytes, out.tracks, events, out.plain,
                             error)) {
                return false;
            }
        }
        // Chunks of other kinds are skipped, as the file format asks.
        at = begin + chunk_bytes;
    }
    return true;
}

}  // namespace zrk::music
