/*
 * Turns the bytes of a MIDI file into a Score, or into a list of what does not fit one.
 * import_midi runs three steps: check_midi_file gives a plain copy, collect_music reads it through
 * the library into FileMusic, sorted by time, and Importer lays that on a grid of bars. Positions
 * are ticks up to there and steps from to_step on. Importer gathers issues in one list while it
 * places notes and tempos, and only at the end splits them into changes and problems; one problem
 * is enough to leave ok unset.
 */
#include "music/midi_import.h"

#include <algorithm>
#include <array>
#include <deque>
#include <map>
#include <optional>
#include <string_view>

#include "music/midi_export.h"
#include "music/midi_file_check.h"
#include "music/midi_library.h"
#include "music/musical_reading.h"

namespace zrk::music {
namespace {

constexpr int kMaxBeats = kStepsPerBar / kStepsPerBeat;  // 5
// Tempo marks are stored in the score as 16-bit signed numbers.
constexpr long kMaxTempoMark = INT16_MAX;
constexpr int kOctave = 12;
// Bars are laid out this far at most; beyond it only "more" is said.
constexpr int kMaxLaidOutBars = 100'000;

struct FileNote {
    int track = 0;    // counted from 1
    int channel = 0;  // counted from 1
    int key = 0;      // MIDI note
    long on_tick = 0;
    long off_tick = 0;
};

struct TimedValue {
    long tick = 0;
    int value = 0;  // tempo in microseconds a quarter, or a key
};

// The denominator is kept as the event stores it, as a power of two: 6/8 is numerator 6 and
// denominator_power 3.
struct TimeSignature {
    long tick = 0;
    int numerator = 0;
    int denominator_power = 0;
};

// What the file holds, as the import needs it.
struct FileMusic {
    int tracks = 0;
    int ticks_per_quarter = 0;
    std::vector<FileNote> notes;
    std::vector<TimedValue> tempos;
    std::vector<TimedValue> keys;
    std::vector<TimeSignature> signatures;
    // The latest event of any track, notes or not, so trailing silence gets its bars too.
    long end_tick = 0;
};

struct Bar {
    long start = 0;  // in steps from the start of the music
    int beats = 0;
    // The first step after the bar, which is also the start of the next one.
    long end() const { return start + steps_of_bar(beats); }
};

// One thing that does not fit: where, what, and, when --fit can mend it,
// what it then does.
struct Issue {
    int bar = 0;  // counted from 1
    int step = 0;
    std::string text;
    bool fixable = false;
    std::string fix;
};

// The part of a note that lies in one bar; a note across a bar line becomes several. The key stays
// the file's MIDI note even when the pitch was moved by octaves, so that messages name the note
// the file has.
struct Piece {
    int step = 0;  // in its bar, from 1
    int length = 0;
    int pitch = 0;
    int key = 0;
    // Orders by start first, which decides what stays when a bar is too full. The key takes no
    // part, so pieces differing only in it count as equal and a stable sort keeps their order.
    bool operator<(const Piece& other) const {
        return step != other.step
                   ? step < other.step
                   : (pitch != other.pitch ? pitch < other.pitch : length < other.length);
    }
};

std::string place(int bar, int step) {
    return "bar " + std::to_string(bar) + ", step " + std::to_string(step);
}

std::string note_text(int key) {
    return "note " + note_name(key) + " (MIDI " + std::to_string(key) + ")";
}

std::string list_of(const std::vector<int>& numbers) {
    std::string text;
    for (const int n : numbers) text += (text.empty() ? "" : ", ") + std::to_string(n);
    return text;
}

bool collect_music(const CheckedMidi& checked, FileMusic& music, std::string& error) {
    SmfMessages messages;
    const SmfFile smf(
        smf_load_from_memory(checked.plain.data(), static_cast<int>(checked.plain.size())));
    if (!smf) {
        error = "the MIDI library cannot read it: " + messages.first_or("no reason given");
        return false;
    }
    music.tracks = smf->number_of_tracks;
    music.ticks_per_quarter = smf->ppqn;
    // The library numbers tracks and events from 1.
    for (int t = 1; t <= music.tracks; ++t) {
        smf_track_t* track = smf_get_track_by_number(smf.get(), t);
        if (track == nullptr) continue;
        // Notes sounding, by channel and key, oldest first.
        std::map<std::pair<int, int>, std::deque<long>> sounding;
        long track_end = 0;
        for (int i = 1; i <= track->number_of_events; ++i) {
            const smf_event_t* event = smf_track_get_event_by_number(track, i);
            if (event == nullptr || event->midi_buffer_length < 1) continue;
            const std::uint8_t* bytes = event->midi_buffer;
            const int length = event->midi_buffer_length;
            // Counted from the start of the music, not from the event before, so ticks of
            // different tracks can be compared.
            const long tick = event->time_pulses;
            track_end = std::max(track_end, tick);
            // The data starts at the fourth byte because the plain file has only meta events whose
            // length takes one byte. The size is also held to what the buffer has.
            if (bytes[0] == 0xFF && length >= 3) {
                const std::uint8_t type = bytes[1];
                const std::uint8_t* data = bytes + 3;
                const int size = std::min<int>(bytes[2], length - 3);
                if (type == 0x51 && size == 3) {
                    // Three bytes, highest first: 07 A1 20 is 500,000 microseconds a quarter, or
                    // 120 beats a minute.
                    music.tempos.push_back({tick, (data[0] << 16) | (data[1] << 8) | data[2]});
                } else if (type == 0x58 && size == 4) {
                    music.signatures.push_back({tick, data[0], data[1]});
                } else if (type == 0x01) {
                    const std::string_view text(reinterpret_cast<const char*>(data),
                                                static_cast<std::size_t>(size));
                    // Text that key_of_text does not take for a key is passed over without a
                    // message.
                    if (const std::optional<int> key = key_of_text(text))
                        music.keys.push_back({tick, *key});
                }
                continue;
            }
            const int kind = bytes[0] & 0xF0;
            if ((kind != 0x80 && kind != 0x90) || length < 3) continue;
            const int channel = (bytes[0] & 0x0F) + 1;
            const int key = bytes[1];
            std::deque<long>& on = sounding[{channel, key}];
            // A note-on with velocity 0 is a note-off by the MIDI standard, so it goes to the
            // branch below.
            if (kind == 0x90 && bytes[2] > 0) {
                on.push_back(tick);
            } else if (!on.empty()) {
                // An end closes the oldest open note of its channel and key: starts at 0 and 10
                // with ends at 20 and 30 give 0 to 20 and 10 to 30. An end with nothing sounding
                // is ignored.
                music.notes.push_back({t, channel, key, on.front(), tick});
                on.pop_front();
            }
        }
        // A note never ended lasts to the end of its track.
        for (auto& [channel_key, on] : sounding) {
            for (const long tick : on)
                music.notes.push_back({t, channel_key.first, channel_key.second, tick, track_end});
        }
        music.end_tick = std::max(music.end_tick, track_end);
    }
    // The lists were filled track by track and the notes in order of their ends, while the
    // importer walks signatures and keys in time order. Stable sorts keep file order at equal
    // ticks, so where later values replace earlier ones, the last in the file wins.
    const auto by_tick = [](const auto& a, const auto& b) { return a.tick < b.tick; };
    std::stable_sort(music.tempos.begin(), music.tempos.end(), by_tick);
    std::stable_sort(music.keys.begin(), music.keys.end(), by_tick);
    std::stable_sort(music.signatures.begin(), music.signatures.end(), by_tick);
    std::stable_sort(music.notes.begin(), music.notes.end(),
                     [](const FileNote& a, const FileNote& b) { return a.on_tick < b.on_tick; });
    return true;
}

// Does one import: run is the entry point and calls the other steps in the order they depend on
// each other. Sources must be chosen before notes are placed, and bars laid out before anything
// asks bar_of. The lists only grow, so an object serves a single run.
class Importer {
public:
    Importer(const FileMusic& music, const MidiImportOptions& options)
        : music_(music), options_(options) {}

