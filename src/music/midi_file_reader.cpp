/*
 * Turns the bytes of a Standard MIDI File into lists of notes, tempos, time signatures, short
 * texts and track names, or refuses the file with a message. read_midi_file checks the header,
 * then walks the chunks and hands each MTrk chunk to one TrackReader, which appends straight to
 * the caller's MidiFile. The reader pairs note-ons with note-offs through a table of key slots,
 * which must be emptied at the end of a track before the next one is read. The event count runs on
 * over all tracks, so its bound holds for the whole file. Once the tracks are read, the lists are
 * sorted by tick, because they were filled track after track.
 */
#include "music/midi_file_reader.h"

#include <algorithm>
#include <string_view>

namespace zrk::music {
namespace {

// MIDI files store their numbers big-endian.
std::uint32_t big_endian_16(std::span<const std::uint8_t> bytes, std::size_t at) {
    // No bounds check here: the caller must know that both bytes exist. Bytes 01 E0 give 1 * 256 +
    // 224 = 480.
    return (std::uint32_t{bytes[at]} << 8) | bytes[at + 1];
}
std::uint32_t big_endian_32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return (big_endian_16(bytes, at) << 16) | big_endian_16(bytes, at + 2);
}

// Reads four bytes unchecked, so the caller makes sure they are there. The cast makes both sides
// unsigned, as plain char may be signed.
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
constexpr std::uint8_t kMetaText = 0x01;
constexpr std::uint8_t kMetaTrackName = 0x03;
constexpr std::uint8_t kMetaEndOfTrack = 0x2F;
constexpr std::uint8_t kMetaTempo = 0x51;
constexpr std::uint8_t kMetaTimeSignature = 0x58;
constexpr int kKeys = 128;

// Data bytes after a channel status: one for program change and channel
// pressure, two for the others.
std::size_t channel_data_bytes(std::uint8_t status) {
    // The low four bits are the channel and do not affect the size: C5 gives kind C0 and one data
    // byte. Only meant for statuses 80 to EF.
    const std::uint8_t kind = status & 0xF0;
    return kind == 0xC0 || kind == 0xD0 ? 1 : 2;
}

// The note sounding on one channel and key of the track being read.
struct KeySlot {
    bool sounding = false;
    // Set when the note sounding began by ending an older one at its own
    // start: a note-off at that tick still belongs to the older one.
    bool ended_one_at_start = false;
    // Means something only while sounding is true.
    std::int64_t on_tick = 0;
};

// Reads one track at a time; its key slots are reset between tracks by the
// list of the ones used, so that many tracks cost no more than their events.
class TrackReader {
public:
    TrackReader(std::span<const std::uint8_t> bytes, MidiFile& file, std::size_t& events)
        : bytes_(bytes), file_(file), events_(events), slots_(kMidiChannels * kKeys) {}

