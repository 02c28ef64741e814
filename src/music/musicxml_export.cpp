#include "music/musicxml_export.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <map>
#include <optional>
#include <string_view>
#include <tuple>

#include "music/midi_export.h"
#include "music/musical_reading.h"
#include "music/score_timeline.h"

namespace zrk::music {
namespace {

// The longest single note value, a whole note.
constexpr long kWholeNoteSteps = 4 * kStepsPerBeat;
constexpr int kMiddleC = 60;

// A note as a voice holds it, from its start step to its end, counted from
// the start of bar 1.
struct VoiceNote {
    long start = 0;
    long end = 0;
    int midi_note = 0;
};

// One written note value: where it starts in its bar and how long it lasts.
struct NoteValue {
    long offset = 0;
    long length = 0;
};

struct ValueName {
    const char* type = "";
    int dots = 0;
};

// The name and dots of a length of 1 to 32 steps that one note value
// writes: a power of two, or one with one or two dots.
std::optional<ValueName> value_name(long length) {
    static constexpr std::array<std::pair<long, const char*>, 6> kTypes = {
        {{1, "32nd"}, {2, "16th"}, {4, "eighth"}, {8, "quarter"}, {16, "half"}, {32, "whole"}}};
    for (const auto& [base, type] : kTypes) {
        if (length == base) return ValueName{type, 0};
        if (length * 2 == base * 3) return ValueName{type, 1};
        if (length * 4 == base * 7) return ValueName{type, 2};
    }
    return std::nullopt;
}

// The undotted value a written length is built on.
long base_of(long length) {
    long base = 1;
    while (base * 2 <= length) base *= 2;
    return base;
}

// The note values that write the steps from `from` to `to` of a bar, as
// notation practice ties them: each value begins where a value of its size
// may begin (a half note on beat 1 or 3, a quarter on a beat, an eighth on
// a beat or half beat, ...), so that no value hides a beat it does not
// start on; then a value followed by one of half its size becomes dotted
// where the dotted note starts on a beat or stays within one.
std::vector<NoteValue> note_values(long from, long to, const std::vector<long>& splits = {}) {
    std::vector<NoteValue> plain;
    for (long at = from; at < to;) {
        // A value ends at every split point too.
        long end = to;
        for (const long split : splits) {
            if (split > at && split < end) end = split;
        }
        if (end < to) {
            const std::vector<NoteValue> head = note_values(at, end);
            plain.insert(plain.end(), head.begin(), head.end());
            at = end;
            continue;
        }
        long size = kWholeNoteSteps;
        while (size > 1 && (at % size != 0 || at + size > to)) size /= 2;
        plain.push_back({at, size});
        at += size;
    }
    std::vector<NoteValue> values;
    for (const NoteValue& value : plain) {
        if (!values.empty()) {
            NoteValue& last = values.back();
            const long base = base_of(last.length);
            const int dots = last.length == base ? 0 : last.length * 2 == base * 3 ? 1 : 2;
            const bool follows =
                (dots == 0 && value.length * 2 == base) || (dots == 1 && value.length * 4 == base);
            const long merged = last.length + value.length;
            const bool on_beat_or_inside =
                last.offset % kStepsPerBeat == 0 ||
                last.offset / kStepsPerBeat == (last.offset + merged - 1) / kStepsPerBeat;
            const bool split_between =
                std::find(splits.begin(), splits.end(), value.offset) != splits.end();
            if (follows && last.offset % base == 0 && on_beat_or_inside && !split_between) {
                last.length = merged;
                continue;
            }
        }
        values.push_back(value);
    }
    return values;
}

struct PitchSpelling {
    char step = 'C';
    int alter = 0;
    int octave = 4;
};

PitchSpelling spell(int midi_note) {
    static constexpr std::array<std::pair<char, int>, 12> kSpelling = {{{'C', 0},
                                                                        {'C', 1},
                                                                        {'D', 0},
                                                                        {'D', 1},
                                                                        {'E', 0},
                                                                        {'F', 0},
                                                                        {'F', 1},
                                                                        {'G', 0},
                                                                        {'G', 1},
                                                                        {'A', 0},
                                                                        {'A', 1},
                                                                        {'B', 0}}};
    const auto [step, alter] = kSpelling[static_cast<std::size_t>(midi_note % 12)];
    return {step, alter, midi_note / 12 - 1};
}

bool next_utf8(const std::string& text, std::size_t& at, char32_t& code) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    int more = 0;
    if (lead < 0x80) {
        code = lead;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        code = lead & 0x1F;
        more = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        code = lead & 0x0F;
        more = 2;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        code = lead & 0x07;
        more = 3;
    } else {
        ++at;
        return false;
    }
    for (int i = 1; i <= more; ++i) {
        const std::size_t next = at + static_cast<std::size_t>(i);
        if (next >= text.size() || (byte(next) & 0xC0) != 0x80) {
            ++at;
            return false;
        }
        code = (code << 6) | (byte(next) & 0x3F);
    }
    const char32_t least[4] = {0, 0x80, 0x800, 0x10000};
    at += static_cast<std::size_t>(more) + 1;
    return code >= least[more] && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
}

// A document written as it goes, one element a line with two blanks of
// indent a level: the export writes each element once, in order, so it needs
// no tree of them.
class XmlText {
public:
    std::string text;