    long to_step(long tick) const {
        // The nearest step, a half rounded up.
        const auto q = static_cast<std::int64_t>(music_.ticks_per_quarter);
        return static_cast<long>((static_cast<std::int64_t>(tick) * 2 * kStepsPerBeat + q) /
                                 (2 * q));
    }

    // The bar holding a step, counted from 0, or -1 past the bars laid out.
    int bar_of(long step) const {
        // Finds the first bar that starts after the step and takes the one before it: with bars at
        // 0, 32 and 64, step 40 finds the third and returns 1. This needs bars_ in order of start.
        // The end is tested as well, since the last bar has no successor.
        const auto it = std::upper_bound(bars_.begin(), bars_.end(), step,
                                         [](long s, const Bar& bar) { return s < bar.start; });
        if (it == bars_.begin()) return -1;
        const int index = static_cast<int>(it - bars_.begin()) - 1;
        return step < bars_[static_cast<std::size_t>(index)].end() ? index : -1;
    }

    // Lays bars end to end from step 0 until end_step is covered, so the last one may reach beyond
    // it. With end_step 0 there are no bars.
    void lay_out_bars(long end_step) {
        std::vector<int> pattern = {
            4};  // bar lengths in beats until a time signature says otherwise
        // The first time signature not applied yet; it only moves forward, which relies on the
        // signatures being sorted by tick.
        std::size_t next = 0;
        long start = 0;
        std::size_t part = 0;
        while (start < end_step) {
            // The bound matters for long files with a coarse division: 2^28 ticks at 1 tick a
            // quarter would be 67 million bars of four beats.
            if (static_cast<int>(bars_.size()) >= kMaxLaidOutBars) {
                more_bars_ = true;
                break;
            }
            // Time signatures up to this bar line apply from it; one that
            // fell inside the bar before is moved here.
            while (next < music_.signatures.size() &&
                   to_step(music_.signatures[next].tick) <= start) {
                const TimeSignature& signature = music_.signatures[next++];
                const long at = to_step(signature.tick);
                const int bar = static_cast<int>(bars_.size()) + 1;
                // The bars so far cover every step below start, so bar_of finds one here. With
                // bars of 32 steps, a signature at step 40 is reported at bar 2, step 9, and takes
                // effect from bar 3.
                if (at < start) {
                    const int inside = bar_of(at);
                    const Bar& before = bars_[static_cast<std::size_t>(inside)];
                    issues_.push_back({inside + 1, static_cast<int>(at - before.start) + 1,
                                       place(inside + 1, static_cast<int>(at - before.start) + 1) +
                                           ": time signature " + signature_text(signature) +
                                           " inside a bar",
                                       true, "moved to the start of bar " + std::to_string(bar)});
                }
                // Of several signatures due at the same bar line the last one stays, though each
                // is examined and may add its own issue.
                pattern = bar_lengths(signature, bar);
                part = 0;
            }
            // A split bar repeats its parts in turn: a pattern of 4 and 3 gives bars of 4, 3, 4, 3
            // beats until the next signature.
            if (part >= pattern.size()) part = 0;
            bars_.push_back({start, pattern[part]});
            start = bars_.back().end();
            ++part;
        }
    }