    // Walks one MTrk chunk's events in [begin, end). With `cut_short` the
    // chunk was cut by the end of the file: an event running past its end
    // ends the reading of the track there instead of refusing the file.
    bool read(std::size_t begin, std::size_t end, bool cut_short, std::string& error) {
        // Tracks are numbered from 1 in messages and notes, so the number is taken before the new
        // entry is added.
        track_ = static_cast<int>(file_.tracks.size()) + 1;
        file_.tracks.emplace_back();
        const std::string where = "track " + std::to_string(track_);
        ticks_ = 0;
        std::uint8_t running = 0;
        bool running_after_meta = false;
        std::size_t at = begin;
        // What goes through here ends a cut track quietly and keeps the notes read so far. Errors
        // set directly below, such as a broken bound or a wrong event size, refuse the file even
        // when the track was cut.
        const auto fail = [&](const std::string& why) {
            if (cut_short) {
                finish();
                return true;
            }
            error = where + ": " + why;
            return false;
        };
        while (at < end) {
            ++file_.work;
            std::uint32_t delta = 0;
            std::size_t length = 0;
            if (!read_vlq(bytes_, at, end, delta, length)) {
                return fail("an event time" + at_byte(at) +
                            " runs past its chunk or takes more than 4 bytes");
            }
            at += length;
            // Time advances before the event is looked at, so skipped events still move the ones
            // after them. The sum cannot overflow: ticks_ is at most 2^28 here, and four bytes of
            // seven bits add less than 2^28.
            ticks_ += delta;
            if (ticks_ > kMaxMidiTrackTicks) {
                error = where + " lasts more than " + std::to_string(kMaxMidiTrackTicks) + " ticks";
                return false;
            }
            if (++events_ > kMaxMidiEvents) {
                error = "the file holds more than " + std::to_string(kMaxMidiEvents) + " events";
                return false;
            }
            if (at >= end) return fail("the chunk ends" + at_byte(at) + " after an event time");
            // A byte below 80 is already the first data byte of a message that reuses the last
            // channel status, so the position stays on it. After 90 3C 64, a time followed by 3C
            // 00 is read as 90 3C 00, which ends key 60.
            std::uint8_t status = bytes_[at];
            if (status < 0x80) {
                // Zero can mark "no channel message yet in this track" because a channel status is
                // at least 80.
                if (running == 0) return fail("data byte" + at_byte(at) + " without a status byte");
                if (running_after_meta && !running_after_meta_said_) {
                    // The file format ends running status at a meta event
                    // or system exclusive message; sequencers and readers
                    // carry it on.
                    file_.notices.push_back(
                        where +
                        ": running status continues after a meta event or system "
                        "exclusive message" +
                        at_byte(at) + "; read as the channel message before it");
                    running_after_meta_said_ = true;
                }
                status = running;
            } else {
                ++at;
            }
            if (status < 0xF0) {
                const std::size_t data = channel_data_bytes(status);
                // Compared as bytes left, which cannot wrap, since the position never passes the
                // end of the chunk.
                if (end - at < data)
                    return fail("a channel message" + at_byte(at) + " runs past its chunk");
                for (std::size_t i = 0; i < data; ++i) {
                    if (bytes_[at + i] >= 0x80) {
                        return fail("a channel message" + at_byte(at + i) +
                                    " has a data byte above 127");
                    }
                }
                // One-byte messages pass a velocity of 0, which has no effect, as channel_message
                // drops their kinds.
                channel_message(status, bytes_[at], data == 2 ? bytes_[at + 1] : 0);
                at += data;
                running = status;
                running_after_meta = false;
                continue;
            }
            // The running status itself is kept; this only remembers that its next use deserves
            // the notice.
            running_after_meta = running != 0;
            if (status == kSysexStatus || status == kEscapeStatus) {
                std::uint32_t size = 0;
                // The order matters: only after read_vlq succeeds is length set and known to fit,
                // so the subtraction cannot wrap.
                if (!read_vlq(bytes_, at, end, size, length) || end - at - length < size) {
                    return fail("a system exclusive message" + at_byte(at) +
                                " runs past its chunk");
                }
                at += length + size;
                continue;
            }
            // What is left here are the statuses F1 to F6 and F8 to FE. The position has already
            // moved past the status byte, hence the offset less one in the message.
            if (status != kMetaStatus) {
                error = where + ": status byte " + std::to_string(status) + at_byte(at - 1) +
                        " has no place in a MIDI file";
                return false;
            }
            if (at >= end || bytes_[at] >= 0x80)
                return fail("a meta event" + at_byte(at) + " has no type");
            const std::uint8_t type = bytes_[at++];
            std::uint32_t size = 0;
            if (!read_vlq(bytes_, at, end, size, length) || end - at - length < size) {
                return fail("a meta event" + at_byte(at) + " runs past its chunk");
            }
            at += length;
            // Bytes after this event in the same chunk are not read; read_midi_file finds the next
            // chunk by the chunk length. A track without this event ends where its chunk does.
            if (type == kMetaEndOfTrack) {
                // The end of a track is not counted as an event.
                --events_;
                break;
            }
            // meta_event indexes the bytes of these two types without looking at the size, so this
            // check has to come first.
            if ((type == kMetaTempo && size != 3) || (type == kMetaTimeSignature && size != 4)) {
                error = where + ": a " +
                        std::string(type == kMetaTempo ? "tempo" : "time signature") + " event" +
                        at_byte(at) + " holds " + std::to_string(size) + " bytes";
                return false;
            }
            meta_event(type, bytes_.subspan(at, size));
            at += size;
        }
        finish();
        return true;
    }

private:
    // Only note-on and note-off matter here. A note-on with velocity 0 counts as a note-off, as
    // the MIDI standard has it.
    void channel_message(std::uint8_t status, std::uint8_t key, std::uint8_t velocity) {
        const int kind = status & 0xF0;
        if (kind != 0x80 && kind != 0x90) return;
        const int channel = status & 0x0F;
        // One slot for each pair of channel and key: status 91 with key 60 gives 1 * 128 + 60 =
        // 188.
        const std::size_t index = static_cast<std::size_t>(channel * kKeys + key);
        KeySlot& slot = slots_[index];
        if (kind == 0x90 && velocity > 0) {
            // A key struck again while sounding ends its first note at this tick. The flag is set
            // after end_note, which clears it. With note-ons at ticks 0 and 96 and note-offs at 96
            // and 192, the notes become 0 to 96 and 96 to 192; without the flag the second would
            // end at 96 with no length.
            if (slot.sounding) {
                end_note(channel, key, slot);
                slot.ended_one_at_start = true;
            } else {
                slot.ended_one_at_start = false;
                // Each index enters the list once a track, however often its key is played. A slot
                // already sounding is on the list, so the branch above need not add it.
                if (!slot_used_[index]) {
                    slot_used_[index] = true;
                    used_.push_back(static_cast<std::uint16_t>(index));
                }
            }
            slot.sounding = true;
            slot.on_tick = ticks_;
            return;
        }
        // A note-off for a silent key is ignored.
        if (!slot.sounding) return;
        // The flag absorbs a single note-off. A second one at the same tick does end the newer
        // note.
        if (slot.ended_one_at_start && slot.on_tick == ticks_) {
            slot.ended_one_at_start = false;
            return;
        }
        end_note(channel, key, slot);
    }