    void open(std::string_view name) {
        start(name);
        text += ">\n";
        ++depth_;
    }
    void open(std::string_view name, std::string_view attribute, std::string_view value) {
        start(name);
        add_attribute(attribute, value);
        text += ">\n";
        ++depth_;
    }
    void close(std::string_view name) {
        --depth_;
        indent();
        text += "</";
        text += name;
        text += ">\n";
    }
    void leaf(std::string_view name, std::string_view value) {
        start(name);
        text += '>';
        text += value;
        text += "</";
        text += name;
        text += ">\n";
    }
    void leaf(std::string_view name, std::string_view attribute, std::string_view attribute_value,
              std::string_view value) {
        start(name);
        add_attribute(attribute, attribute_value);
        text += '>';
        text += value;
        text += "</";
        text += name;
        text += ">\n";
    }
    void leaf(std::string_view name, long long value) {
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
        leaf(name, std::string_view(digits, static_cast<std::size_t>(end - digits)));
    }
    void empty(std::string_view name) {
        start(name);
        text += " />\n";
    }
    void empty(std::string_view name, std::string_view attribute, std::string_view value) {
        start(name);
        add_attribute(attribute, value);
        text += " />\n";
    }
    void raw_line(std::string_view line) {
        text += line;
        text += '\n';
    }

private:
    void indent() { text.append(static_cast<std::size_t>(2 * depth_), ' '); }
    void start(std::string_view name) {
        indent();
        text += '<';
        text += name;
    }
    void add_attribute(std::string_view attribute, std::string_view value) {
        text += ' ';
        text += attribute;
        text += "=\"";
        text += value;
        text += '"';
    }
    int depth_ = 0;
};

// Text for an XML element: characters it cannot hold replaced, the markup
// characters escaped.
std::string escaped(const std::string& raw) {
    std::string text;
    for (const char c : xml_safe_text(raw)) {
        switch (c) {
            case '<':
                text += "&lt;";
                break;
            case '>':
                text += "&gt;";
                break;
            case '&':
                text += "&amp;";
                break;
            default:
                text += c;
        }
    }
    return text;
}

class Writer {
public:
    Writer(const ScoreTimeline& timeline, const MusicXmlExportOptions& options,
           MusicXmlExport& result)
        : timeline_(timeline), options_(options), result_(result) {}

