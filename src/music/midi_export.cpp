/*
 * Writes a score as a MIDI file in memory. A first walk over the bars lays out time signatures,
 * keys and tempo marks on a tempo track and finds the tick where the score ends; a second walk
 * gathers the notes of the two score tracks, which need that end to be cut at it. The events are
 * then sorted, given to the MIDI library and read back as bytes. Whatever cannot be carried over
 * becomes a warning, while a library or file failure becomes an error with no bytes. The two text
 * forms for keys and tempo marks have their readers here too, so both directions stay in step.
 */
#include "music/midi_export.h"

#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>

#include "host/host_files.h"
#include "music/midi_library.h"
#include "music/musical_reading.h"
#include "music/score_timeline.h"

namespace zrk::music {
namespace {

constexpr int kTempoCellsPerBar = kStepsPerBar;
constexpr std::uint8_t kMetaText = 0x01;
constexpr std::uint8_t kMetaTrackName = 0x03;
// Meta events are written with a length of one byte.
constexpr std::size_t kMaxMetaBytes = 127;
// MIDI note 16 sounds at 20.6 Hz; the ones below it are under hearing.
constexpr int kLowestHeardMidiNote = 16;

// A note of a voice on its way into the file, with where the score has it.

// One event of a track before it goes to the library; events of one tick go
// in the order of `rank` (a note ends before the next one of its pitch
// starts; a bar's time signature, key and tempo come in that order).
struct TrackEvent {
    long tick = 0;
    // Negative ranks belong to the names and program changes, which must come ahead of the other
    // events at tick 0.
    int rank = 0;
    std::vector<std::uint8_t> bytes;
};

std::string place(int bar, int step) {
    return "bar " + std::to_string(bar) + ", step " + std::to_string(step);
}

// The data must not exceed 127 bytes: MIDI lengths use the high bit of a byte to say that another
// length byte follows, so a larger size would be misread.
std::vector<std::uint8_t> meta(std::uint8_t type, std::vector<std::uint8_t> data) {
    std::vector<std::uint8_t> bytes(3 + data.size());
    bytes[0] = 0xFF;
    bytes[1] = type;
    bytes[2] = static_cast<std::uint8_t>(data.size());
    std::copy(data.begin(), data.end(), bytes.begin() + 3);
    return bytes;
}

std::vector<std::uint8_t> tempo_event(long us) {
    // Three bytes, highest first: 500000 microseconds a quarter is 0x07A120 and goes out as 07 A1
    // 20. The value must fit in 24 bits, as higher bits are dropped.
    return meta(0x51, {static_cast<std::uint8_t>(us >> 16), static_cast<std::uint8_t>(us >> 8),
                       static_cast<std::uint8_t>(us)});
}

// NUME/4, with the usual 24 MIDI clocks a click and 8 32nd notes a quarter.
std::vector<std::uint8_t> time_signature_event(int beats) {
    // The denominator is stored as a power of two, so the 2 stands for 4.
    return meta(0x58, {static_cast<std::uint8_t>(beats), 2, 24, 8});
}

std::vector<std::uint8_t> bytes_of(const std::string& text) {
    // Cut to what a one-byte length can state, since titles may be of any length.
    return {text.begin(),
            text.begin() + static_cast<std::ptrdiff_t>(std::min(text.size(), kMaxMetaBytes))};
}

std::vector<std::uint8_t> text_event(const std::string& text) {
    // Not cut here, because the key and tempo texts passed in are a short word and a number.
    return meta(kMetaText, std::vector<std::uint8_t>(text.begin(), text.end()));
}

// The library writes to a named file only, and its file is read back from
// there.
bool save_as(smf_t* smf, const std::string& path, std::vector<std::uint8_t>& bytes,
             std::string& error) {
    SmfMessages messages;
    if (smf_save(smf, path.c_str()) != 0) {
        error =
            "the MIDI library could not write the file: " + messages.first_or("no reason given");
        return false;
    }
    return host::read_file(path, bytes, error);
}

// The file goes to an anonymous file in memory, named by its /proc entry, so
// that nothing reaches a disk or is left behind; where that cannot work, to a
// private temporary folder.
bool save_to_bytes(smf_t* smf, std::vector<std::uint8_t>& bytes, std::string& error) {
    if (const int fd = ::memfd_create("zrkfile-midi", MFD_CLOEXEC); fd >= 0) {
        // The descriptor must stay open until the file has been written and read back, because the
        // /proc entry names it only while it is open.
        const bool saved = save_as(smf, "/proc/self/fd/" + std::to_string(fd), bytes, error);
        ::close(fd);
        if (saved) return true;
    }
    std::string folder = "/tmp";
    if (const char* tmp = ::getenv("TMPDIR"); tmp != nullptr && *tmp != '\0') folder = tmp;
    std::string pattern = folder + "/zrkfile-midi-XXXXXX";
    // mkdtemp replaces the X characters in place, so from here on `pattern` holds the folder's
    // real name.
    if (::mkdtemp(pattern.data()) == nullptr) {
        error = "cannot make a temporary folder: " + host::errno_text(errno);
        return false;
    }
    const std::string path = pattern + "/score.mid";
    // The result is kept aside so that the file and folder are removed whether or not the save
    // worked.
    const bool saved = save_as(smf, path, bytes, error);
    ::unlink(path.c_str());
    ::rmdir(pattern.c_str());
    return saved;
}

// The number of a text "PREFIXn" within [lowest, highest], written as
// std::to_string writes it.
std::optional<int> number_after(std::string_view text, std::string_view prefix, int lowest,
                                int highest) {
    if (text.substr(0, prefix.size()) != prefix) return std::nullopt;
    const std::string_view digits = text.substr(prefix.size());
    int number = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    // The number must take up the whole rest of the text: "TEMPO 120x" and a bare "TEMPO " both
    // give nothing, as does a number too large for an int.
    if (ec != std::errc{} || end != digits.data() + digits.size() || digits.empty())
        return std::nullopt;
    if (number < lowest || number > highest) return std::nullopt;
    return number;
}

}  // namespace

std::string key_text(int key) {
    return "KY " + std::to_string(key);
}

std::optional<int> key_of_text(std::string_view text) {
    return number_after(text, "KY ", INT16_MIN, INT16_MAX);
}

std::string tempo_text(int mark) {
    return "TEMPO " + std::to_string(mark);
}

std::optional<int> tempo_mark_of_text(std::string_view text) {
    // Starts at 1, so "TEMPO 0" and negative numbers are not read as marks.
    return number_after(text, "TEMPO ", 1, INT16_MAX);
}

MidiExport export_midi(const Score& score, int transpose_semitones) {
    MidiExportOptions options;
    options.transpose_semitones = transpose_semitones;
    return export_midi(score, options);
}

// Both walks over the bars add up bar_tick from the same played lengths. They must go on agreeing,
// or notes would drift away from the time signatures and tempos.
MidiExport export_midi(const Score& score, const MidiExportOptions& options) {
    MidiExport result;
    std::vector<TrackEvent> tracks[3];  // the tempo track, then score tracks 0 and 1
    long bar_tick = 0;
    // The last time signature and key written.
    int written_beats = 0;
    int written_key = 0;
    bool key_written = false;
    for (int bar = 1; bar <= score.LAST; ++bar) {
        // A bar plays as the player plays it: cut to 5 beats, or no time
        // at all.
        const int beats = played_beats(score.NUME(bar));
        if (beats != score.NUME(bar) || beats == 0) {
            result.warnings.push_back(played_beats_text(bar, score.NUME(bar)) +
                                      (beats == 0 ? " and is left out" : ""));
        }
        // Nothing of a bar without playing time reaches the tempo track, its key and tempo marks
        // included, and bar_tick stays put, so the next bar begins at the same tick.
        if (beats == 0) continue;
        const int steps = steps_of_bar(beats);
        // 0 can stand for "none written yet" because bars of 0 beats never get this far.
        if (beats != written_beats) {
            tracks[0].push_back({bar_tick, 0, time_signature_event(beats)});
            written_beats = beats;
        }
        // The key needs a flag of its own, since 0 may be a real key value and the first one must
        // be written whatever it is.
        if (!key_written || score.KY(bar) != written_key) {
            tracks[0].push_back({bar_tick, 1, text_event(key_text(score.KY(bar)))});
            written_key = score.KY(bar);
            key_written = true;
        }
        // Goes through the cells of a full-length bar even when this one is shorter, so that marks
        // after its end are reported instead of vanishing silently.
        for (int step = 1; step <= kTempoCellsPerBar; ++step) {
            // Cells are numbered from 1 through the whole score: step 1 of bar 2 is cell
            // kTempoCellsPerBar + 1.
            const int mark = score.TEMPO((bar - 1) * kTempoCellsPerBar + step);
            if (!is_tempo_mark(mark)) continue;
            if (step > steps) {
                result.warnings.push_back(place(bar, step) + ": tempo mark " +
                                          std::to_string(mark) +
                                          " after the end of the bar left out");
                continue;
            }
            const MidiTempoOfMark tempo = midi_tempo_of_mark(mark);
            // Steps count from 1, so step 1 falls exactly on the bar's first tick.
            const long tick = bar_tick + (step - 1) * kTicksPerStep;
            if (!tempo.exact) {
                // The mark itself goes beside the tempo event, for this
                // program's import; other programs play the nearest tempo.
                result.warnings.push_back(
                    place(bar, step) + ": tempo mark " + std::to_string(mark) +
                    " has no exact MIDI tempo; other programs play " +
                    std::to_string(tempo_bpm_of_midi(tempo.microseconds)) +
                    " beats a minute (the mark is kept in a text event beside it)");
                // Rank 2 puts the text just ahead of its tempo event, which has rank 3 at the same
                // tick.
                tracks[0].push_back({tick, 2, text_event(tempo_text(mark))});
            }
            tracks[0].push_back({tick, 3, tempo_event(tempo.microseconds)});
        }
        bar_tick += steps * kTicksPerStep;
    }
    // The length of the bars that are played; it limits the notes below and ends the three tracks
    // together.
    const long end_tick = bar_tick;

    // Names and sounds at the start of each track.
    if (!options.title.empty())
        tracks[0].push_back({0, -1, meta(kMetaTrackName, bytes_of(options.title))});
    for (int track = 0; track < 2; ++track) {
        // Channels are numbered from 1 in the table but from 0 in the low four bits of a status
        // byte.
        const auto channel = static_cast<std::uint8_t>(kChannelOfTrack[track] - 1);
        tracks[track + 1].push_back(
            {0, -2, meta(kMetaTrackName, bytes_of("Track " + std::to_string(track + 1)))});
        if (options.program) {
            // Programs also count from 1 in the options and from 0 in the file, so program 1 is
            // sent as 0.
            tracks[track + 1].push_back({0,
                                         -1,
                                         {static_cast<std::uint8_t>(0xC0 | channel),
                                          static_cast<std::uint8_t>(*options.program - 1)}});
        }
    }

    bar_tick = 0;
    std::vector<SoundingNote> notes_of_track[2];
    for (int bar = 1; bar <= score.LAST; ++bar) {
        const int steps = steps_of_bar(played_beats(score.NUME(bar)));
        for (int track = 0; track < 2; ++track) {
            const NoteArray& notes = track == 0 ? score.A : score.B;
            for (int entry = 1; entry <= kNoteEntries; ++entry) {
                const int start = notes(bar, entry, 0);
                // A start of 0 ends the bar's list, so entries after it are not looked at.
                if (start == 0) break;
                const int length = notes(bar, entry, 1);
                const int pitch = notes(bar, entry, 2);
                const int midi_note = midi_note_of_pitch(pitch, options.transpose_semitones);
                const std::string where = place(bar, start) + ", track " + std::to_string(track) +
                                          ": note " + std::to_string(pitch);
                // The tests run in the order start, length, MIDI range, and the first that fails
                // drops the note, so a dropped note gets one warning.
                if (start < 1 || start > steps) {
                    result.warnings.push_back(where + " outside its bar left out");
                    continue;
                }
                if (length < 1) {
                    result.warnings.push_back(where + " of length " + std::to_string(length) +
                                              " left out");
                    continue;
                }
                if (midi_note < 0 || midi_note > 127) {
                    result.warnings.push_back(where + " is MIDI note " + std::to_string(midi_note) +
                                              ", outside 0 to 127, and left out");
                    continue;
                }
                // Only a warning: the note is still written, unlike those rejected above.
                if (midi_note < kLowestHeardMidiNote) {
                    result.warnings.push_back(where + " is " + note_name(midi_note) + " (MIDI " +
                                              std::to_string(midi_note) +
                                              "), below what can be heard");
                }
                const long on_tick = bar_tick + (start - 1) * kTicksPerStep;
                // A note may run on past its own bar into later ones; only the end of the score
                // cuts it. The check against end_tick is why the first walk must be finished by
                // now.
                long off_tick = on_tick + static_cast<long>(length) * kTicksPerStep;
                if (off_tick > end_tick) {
                    off_tick = end_tick;
                    result.warnings.push_back(where + " cut at the end of the last bar");
                }
                // Both numbers are kept: the MIDI note for the file, and the bar, step and score
                // pitch that say where it came from.
                notes_of_track[track].push_back({on_tick, off_tick, midi_note, bar, start, pitch});
            }
        }
        bar_tick += steps * kTicksPerStep;
    }
    for (int track = 0; track < 2; ++track) {
        // A MIDI note-off names only channel and key, so two overlapping notes of one pitch could
        // not be ended separately. This has to wait for the whole track, as a note can overlap one
        // from a later bar.
        end_same_pitch_overlaps(notes_of_track[track], track, result.warnings);
        const auto channel = static_cast<std::uint8_t>(kChannelOfTrack[track] - 1);
        for (const SoundingNote& note : notes_of_track[track]) {
            if (note.off_tick <= note.on_tick) continue;  // left out, said above
            const auto key = static_cast<std::uint8_t>(note.key);
            tracks[track + 1].push_back(
                {note.on_tick,
                 1,
                 {static_cast<std::uint8_t>(0x90 | channel), key, kNoteOnVelocity}});
            // Rank 0 places the end before a start at the same tick; the other way round, a
            // repeated pitch would be silenced as soon as it began.
            tracks[track + 1].push_back(
                {note.off_tick,
                 0,
                 {static_cast<std::uint8_t>(0x80 | channel), key, kNoteOffVelocity}});
        }
    }

    SmfMessages messages;
    const SmfFile smf(smf_new());
    // Format 1 holds tracks that play together, with the tempo map in the first, which is why
    // tracks[0] is the tempo track.
    if (!smf || smf_set_format(smf.get(), 1) != 0 ||
        smf_set_ppqn(smf.get(), kTicksPerQuarter) != 0) {
        result.error = "the MIDI library failed: " + messages.first_or("no reason given");
        return result;
    }
    for (auto& events : tracks) {
        // Events were not gathered in time order: the title is added after the bars, and a note's
        // end directly after its start. A stable sort keeps events of equal tick and rank, such as
        // the notes of a chord, in the order they were added.
        std::stable_sort(events.begin(), events.end(),
                         [](const TrackEvent& a, const TrackEvent& b) {
                             return a.tick != b.tick ? a.tick < b.tick : a.rank < b.rank;
                         });
        smf_track_t* track = smf_track_new();
        // The track joins the file before it gets events, since the library works out event times
        // through the file it belongs to.
        smf_add_track(smf.get(), track);
        for (TrackEvent& event : events) {
            smf_event_t* smf_event = smf_event_new_from_pointer(
                event.bytes.data(), static_cast<int>(event.bytes.size()));
            if (smf_event == nullptr) {
                result.error = "the MIDI library failed: " + messages.first_or("no reason given");
                return result;
            }
            smf_track_add_event_pulses(track, smf_event, static_cast<int>(event.tick));
        }
        // The end is set explicitly, so that rests after the last note still count towards the
        // length.
        if (smf_track_add_eot_pulses(track, static_cast<int>(end_tick)) != 0) {
            result.error = "the MIDI library failed: " + messages.first_or("no reason given");
            return result;
        }
    }
    // A failed save leaves no partial bytes behind; the warnings gathered so far stay in the
    // result.
    if (!save_to_bytes(smf.get(), result.bytes, result.error)) result.bytes.clear();
    return result;
}

}  // namespace zrk::music