    std::string signature_text(const TimeSignature& signature) const {
        // The power is a raw byte of the file and can be up to 255, so large ones are written as
        // 2^n instead of being shifted.
        const std::string denominator = signature.denominator_power < 31
                                            ? std::to_string(1L << signature.denominator_power)
                                            : "2^" + std::to_string(signature.denominator_power);
        return std::to_string(signature.numerator) + "/" + denominator;
    }

    // The bar lengths in beats that a time signature gives, and the problem
    // when they are not 1 to 5 whole beats.
    std::vector<int> bar_lengths(const TimeSignature& signature, int bar) {
        // 6/8 gives 24 / 8 = 3 beats; 7/8 gives 28 / 8, which leaves a remainder and is not whole.
        // The test of the power comes first, so the shift is never done with a large one.
        const int power = signature.denominator_power;
        const int numerator = signature.numerator;
        // Quarter beats are numerator x 4 / 2^power.
        const bool whole = power <= 6 && numerator > 0 && (numerator * 4) % (1 << power) == 0;
        const std::string text = place(bar, 1) + ": time signature " + signature_text(signature);
        // Not fixable, so it ends up among the problems even with fit set and no score is written.
        if (!whole) {
            issues_.push_back(
                {bar, 1, text + " is not a whole number of quarter-note beats", false, ""});
            // A stand-in grid lets the rest of the file be checked.
            return {4};
        }
        const int beats = numerator * 4 / (1 << power);
        if (beats <= kMaxBeats) return {beats};
        // The fewest bars that hold the beats, as even as possible, longer ones first. 7 beats:
        // count is (7 + 4) / 5 = 2, each gets 3 and the first one the beat left over, so 4 + 3.
        const int count = (beats + kMaxBeats - 1) / kMaxBeats;
        std::vector<int> parts;
        parts.reserve(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i)
            parts.push_back(beats / count + (i < beats % count ? 1 : 0));
        std::string split;
        for (const int p : parts) split += (split.empty() ? "" : " + ") + std::to_string(p);
        issues_.push_back({bar, 1,
                           text + " has " + std::to_string(beats) + " beats; a bar has 1 to 5",
                           true, "each of its bars split into bars of " + split + " beats"});
        return parts;
    }