    void write() {
        // About the size the document comes to, so that it grows in place:
        // a note value takes some 250 bytes, and a note or a tempo mark makes
        // a few of them.
        xml_.text.reserve(250 * (4 * timeline_.notes.size() + 8 * timeline_.tempos.size() +
                                 16 * timeline_.beats.size()) +
                          4096);
        xml_.raw_line("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>");
        xml_.raw_line(
            "<!DOCTYPE score-partwise PUBLIC \"-//Recordare//DTD MusicXML 4.0 Partwise//EN\" "
            "\"http://www.musicxml.org/dtds/partwise.dtd\">");
        xml_.open("score-partwise", "version", "4.0");
        if (!options_.title.empty()) {
            xml_.open("work");
            xml_.leaf("work-title", escaped(options_.title));
            xml_.close("work");
        }
        xml_.open("identification");
        xml_.open("encoding");
        xml_.leaf("software", "zrkfile " ZRK_VERSION);
        if (!options_.date.empty()) xml_.leaf("encoding-date", escaped(options_.date));
        xml_.close("encoding");
        xml_.close("identification");
        xml_.open("part-list");
        for (int track = 0; track < 2; ++track) {
            xml_.open("score-part", "id", part_id(track));
            xml_.leaf("part-name", "Track " + std::to_string(track + 1));
            // The channel the MIDI export gives the track, so that a
            // notation program plays each part on it.
            const std::string instrument = part_id(track) + "-I1";
            xml_.open("score-instrument", "id", instrument);
            xml_.leaf("instrument-name", "Piano");
            xml_.close("score-instrument");
            xml_.open("midi-instrument", "id", instrument);
            xml_.leaf("midi-channel", kChannelOfTrack[track]);
            xml_.leaf("midi-program", 1);
            xml_.close("midi-instrument");
            xml_.close("score-part");
        }
        xml_.close("part-list");
        for (int track = 0; track < 2; ++track) write_part(track);
        xml_.close("score-partwise");
        result_.xml = std::move(xml_.text);
    }

private:
    static std::string part_id(int track) { return "P" + std::to_string(track + 1); }

    // The notes of a track in voices. Notes that start and end together are a
    // chord; each chord goes to the lowest voice free at its start, which,
    // taken in the order they start, uses as few voices as the most chords
    // that sound at once. Beyond the voices a part has room for, a chord
    // joins the voice that sounds notes begun with it, else the one that
    // falls silent first (never one sounding a note of its pitch where
    // another will do): its notes and theirs are then written as chords tied
    // over where one of them starts or ends.
    std::vector<std::vector<VoiceNote>> voiced_notes(int track) {
        std::map<std::pair<long, long>, std::vector<int>> chords;
        for (const TimelineNote& note : timeline_.notes) {
            if (note.track == track)
                chords[{note.start, note.start + note.length}].push_back(note.midi_note);
        }
        std::vector<std::vector<VoiceNote>> voices;
        // The notes of each voice still sounding, as indexes into it.
        std::vector<std::vector<std::size_t>> sounding;
        for (auto& [span, notes] : chords) {
            const long start = span.first;
            const long end = span.second;
            std::sort(notes.begin(), notes.end());
            for (std::size_t v = 0; v < voices.size(); ++v) {
                std::erase_if(sounding[v],
                              [&](std::size_t i) { return voices[v][i].end <= start; });
            }
            std::size_t voice = 0;
            while (voice < voices.size() && !sounding[voice].empty()) ++voice;
            if (voice == voices.size() && voices.size() == kMostVoicesPerPart) {
                voice = shared_voice(voices, sounding, start, notes);
            } else if (voice == voices.size()) {
                voices.emplace_back();
                sounding.emplace_back();
            }
            for (const int midi_note : notes) {
                sounding[voice].push_back(voices[voice].size());
                voices[voice].push_back({start, end, midi_note});
            }
        }
        for (std::vector<VoiceNote>& voice : voices) {
            std::stable_sort(
                voice.begin(), voice.end(),
                [](const VoiceNote& a, const VoiceNote& b) { return a.start < b.start; });
        }
        return voices;
    }