    // Notes are stored when they end, so the list is not in order of their starts until
    // read_midi_file sorts it. The stored channel counts from 1, the per-channel tally from 0.
    void end_note(int channel, int key, KeySlot& slot) {
        file_.notes.push_back({track_, channel + 1, key, slot.on_tick, ticks_});
        ++file_.tracks.back().notes_on_channel[static_cast<std::size_t>(channel)];
        slot.sounding = false;
        slot.ended_one_at_start = false;
    }

    void meta_event(std::uint8_t type, std::span<const std::uint8_t> data) {
        // Copies the text, cut to kMaxKeptTextBytes, so the result does not depend on the file's
        // bytes staying alive.
        const auto kept_text = [&] {
            const std::size_t size = std::min(data.size(), kMaxKeptTextBytes);
            return std::string(reinterpret_cast<const char*>(data.data()), size);
        };
        if (type == kMetaTempo) {
            // Three big-endian bytes giving microseconds a quarter note: 07 A1 20 is 500000, or
            // 120 beats a minute.
            file_.tempos.push_back(
                {ticks_, track_,
                 (std::uint32_t{data[0]} << 16) | (std::uint32_t{data[1]} << 8) | data[2]});
        } else if (type == kMetaTimeSignature) {
            // The second byte is kept as the file has it, a power of two: 6 and 3 mean 6/8. The
            // last two bytes are dropped.
            file_.signatures.push_back({ticks_, data[0], data[1]});
        } else if (type == kMetaText && data.size() <= kMaxKeptTextEventBytes) {
            // Only short texts are kept: those that carry a key or a tempo
            // mark, which a long text never does.
            file_.texts.push_back({ticks_, track_, kept_text()});
        } else if (type == kMetaTrackName && !named_) {
            // The first name of a track wins, even an empty one; later ones are ignored.
            file_.tracks.back().name = kept_text();
            named_ = true;
        }
    }

    // A note never ended lasts to the end of its track; the slots used are
    // cleared for the next track.
    void finish() {
        // Runs when a track ends well or was cut, but not after an error, when the reader is not
        // used again.
        for (const std::uint16_t index : used_) {
            ++file_.work;
            KeySlot& slot = slots_[index];
            // Splits the index back into channel and key: 188 gives channel 1 and key 60. The note
            // must be stored before the slot is cleared, as its start is kept there.
            if (slot.sounding) end_note(index / kKeys, index % kKeys, slot);
            slot = KeySlot{};
            slot_used_[index] = false;
        }
        used_.clear();
        named_ = false;
        // The latest end of all tracks, so silence after the last note counts.
        file_.end_tick = std::max(file_.end_tick, ticks_);
    }

    // The bytes, the MidiFile and the event counter belong to the caller and must outlive the
    // reader.
    std::span<const std::uint8_t> bytes_;
    MidiFile& file_;
    std::size_t& events_;
    std::vector<KeySlot> slots_;
    std::array<bool, kMidiChannels * kKeys> slot_used_{};
    std::vector<std::uint16_t> used_;
    int track_ = 0;
    std::int64_t ticks_ = 0;
    bool named_ = false;
    // Said once a file, however many tracks do it.
    bool running_after_meta_said_ = false;
};

}  // namespace