    // Decides which file tracks or channels become the score's tracks. Tracks asked for come
    // first, then channels asked for; without either, the two lowest tracks with notes are taken,
    // or, when fewer than two tracks have notes, the two lowest channels. Only a track number the
    // file does not have makes it fail.
    bool choose_sources(std::string& error, std::vector<std::string>& notices) {
        std::vector<int> tracks_with_notes;
        std::vector<int> channels_with_notes;
        for (const FileNote& note : music_.notes) {
            if (std::find(tracks_with_notes.begin(), tracks_with_notes.end(), note.track) ==
                tracks_with_notes.end()) {
                tracks_with_notes.push_back(note.track);
            }
            if (std::find(channels_with_notes.begin(), channels_with_notes.end(), note.channel) ==
                channels_with_notes.end()) {
                channels_with_notes.push_back(note.channel);
            }
        }
        std::sort(tracks_with_notes.begin(), tracks_with_notes.end());
        std::sort(channels_with_notes.begin(), channels_with_notes.end());
        if (!options_.tracks.empty()) {
            by_track_ = true;
            // The order asked for is kept, and the position in the list becomes the score track.
            sources_ = options_.tracks;
            for (const int t : sources_) {
                if (t < 1 || t > music_.tracks) {
                    error = "has " + std::to_string(music_.tracks) + " tracks; there is no track " +
                            std::to_string(t);
                    return false;
                }
            }
        } else if (!options_.channels.empty()) {
            by_track_ = false;
            sources_ = options_.channels;
        } else if (tracks_with_notes.size() >= 2) {
            by_track_ = true;
            sources_.assign(tracks_with_notes.begin(), tracks_with_notes.begin() + 2);
        } else {
            by_track_ = false;
            // The minimum covers files with notes on one channel or none, where two could not be
            // taken.
            sources_.assign(channels_with_notes.begin(),
                            channels_with_notes.begin() +
                                std::min<std::ptrdiff_t>(2, std::ssize(channels_with_notes)));
            // Notes on channel 2 alone are track 1's, as the export writes
            // them, so that a score whose track 0 is empty comes back whole.
            if (sources_ == std::vector<int>{kChannelOfTrack[1]})
                sources_ = {kChannelOfTrack[0], kChannelOfTrack[1]};
        }
        // Sources with notes that were not chosen are told as notices, which do not stop the
        // import.
        std::vector<int> left;
        for (const int s : by_track_ ? tracks_with_notes : channels_with_notes) {
            if (std::find(sources_.begin(), sources_.end(), s) == sources_.end()) left.push_back(s);
        }
        if (!left.empty()) {
            const bool one = left.size() == 1;
            notices.push_back(
                std::string(by_track_ ? "track" : "channel") + (one ? " " : "s ") + list_of(left) +
                (one ? " also holds notes and is" : " also hold notes and are") +
                " not imported (" + (by_track_ ? "--tracks" : "--channels") + " chooses two)");
        }
        return true;
    }