    static std::size_t shared_voice(const std::vector<std::vector<VoiceNote>>& voices,
                                    const std::vector<std::vector<std::size_t>>& sounding,
                                    long start, const std::vector<int>& notes) {
        std::size_t best = 0;
        // Lower is better: a clash of pitches, then not sharing the start,
        // then the end of what sounds.
        std::tuple<bool, bool, long> best_rank{true, true, 0};
        for (std::size_t v = 0; v < voices.size(); ++v) {
            bool clash = false;
            bool same_start = true;
            long silent_from = 0;
            for (const std::size_t i : sounding[v]) {
                const VoiceNote& note = voices[v][i];
                clash =
                    clash || std::find(notes.begin(), notes.end(), note.midi_note) != notes.end();
                same_start = same_start && note.start == start;
                silent_from = std::max(silent_from, note.end);
            }
            const std::tuple<bool, bool, long> rank{clash, !same_start, silent_from};
            if (v == 0 || rank < best_rank) {
                best = v;
                best_rank = rank;
            }
        }
        return best;
    }

    // A note that ends one step before the next note of its voice begins,
    // with nothing of the voice sounding in that step, is written up to it,
    // unless a note of its pitch in another voice sounds there (the two
    // would then sound as one).
    void close_one_step_gaps(std::vector<std::vector<VoiceNote>>& voices) {
        const auto steps = static_cast<std::size_t>(timeline_.end());
        std::vector<std::vector<char>> pitch_sounds(128);
        for (const std::vector<VoiceNote>& voice : voices) {
            for (const VoiceNote& note : voice) {
                std::vector<char>& at = pitch_sounds[static_cast<std::size_t>(note.midi_note)];
                if (at.empty()) at.assign(steps + 1, 0);
                for (long step = note.start; step < note.end; ++step)
                    at[static_cast<std::size_t>(step)] = 1;
            }
        }
        for (std::vector<VoiceNote>& voice : voices) {
            std::vector<int> busy(steps + 1, 0);
            std::vector<char> starts(steps + 1, 0);
            for (const VoiceNote& note : voice) {
                busy[static_cast<std::size_t>(note.start)] += 1;
                busy[static_cast<std::size_t>(note.end)] -= 1;
                starts[static_cast<std::size_t>(note.start)] = 1;
            }
            for (std::size_t step = 1; step <= steps; ++step) busy[step] += busy[step - 1];
            for (VoiceNote& note : voice) {
                const auto end = static_cast<std::size_t>(note.end);
                if (end + 1 <= steps && busy[end] == 0 && starts[end + 1] != 0 &&
                    pitch_sounds[static_cast<std::size_t>(note.midi_note)][end] == 0) {
                    note.end += 1;
                    ++result_.notes_lengthened;
                }
            }
        }
    }

    static const char* clef_of(const std::vector<const VoiceNote*>& notes) {
        long below = 0;
        for (const VoiceNote* note : notes) below += note->midi_note < kMiddleC ? 1 : 0;
        return below * 2 > static_cast<long>(notes.size()) ? "F" : "G";
    }