// Each byte adds seven bits, highest first, and a clear top bit marks the last: 81 48 is 1 * 128 +
// 72 = 200. The end must not lie beyond the bytes, as it is the only bound checked. On failure
// value may hold a partial number and length is not set.
bool read_vlq(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t end,
              std::uint32_t& value, std::size_t& length) {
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
    // Groups are collected lowest first and written in reverse, with the top bit on all but the
    // last: 200 gives 48 and 01, written as 81 48. Five groups hold any 32-bit value, but read_vlq
    // takes back only those below 2^28, which need at most four. The do loop makes 0 one byte.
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

bool read_midi_file(std::span<const std::uint8_t> bytes, MidiFile& out, std::string& error) {
    constexpr std::size_t kChunkHeaderBytes = 8;
    constexpr std::size_t kHeaderDataBytes = 6;
    if (bytes.size() > kMaxMidiFileBytes) {
        error = "is larger than " + std::to_string(kMaxMidiFileBytes / (1024 * 1024)) + " MiB";
        return false;
    }
    // The size is tested first, so that the identifier and the fixed header fields below can be
    // read without further checks.
    if (bytes.size() < kChunkHeaderBytes + kHeaderDataBytes || !chunk_id_is(bytes, 0, "MThd")) {
        error = "is not a MIDI file (no MThd header)";
        return false;
    }
    const std::uint32_t header_bytes = big_endian_32(bytes, 4);
    // A header longer than six bytes is accepted; its extra bytes are skipped when the first chunk
    // is located.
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
    // The top bit of the division marks SMPTE time, which has no quarter notes to count in.
    if ((division & 0x8000) != 0 || division == 0) {
        error = (division & 0x8000) != 0 ? "counts time in SMPTE frames, not in beats"
                                         : "has a time division of 0 ticks a quarter note";
        return false;
    }
    // Up to here a refusal leaves the caller's MidiFile as it was; a later one can leave it partly
    // filled.
    out = MidiFile{};
    out.format = static_cast<int>(format);
    out.ticks_per_quarter = static_cast<int>(division);

    std::size_t events = 0;
    TrackReader reader(bytes, out, events);
    std::size_t at = kChunkHeaderBytes + header_bytes;
    // Stops at the announced number of tracks, so anything after the last of them is not looked
    // at. Each turn moves on by at least a chunk header, so skipped chunks cannot keep it going
    // forever.
    while (out.tracks.size() < announced) {
        ++out.work;
        // The position never passes the end of the file, as the header length and each chunk
        // length are checked before it moves. That keeps this subtraction from wrapping.
        if (bytes.size() - at < kChunkHeaderBytes) {
            error = "the header announces " + std::to_string(announced) +
                    " tracks, the file holds " + std::to_string(out.tracks.size());
            return false;
        }
        const std::uint32_t chunk_bytes = big_endian_32(bytes, at + 4);
        const std::size_t begin = at + kChunkHeaderBytes;
        const std::size_t follow = bytes.size() - begin;
        const bool is_track = chunk_id_is(bytes, at, "MTrk");
        if (chunk_bytes > follow) {
            // A file cut short in its last track: the events there are read
            // up to the last whole one, as other readers do; anything else
            // claiming more than the file holds is refused.
            if (!is_track || follow == 0) {
                error = "a chunk" + at_byte(at) + " claims " + std::to_string(chunk_bytes) +
                        " bytes, " + std::to_string(follow) + " follow";
                return false;
            }
            // Taken before the read, which adds the track to the list.
            const std::size_t track = out.tracks.size() + 1;
            if (!reader.read(begin, bytes.size(), true, error)) return false;
            std::string notice = "the file ends " + std::to_string(follow) + " bytes into track " +
                                 std::to_string(track) + ", whose chunk claims " +
                                 std::to_string(chunk_bytes) + "; read up to its last whole event";
            if (track < announced) {
                notice += " (the header announces " + std::to_string(announced) + " tracks)";
            }
            out.notices.push_back(notice);
            // Nothing can follow a cut track, so fewer tracks than announced are accepted here,
            // with the notice saying so.
            break;
        }
        if (is_track) {
            if (!reader.read(begin, begin + chunk_bytes, false, error)) return false;
        }
        // Chunks of other kinds are skipped, as the file format asks.
        at = begin + chunk_bytes;
    }
    // Adds the entries about to be sorted to the count of work done.
    out.work += out.notes.size() + out.tempos.size() + out.signatures.size() + out.texts.size();
    // The sorts are stable, so entries at the same tick stay in file order: an earlier track comes
    // first, and of two tempos at one tick in a track the later one stays later.
    const auto by_tick = [](const auto& a, const auto& b) { return a.tick < b.tick; };
    std::stable_sort(out.tempos.begin(), out.tempos.end(), by_tick);
    std::stable_sort(out.signatures.begin(), out.signatures.end(), by_tick);
    std::stable_sort(out.texts.begin(), out.texts.end(), by_tick);
    // Notes have their own comparison because they carry on_tick instead of tick. Those starting
    // together in one track stay in the order they ended.
    std::stable_sort(out.notes.begin(), out.notes.end(),
                     [](const MidiNote& a, const MidiNote& b) { return a.on_tick < b.on_tick; });
    return true;
}

}  // namespace zrk::music