    int score_track_of(const FileNote& note) const {
        // The index in sources_ is the score track: 0 goes to A and 1 to B. Notes with -1 are left
        // out by every caller.
        const int source = by_track_ ? note.track : note.channel;
        for (std::size_t i = 0; i < sources_.size(); ++i) {
            if (sources_[i] == source) return static_cast<int>(i);
        }
        return -1;
    }

    void place_notes() {
        for (const FileNote& note : music_.notes) {
            const int track = score_track_of(note);
            if (track < 0) continue;
            const long start = to_step(note.on_tick);
            // A note whose start and end round to the same step still gets one step; at 96 ticks a
            // quarter, ticks 0 to 5 become step 0 to 1.
            const long end = std::max(to_step(note.off_tick), start + 1);
            // Cuts the note at each bar line. With bars of 32 steps, a note from step 28 to 36
            // becomes step 29 with length 4 in the first bar and step 1 with length 4 in the
            // second.
            for (int bar = bar_of(start);
                 bar >= 0 && bars_[static_cast<std::size_t>(bar)].start < end;) {
                const Bar& b = bars_[static_cast<std::size_t>(bar)];
                const long from = std::max(start, b.start);
                const long to = std::min(end, b.end());
                // pieces_ has no entry from kMaxBars on, so the loop must stop before place_piece;
                // what lies before the limit is already placed.
                if (bar >= kMaxBars) {
                    // Counted once, however many bars after the last it spans.
                    ++notes_cut_;
                    break;
                }
                place_piece(bar, track, static_cast<int>(from - b.start) + 1,
                            static_cast<int>(to - from), note.key);
                if (++bar >= static_cast<int>(bars_.size())) break;
            }
        }
    }

    // Stores one piece, its bar counted from 0 and its step from 1. A pitch outside the range is
    // moved by octaves and reported, once for each bar the note touches.
    void place_piece(int bar, int track, int step, int length, int key) {
        int pitch = pitch_of_midi_note(key);
        if (pitch < 1 || pitch > kPitches) {
            // Moves by the fewest whole octaves that reach the range, the division being rounded
            // up: pitch -3 gives (1 + 3 + 11) / 12 = 1 octave and so pitch 9, and pitch kPitches +
            // 1 goes down one octave.
            const int folded = pitch < 1
                                   ? pitch + kOctave * ((1 - pitch + kOctave - 1) / kOctave)
                                   : pitch - kOctave * ((pitch - kPitches + kOctave - 1) / kOctave);
            const int octaves = (folded - pitch) / kOctave;
            const std::string where =
                place(bar + 1, step) + ", track " + std::to_string(track) + ", " + note_text(key);
            issues_.push_back(
                {bar + 1, step,
                 where + (pitch < 1 ? ": below the lowest pitch " : ": above the highest pitch ") +
                     note_name(midi_note_of_pitch(pitch < 1 ? 1 : kPitches)),
                 true,
                 "moved " + std::to_string(std::abs(octaves)) +
                     (std::abs(octaves) == 1 ? " octave " : " octaves ") +
                     (octaves > 0 ? "up" : "down") + " to " +
                     note_name(midi_note_of_pitch(folded))});
            // The moved pitch is stored with or without fit. Without it the issue becomes a
            // problem, and run returns before any piece reaches the score.
            pitch = folded;
        }
        pieces_[static_cast<std::size_t>(bar)][static_cast<std::size_t>(track)].push_back(
            {step, length, pitch, key});
    }