    void write_part(int track) {
        std::vector<std::vector<VoiceNote>> voices = voiced_notes(track);
        if (!options_.exact) close_one_step_gaps(voices);
        const int staves = std::max<int>(
            1, static_cast<int>((voices.size() + kVoicesPerStaff - 1) / kVoicesPerStaff));
        // The clef of each staff, from the notes on it; an empty staff takes
        // the part's.
        std::vector<std::string> clefs;
        std::vector<const VoiceNote*> part_notes;
        for (const auto& voice : voices)
            for (const VoiceNote& note : voice) part_notes.push_back(&note);
        const char* part_clef = clef_of(part_notes);
        for (int staff = 0; staff < staves; ++staff) {
            std::vector<const VoiceNote*> staff_notes;
            for (std::size_t v = static_cast<std::size_t>(staff * kVoicesPerStaff);
                 v < voices.size() && v < static_cast<std::size_t>((staff + 1) * kVoicesPerStaff);
                 ++v) {
                for (const VoiceNote& note : voices[v]) staff_notes.push_back(&note);
            }
            clefs.emplace_back(staff_notes.empty() ? part_clef : clef_of(staff_notes));
        }
        // The notes of each voice in each bar they sound in.
        const std::size_t bars = timeline_.beats.size();
        std::vector<std::vector<std::vector<const VoiceNote*>>> in_bars(
            voices.size(), std::vector<std::vector<const VoiceNote*>>(bars));
        for (std::size_t v = 0; v < voices.size(); ++v) {
            for (const VoiceNote& note : voices[v]) {
                auto b = static_cast<std::size_t>(std::upper_bound(timeline_.bar_start.begin(),
                                                                   timeline_.bar_start.end(),
                                                                   note.start) -
                                                  timeline_.bar_start.begin() - 1);
                for (; b < bars && timeline_.bar_start[b] < note.end; ++b)
                    in_bars[v][b].push_back(&note);
            }
        }

        xml_.open("part", "id", part_id(track));
        std::size_t next_tempo = 0;
        std::size_t next_key = 0;
        for (std::size_t b = 0; b < bars; ++b) {
            const int bar = static_cast<int>(b) + 1;
            const long bar_start = timeline_.bar_start[b];
            const long bar_end = timeline_.bar_start[b + 1];
            xml_.open("measure", "number", std::to_string(bar));
            const bool new_time = b == 0 || timeline_.beats[b] != timeline_.beats[b - 1];
            if (new_time) {
                xml_.open("attributes");
                if (b == 0) {
                    xml_.leaf("divisions", kMusicXmlDivisions);
                    xml_.open("key");
                    xml_.leaf("fifths", 0);
                    xml_.close("key");
                }
                xml_.open("time");
                xml_.leaf("beats", timeline_.beats[b]);
                xml_.leaf("beat-type", 4);
                xml_.close("time");
                if (b == 0) {
                    if (staves > 1) xml_.leaf("staves", staves);
                    for (int staff = 0; staff < staves; ++staff) {
                        if (staves > 1) {
                            xml_.open("clef", "number", std::to_string(staff + 1));
                        } else {
                            xml_.open("clef");
                        }
                        const bool bass = clefs[static_cast<std::size_t>(staff)] == "F";
                        xml_.leaf("sign", bass ? "F" : "G");
                        xml_.leaf("line", bass ? 4 : 2);
                        xml_.close("clef");
                    }
                }
                xml_.close("attributes");
            }
            // The key number stands at the bar's start; each tempo mark just
            // before the note or rest of the first voice that starts at its
            // step, where a notation program hangs it. That voice has one
            // start there (tied over where need be).
            bar_tempos_.clear();
            if (track == 0) {
                if (next_key < timeline_.keys.size() && timeline_.keys[next_key].bar == bar)
                    write_key(timeline_.keys[next_key++].key);
                for (; next_tempo < timeline_.tempos.size() &&
                       timeline_.tempos[next_tempo].bar == bar;
                     ++next_tempo) {
                    const TimelineTempo& tempo = timeline_.tempos[next_tempo];
                    bar_tempos_.emplace_back(tempo.start - bar_start, tempo.bpm);
                }
            }
            std::vector<long> tempo_steps;
            for (const auto& [offset, bpm] : bar_tempos_) tempo_steps.push_back(offset);
            bool first_voice_written = false;
            for (int staff = 0; staff < staves; ++staff) {
                for (int in_staff = 0; in_staff < kVoicesPerStaff; ++in_staff) {
                    const auto v = static_cast<std::size_t>(staff * kVoicesPerStaff + in_staff);
                    const std::vector<const VoiceNote*> none;
                    const std::vector<const VoiceNote*>& in_bar =
                        v < voices.size() ? in_bars[v][b] : none;
                    // The first voice of every staff fills each bar, with a
                    // rest if need be; the others appear where they play.
                    if (in_staff > 0 && in_bar.empty()) continue;
                    if (first_voice_written) backup(bar_end - bar_start);
                    first_voice_written = true;
                    write_voice(in_bar, bar_start, bar_end, static_cast<int>(v) + 1,
                                staves > 1 ? staff + 1 : 0,
                                v == 0 ? tempo_steps : std::vector<long>{});
                }
            }
            xml_.close("measure");
        }
        xml_.close("part");
    }

    void backup(long steps) {
        xml_.open("backup");
        xml_.leaf("duration", steps);
        xml_.close("backup");
    }

    void write_key(int key) {
        xml_.open("direction");
        xml_.open("direction-type");
        xml_.leaf("other-direction", "print-object", "no", key_text(key));
        xml_.close("direction-type");
        xml_.close("direction");
    }

    // The tempo marks of the bar at a step of it (counted from 0).
    void write_tempos_at(long offset) {
        for (const auto& [at, bpm] : bar_tempos_) {
            if (at == offset) write_tempo(bpm);
        }
    }

    void write_tempo(int bpm) {
        xml_.open("direction", "placement", "above");
        xml_.open("direction-type");
        xml_.open("metronome");
        xml_.leaf("beat-unit", "quarter");
        xml_.leaf("per-minute", bpm);
        xml_.close("metronome");
        xml_.close("direction-type");
        xml_.empty("sound", "tempo", std::to_string(bpm));
        xml_.close("direction");
    }

    // A voice's bar: its notes and rests from the bar's start to its end, a
    // new chord wherever one of its notes starts or ends (or a tempo mark
    // stands, for the first voice), each note tied over to where it goes on.
    void write_voice(const std::vector<const VoiceNote*>& notes, long bar_start, long bar_end,
                     int voice, int staff, const std::vector<long>& splits) {
        const bool split_inside =
            std::any_of(splits.begin(), splits.end(), [](long split) { return split > 0; });
        if (notes.empty() && !split_inside) {
            if (voice == 1) write_tempos_at(0);
            xml_.open("note");
            xml_.empty("rest", "measure", "yes");
            xml_.leaf("duration", bar_end - bar_start);
            xml_.leaf("voice", voice);
            if (staff > 0) xml_.leaf("staff", staff);
            xml_.close("note");
            return;
        }
        std::vector<long> bounds = {bar_start, bar_end};
        for (const VoiceNote* note : notes) {
            if (note->start > bar_start) bounds.push_back(note->start);
            if (note->end < bar_end) bounds.push_back(note->end);
        }
        std::sort(bounds.begin(), bounds.end());
        bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());
        std::vector<const VoiceNote*> chord;
        long rest_from = -1;
        for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
            const long from = bounds[i];
            const long to = bounds[i + 1];
            chord.clear();
            for (const VoiceNote* note : notes) {
                if (note->start <= from && note->end > from) chord.push_back(note);
            }
            if (chord.empty()) {
                if (rest_from < 0) rest_from = from;
                continue;
            }
            if (rest_from >= 0) write_values({}, rest_from, from, bar_start, voice, staff, splits);
            rest_from = -1;
            std::sort(chord.begin(), chord.end(), [](const VoiceNote* a, const VoiceNote* b) {
                return a->midi_note < b->midi_note;
            });
            write_values(chord, from, to, bar_start, voice, staff, splits);
        }
        if (rest_from >= 0) write_values({}, rest_from, bar_end, bar_start, voice, staff, splits);
    }

    // A chord (or a rest, for no notes) from `from` to `to`, as tied note
    // values; a note that began before `from` or goes on after `to` is tied
    // to its part there.
    void write_values(const std::vector<const VoiceNote*>& chord, long from, long to,
                      long bar_start, int voice, int staff, const std::vector<long>& splits) {
        const std::vector<NoteValue> values = note_values(from - bar_start, to - bar_start, splits);
        for (std::size_t i = 0; i < values.size(); ++i) {
            const std::optional<ValueName> name = value_name(values[i].length);
            const std::size_t notes = chord.empty() ? 1 : chord.size();
            if (voice == 1) write_tempos_at(values[i].offset);
            for (std::size_t n = 0; n < notes; ++n) {
                xml_.open("note");
                if (n > 0) xml_.empty("chord");
                bool tie_stop = false;
                bool tie_start = false;
                if (chord.empty()) {
                    xml_.empty("rest");
                } else {
                    const VoiceNote& sounding = *chord[n];
                    tie_stop = i > 0 || sounding.start < from;
                    tie_start = i + 1 < values.size() || sounding.end > to;
                    const PitchSpelling pitch = spell(sounding.midi_note);
                    xml_.open("pitch");
                    xml_.leaf("step", std::string_view(&pitch.step, 1));
                    if (pitch.alter != 0) xml_.leaf("alter", pitch.alter);
                    xml_.leaf("octave", pitch.octave);
                    xml_.close("pitch");
                }
                xml_.leaf("duration", values[i].length);
                if (tie_stop) xml_.empty("tie", "type", "stop");
                if (tie_start) xml_.empty("tie", "type", "start");
                xml_.leaf("voice", voice);
                xml_.leaf("type", name->type);
                for (int d = 0; d < name->dots; ++d) xml_.empty("dot");
                if (staff > 0) xml_.leaf("staff", staff);
                if (tie_stop || tie_start) {
                    xml_.open("notations");
                    if (tie_stop) xml_.empty("tied", "type", "stop");
                    if (tie_start) xml_.empty("tied", "type", "start");
                    xml_.close("notations");
                }
                xml_.close("note");
            }
        }
    }

    const ScoreTimeline& timeline_;
    const MusicXmlExportOptions& options_;
    MusicXmlExport& result_;
    XmlText xml_;
    // The tempo marks of the bar being written, in the first part: step
    // (from 0) and beats a minute.
    std::vector<std::pair<long, int>> bar_tempos_;
};

}  // namespace