    void place_tempo_marks(Score& score) {
        for (const TimedValue& tempo : music_.tempos) {
            const int bar = bar_of(to_step(tempo.tick));
            if (bar < 0 || bar >= kMaxBars) continue;  // counted with the bars cut
            const int step =
                static_cast<int>(to_step(tempo.tick) - bars_[static_cast<std::size_t>(bar)].start) +
                1;
            // A tempo of 0 has no beats a minute, so it gets a value just above the limit and goes
            // through the branch below with its own wording.
            long bpm = tempo.value > 0 ? tempo_bpm_of_midi(tempo.value) : kMaxTempoMark + 1;
            if (bpm > kMaxTempoMark) {
                issues_.push_back({bar + 1, step,
                                   place(bar + 1, step) + ": tempo " +
                                       (tempo.value > 0 ? std::to_string(bpm) + " beats a minute"
                                                        : "of 0 microseconds a quarter note") +
                                       " is above the highest tempo mark, " +
                                       std::to_string(kMaxTempoMark),
                                   true, "held to " + std::to_string(kMaxTempoMark)});
                bpm = kMaxTempoMark;
            }
            // Each bar takes kStepsPerBar places in TEMPO however few beats it has, so a step of
            // the grid cannot serve as the index. At 40 steps a bar, bar 2, step 9 is 40 + 9 = 49.
            // A later tempo on the same step replaces the earlier one.
            score.TEMPO(bar * kStepsPerBar + step) = static_cast<std::int16_t>(bpm);
        }
    }

    void check_note_counts() {
        for (std::size_t bar = 0; bar < pieces_.size(); ++bar) {
            for (std::size_t track = 0; track < 2; ++track) {
                std::vector<Piece>& list = pieces_[bar][track];
                // Sorted before the count, so the pieces beyond the limit are the last to start,
                // not the last to be placed.
                std::stable_sort(list.begin(), list.end());
                for (std::size_t i = kNoteEntries; i < list.size(); ++i) {
                    const Piece& p = list[i];
                    const int b = static_cast<int>(bar) + 1;
                    issues_.push_back({b, p.step,
                                       place(b, p.step) + ", track " + std::to_string(track) +
                                           ", " + note_text(p.key) +
                                           ": more than 32 notes in the bar",
                                       true, "dropped"});
                }
                // Without fit the list stays too long, but the dropped notes are then problems and
                // run returns before writing. So the writing loop never meets more than
                // kNoteEntries pieces.
                if (options_.fit && list.size() > static_cast<std::size_t>(kNoteEntries))
                    list.resize(kNoteEntries);
            }
        }
    }