std::string xml_safe_text(const std::string& text) {
    std::string safe;
    safe.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t from = at;
        char32_t code = 0;
        const bool valid = next_utf8(text, at, code);
        const bool allowed = valid && (code == 0x09 || code == 0x0A || code == 0x0D ||
                                       (code >= 0x20 && code != 0xFFFE && code != 0xFFFF));
        if (allowed) {
            safe.append(text, from, at - from);
        } else {
            safe += "\xEF\xBF\xBD";
        }
    }
    return safe;
}

MusicXmlExport export_musicxml(const Score& score, const MusicXmlExportOptions& options) {
    MusicXmlExport result;
    const ScoreTimeline timeline =
        read_score_timeline(score, options.transpose_semitones, kLowestNotatedMidiNote);
    if (!timeline.error.empty()) {
        result.error = timeline.error;
        return result;
    }
    if (timeline.beats.empty()) {
        result.error = "has no bars; a MusicXML file holds at least one measure";
        return result;
    }
    result.warnings = timeline.warnings;
    // Two notes of one pitch in a track are read as the MIDI export reads
    // them, so that a notation program plays what the MIDI file holds.
    ScoreTimeline sounding = timeline;
    sounding.notes.clear();
    for (int track = 0; track < 2; ++track) {
        std::vector<SoundingNote> notes;
        std::vector<const TimelineNote*> of_track;
        for (const TimelineNote& note : timeline.notes) {
            if (note.track != track) continue;
            notes.push_back({note.start, note.start + note.length, note.midi_note, note.bar,
                             note.step, note.pitch});
            of_track.push_back(&note);
        }
        end_same_pitch_overlaps(notes, track, result.warnings);
        for (std::size_t i = 0; i < notes.size(); ++i) {
            if (notes[i].off_tick <= notes[i].on_tick) continue;
            TimelineNote kept = *of_track[i];
            kept.length = notes[i].off_tick - notes[i].on_tick;
            sounding.notes.push_back(kept);
        }
    }
    Writer(sounding, options, result).write();
    return result;
}

}  // namespace zrk::music