    MidiImport run(Score& score) {
        MidiImport result;
        if (!choose_sources(result.error, result.notices)) return result;
        long end_step = to_step(music_.end_tick);
        // A chosen note that starts on the very last step line needs a bar of its own: if the
        // music ends at step 32, the bars would cover 0 to 31 and bar_of would find nothing for
        // it.
        for (const FileNote& note : music_.notes) {
            if (score_track_of(note) >= 0) end_step = std::max(end_step, to_step(note.on_tick) + 1);
        }
        lay_out_bars(end_step);
        const int bars = std::min<int>(static_cast<int>(bars_.size()), kMaxBars);
        pieces_.assign(static_cast<std::size_t>(bars), {});
        place_notes();

        // The caller's score is cleared here, before the problems are known, so its old contents
        // are gone even when the result is not ok.
        score = Score{};
        score.header = kScoreHeaderLine;
        score.LAST = static_cast<std::int16_t>(bars);
        score.NUME(1) = 4;
        score.TEMPO(1) = kDefaultTempoBpm;
        place_tempo_marks(score);
        // A tempo so slow that it rounds to 0 would leave the first step without a mark, so the
        // default is put back.
        if (score.TEMPO(1) == 0) score.TEMPO(1) = kDefaultTempoBpm;
        check_note_counts();
        // One issue stands for everything beyond the last bar, so its note count must be complete;
        // place_notes has to run first.
        if (static_cast<int>(bars_.size()) > kMaxBars || more_bars_) {
            const std::string bars_over =
                more_bars_ ? "bars 131 to more than " + std::to_string(kMaxLaidOutBars)
                : bars_.size() == kMaxBars + 1 ? std::string("bar 131")
                                               : "bars 131 to " + std::to_string(bars_.size());
            issues_.push_back({kMaxBars + 1, 1,
                               bars_over + ": a score has at most 130 bars (" +
                                   std::to_string(notes_cut_) +
                                   (notes_cut_ == 1 ? " note" : " notes") + " there)",
                               true, "cut"});
        }

        // Issues come in the order of the checks; sorting puts them in the order of the music, and
        // equal places keep the order they were found in.
        std::stable_sort(issues_.begin(), issues_.end(), [](const Issue& a, const Issue& b) {
            return a.bar != b.bar ? a.bar < b.bar : a.step < b.step;
        });
        for (const Issue& issue : issues_) {
            if (options_.fit && issue.fixable) {
                result.changes.push_back(issue.text + ": " + issue.fix);
            } else {
                result.problems.push_back(issue.text);
            }
        }
        // With any problem the score stays without notes, bar lengths and keys, and ok is not set.
        if (!result.problems.empty()) return result;

        std::size_t key_index = 0;
        int key = 0;
        for (int bar = 1; bar <= bars; ++bar) {
            const Bar& b = bars_[static_cast<std::size_t>(bar - 1)];
            score.NUME(bar) = static_cast<std::int16_t>(b.beats);
            // A key text applies to the whole bar it falls in, since the test is against the bar's
            // end: one at step 40 sets the bar from 32 to 63. The last one in a bar wins, and a
            // bar without one keeps the key before it, 0 at first.
            while (key_index < music_.keys.size() &&
                   to_step(music_.keys[key_index].tick) < b.end()) {
                key = music_.keys[key_index++].value;
            }
            score.KY(bar) = static_cast<std::int16_t>(key);
            for (int track = 0; track < 2; ++track) {
                NoteArray& notes = track == 0 ? score.A : score.B;
                const std::vector<Piece>& list =
                    pieces_[static_cast<std::size_t>(bar - 1)][static_cast<std::size_t>(track)];
                for (std::size_t i = 0; i < list.size(); ++i) {
                    // Entries count from 1; fields 0, 1 and 2 are step, length and pitch. Entries
                    // beyond the list keep what the cleared score holds.
                    const int entry = static_cast<int>(i) + 1;
                    notes(bar, entry, 0) = static_cast<std::int16_t>(list[i].step);
                    notes(bar, entry, 1) = static_cast<std::int16_t>(list[i].length);
                    notes(bar, entry, 2) = static_cast<std::int16_t>(list[i].pitch);
                }
            }
        }
        result.ok = true;
        return result;
    }

private:
    // Both references are borrowed, so the music and the options must outlive the importer.
    const FileMusic& music_;
    const MidiImportOptions& options_;
    // Tells whether the numbers in sources_ are file tracks or channels.
    bool by_track_ = true;
    std::vector<int> sources_;
    // Without gaps from step 0, and also past the bars a score can hold, so that the cut can be
    // reported.
    std::vector<Bar> bars_;
    bool more_bars_ = false;
    std::vector<Issue> issues_;
    // By bar from 0, then score track; sized in run to at most kMaxBars before any note is placed.
    std::vector<std::array<std::vector<Piece>, 2>> pieces_;
    long notes_cut_ = 0;
};

}  // namespace

// An error from the first two steps returns with the score untouched. The check must come first:
// the library is given only the plain copy it writes, never the bytes of the caller.
MidiImport import_midi(std::span<const std::uint8_t> bytes, const MidiImportOptions& options,
                       Score& score) {
    MidiImport result;
    CheckedMidi checked;
    if (!check_midi_file(bytes, checked, result.error)) return result;
    FileMusic music;
    if (!collect_music(checked, music, result.error)) return result;
    return Importer(music, options).run(score);
}

}  // namespace zrk::music
