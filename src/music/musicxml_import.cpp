/*
 * Turns a MusicXML score, plain or packed in a zip container, into the in-memory music of a MIDI
 * file and lets the MIDI import build the score from it. The text is measured for size and nesting
 * before it is parsed, then Reader walks the parts and keeps notes and marks in ticks counted from
 * the start of their measure. as_midi_file then lays the measures of all parts on one time line,
 * joins ties and ends overlaps. Parts keep the number of their first appearance throughout, so
 * that part n is MIDI track n. The first failure stops the work with a message that, where it can,
 * names the line and column.
 */
#include "music/musicxml_import.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <numeric>
#include <optional>
#include <pugixml.hpp>
#include <string_view>

#include "host/shown_name.h"
#include "music/import_sources.h"
#include "music/midi_export.h"
#include "music/midi_file_reader.h"
#include "music/musical_reading.h"
#include "music/musicxml_container.h"
#include "music/score_timeline.h"
#include "score/content_kind.h"

namespace zrk::music {
namespace {

// Ticks a quarter note of the music handed to the MIDI import: a multiple
// of every divisions value the document uses where that stays at most this,
// so that its times are exact, else this.
constexpr std::int64_t kMostTicksPerQuarter = 7680;
// Reader and as_midi_file both refuse music longer than kMaxMusicXmlQuarters, so this product is
// the last tick they can hand over. Raising either constant has to keep it true.
static_assert(kMaxMusicXmlQuarters * kMostTicksPerQuarter <= kMaxMidiTrackTicks,
              "the music handed to the MIDI import stays within its bounds");

// Where a node stands in the document, as a person finds it in an editor.
class Places {
public:
    // Only a view is kept: the text must outlive this object and must be the very text that was
    // parsed, or the offsets point elsewhere.
    explicit Places(std::string_view text) : text_(text) {}

    // Lines and columns count from 1, and columns count bytes, not characters. The text is scanned
    // from its start on each call, which is fine for an error message but not for regular use. A
    // negative offset, meaning that the place is unknown, gives an empty string, and one past the
    // end is taken as the end.
    std::string at_offset(std::ptrdiff_t offset) const {
        if (offset < 0) return "";
        const auto end = std::min<std::size_t>(static_cast<std::size_t>(offset), text_.size());
        long line = 1;
        std::size_t line_start = 0;
        for (std::size_t i = 0; i < end; ++i) {
            if (text_[i] == '\n') {
                ++line;
                line_start = i + 1;
            }
        }
        return "line " + std::to_string(line) + ", column " + std::to_string(end - line_start + 1);
    }
    std::string of(const pugi::xml_node node) const { return at_offset(node.offset_debug()); }

private:
    std::string_view text_;
};

// Times stay relative to the measure because the measure's own start is known only when all parts
// have been read. A note in the middle of a chain of ties has both tie flags set.
struct ReadNote {
    std::int64_t start = 0;  // ticks from the start of its measure
    std::int64_t end = 0;
    int key = 0;
    bool tie_start = false;
    bool tie_stop = false;
};

// Holds either a tempo or a key, told apart by tempo alone: above 0 it is a tempo mark and key
// means nothing, otherwise key is the mark.
struct ReadMark {
    std::int64_t at = 0;  // ticks from the start of its measure
    double tempo = 0;     // beats a minute, or 0 for a key
    int key = 0;
};

struct ReadMeasure {
    std::vector<ReadNote> notes;
    std::vector<ReadMark> marks;
    // Moved on by notes, rests, cue notes and "forward" elements alike. 0 means that nothing takes
    // up time here, and then the signature gives the length.
    std::int64_t extent = 0;     // the furthest its music reaches
    // Taken after the measure has been read, so a time signature inside the measure already counts
    // for it, and one from an earlier measure carries over.
    std::int64_t signature = 0;  // the length its time signature gives
};

// A part as read, before the measures of all parts are laid out.
struct ReadPart {
    std::string id;
    std::string name;
    std::vector<ReadMeasure> measures;
    // Counted note by note as written, before ties are joined, so it can be larger than the count
    // in joined_notes.
    long pitched = 0;
    long unpitched = 0;
    long grace = 0;
    long cue = 0;
    long off_grid = 0;
    std::string first_off_grid;  // "measure 3"
    long microtones = 0;
};

// Accepts a number only when nothing but white space surrounds it: " 12 " is 12, while "12a", a
// blank text, a null pointer and an infinite value give nothing.
std::optional<double> number_of(const char* text) {
    if (text == nullptr) return std::nullopt;
    while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r') ++text;
    if (*text == '\0') return std::nullopt;
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    while (*end == ' ' || *end == '\t' || *end == '\n' || *end == '\r') ++end;
    if (end == text || *end != '\0' || !std::isfinite(value)) return std::nullopt;
    return value;
}

// A metronome mark's "per-minute" may carry words ("c. 120"): its first number.
std::optional<double> first_number_in(const char* text) {
    while (*text != '\0' && (*text < '0' || *text > '9')) ++text;
    // A text without a digit gives nothing. Skipping to the first digit also drops a sign before
    // it, and strtod stops at the first character that is no longer part of the number, so
    // "120-132" gives 120.
    if (*text == '\0') return std::nullopt;
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    return std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
}

// The length of a metronome's beat unit in quarter notes. A unit that is not in the table gives
// nothing, and the metronome mark is then passed over rather than refused.
std::optional<double> quarters_of_unit(std::string_view unit) {
    static constexpr std::pair<std::string_view, double> kUnits[] = {
        {"breve", 8},    {"whole", 4},   {"half", 2},     {"quarter", 1},
        {"eighth", 0.5}, {"16th", 0.25}, {"32nd", 0.125}, {"64th", 0.0625}};
    for (const auto& [name, quarters] : kUnits) {
        if (unit == name) return quarters;
    }
    return std::nullopt;
}

// Reads the parsed document part by part into ReadPart records. The divisions, the time signature
// and the measure's start are running state: they are reset for each part and change as elements
// are met in document order, so elements must be read in that order.
class Reader {
public:
    Reader(const pugi::xml_document& document, std::string_view text, const Places& places,
           std::string& error)
        : document_(document), text_(text), places_(places), error_(error) {}

    // Gathers the measures of each part first, whichever of the two layouts the document has, so
    // that read_part sees the same list either way. The time base is settled next, since each
    // duration read afterwards is turned into ticks with it. On false, error_ is set and parts may
    // hold those read before the failure.
    bool read(std::vector<ReadPart>& parts, std::int64_t& ticks_per_quarter) {
        const pugi::xml_node partwise = document_.child("score-partwise");
        const pugi::xml_node timewise = document_.child("score-timewise");
        const pugi::xml_node root = partwise ? partwise : timewise;
        if (!root) {
            const pugi::xml_node top = document_.document_element();
            error_ = places_.of(top) + ": the document is <" + std::string(top.name()) +
                     ">, not a MusicXML score (<score-partwise> or <score-timewise>)";
            return false;
        }
        std::map<std::string, std::string> names;
        for (const pugi::xml_node score_part : root.child("part-list").children("score-part"))
            names[score_part.attribute("id").value()] = score_part.child_value("part-name");
        // Each part's measures, as containers of its music.
        std::vector<std::pair<std::string, std::vector<pugi::xml_node>>> containers;
        // Finds a part by its id, or appends it, so parts are numbered by where their music first
        // appears and not by the part list. It returns an index because appending can move the
        // vector's elements; a reference taken from it lasts only until the next append.
        const auto part_index = [&](const std::string& id) {
            for (std::size_t i = 0; i < containers.size(); ++i) {
                if (containers[i].first == id) return i;
            }
            containers.push_back({id, {}});
            return containers.size() - 1;
        };
        if (partwise) {
            for (const pugi::xml_node part : root.children("part")) {
                // Two part elements with the same id share this list, so the measures of the
                // second follow those of the first.
                std::vector<pugi::xml_node>& measures =
                    containers[part_index(part.attribute("id").value())].second;
                for (const pugi::xml_node measure : part.children("measure"))
                    measures.push_back(measure);
            }
        } else {
            // Counts the measures passed, so that a part's list can be filled up to the present
            // one. A part first met in measure 3 gets two null nodes and then its music. A part
            // that stops early simply keeps a shorter list, which as_midi_file allows for.
            std::size_t count = 0;
            for (const pugi::xml_node measure : root.children("measure")) {
                ++count;
                for (const pugi::xml_node part : measure.children("part")) {
                    std::vector<pugi::xml_node>& measures =
                        containers[part_index(part.attribute("id").value())].second;
                    // A part missing from a measure keeps its place empty.
                    measures.resize(count - 1, pugi::xml_node());
                    measures.push_back(part);
                }
            }
        }
        // The divisions every part uses, for a time base that holds them all.
        std::int64_t base = kStepsPerBeat;
        // The divisions every part uses, found in the text, for a time base
        // that holds them all.
        for (std::size_t at = text_.find("<divisions>"); at != std::string_view::npos;
             at = text_.find("<divisions>", at + 1)) {
            const std::size_t from = at + std::strlen("<divisions>");
            const std::size_t to = text_.find('<', from);
            // If no '<' follows, the count is far too large and the limit of 32 characters takes
            // over; number_of then decides whether the piece is a number at all.
            const std::string digits(text_.substr(from, std::min<std::size_t>(to - from, 32)));
            const std::optional<double> value = number_of(digits.c_str());
            if (value && *value >= 1 && *value <= kMaxMusicXmlDivisions &&
                *value == std::floor(*value)) {
                // A base of 24 that meets divisions of 10 becomes 120, in which both a 24th and a
                // 10th of a quarter note are whole ticks. Once the limit is reached the base stays
                // there, and durations that do not fit it are rounded in duration_of.
                const std::int64_t lcm = std::lcm(base, static_cast<std::int64_t>(*value));
                base = lcm <= kMostTicksPerQuarter ? lcm : kMostTicksPerQuarter;
            }
        }
        // Must be set before the first read_part, which works out its default signature from it.
        ticks_per_quarter_ = base;
        ticks_per_quarter = base;
        for (auto& [id, measures] : containers) {
            ReadPart part;
            part.id = id;
            part.name = names.count(id) != 0 ? names[id] : "";
            if (!read_part(measures, part)) return false;
            parts.push_back(std::move(part));
        }
        return true;
    }

private:
    // Always returns false, so that a caller can report and leave in one statement.
    bool fail(const pugi::xml_node node, const std::string& what) {
        error_ = places_.of(node) + ": " + what;
        return false;
    }

    // A duration in ticks: a number of divisions at least 0 and at most
    // kMaxMusicXmlNoteQuarters quarter notes.
    bool duration_of(const pugi::xml_node node, std::int64_t& ticks) {
        // For backup and forward elements, whose duration still has to be looked up. Notes use the
        // other overload with the child that parts_of has already found.
        return duration_of(node, node.child("duration"), ticks);
    }
    bool duration_of(const pugi::xml_node node, const pugi::xml_node duration,
                     std::int64_t& ticks) {
        // A missing duration element reads as an empty text, so it ends in the same error as one
        // that is not a number; the place given is then that of the parent.
        const std::optional<double> value = number_of(duration.child_value());
        if (!value) {
            return fail(duration ? duration : node,
                        std::string("<") + node.name() + "> without a duration in divisions");
        }
        // With 8 divisions and 24 ticks to the quarter note, a duration of 3 is 3/8 of a quarter
        // and so 9 ticks. The limit is tested on the quotient before rounding, which keeps the
        // value within what llround can return.
        const double quarters = *value / divisions_;
        if (*value < 0 || quarters > kMaxMusicXmlNoteQuarters) {
            return fail(duration, "duration " + std::string(duration.child_value()) + " at " +
                                      std::to_string(static_cast<long long>(divisions_)) +
                                      " divisions a quarter note is not 0 to " +
                                      std::to_string(static_cast<int>(kMaxMusicXmlNoteQuarters)) +
                                      " quarter notes");
        }
        ticks = std::llround(quarters * static_cast<double>(ticks_per_quarter_));
        return true;
    }

    // Keeps a time within the bound on the music's whole length.
    bool within_bounds(const pugi::xml_node node, std::int64_t ticks) {
        // Tested at each step forward, not only at the end of a measure, so the running times stay
        // far from overflowing. The start used here is that of this part alone; as_midi_file tests
        // again once the measures of all parts are laid out.
        if (start_ + ticks > kMaxMusicXmlQuarters * ticks_per_quarter_) {
            return fail(node, "the music runs past " + std::to_string(kMaxMusicXmlQuarters) +
                                  " quarter notes");
        }
        return true;
    }

    bool read_part(const std::vector<pugi::xml_node>& measures, ReadPart& part) {
        // Nothing carries over from the part before: until its own attributes say otherwise, a
        // part has one division to the quarter note and measures of four quarter notes.
        divisions_ = 1;
        signature_ = 4 * ticks_per_quarter_;
        start_ = 0;
        for (std::size_t m = 0; m < measures.size(); ++m) {
            ReadMeasure measure;
            measure_number_ = static_cast<int>(m) + 1;
            // A null node stands for a measure the part is missing from. It is not read but still
            // added, since measure m of one part must line up with measure m of the others.
            if (measures[m] && !read_measure(measures[m], part, measure)) return false;
            measure.signature = signature_;
            // A measure in which nothing takes up time moves the start on by its signature, much
            // as as_midi_file does when no part plays in a measure.
            start_ += std::max(measure.extent, measure.extent == 0 ? signature_ : 0);
            if (measures[m] && !within_bounds(measures[m], 0)) return false;
            part.measures.push_back(std::move(measure));
        }
        return true;
    }

    bool read_attributes(const pugi::xml_node attributes) {
        // Read before the time signature and in force from here on, even in the middle of a
        // measure: durations already read keep the ticks they were given.
        if (const pugi::xml_node divisions = attributes.child("divisions")) {
            const std::optional<double> value = number_of(divisions.child_value());
            if (!value || *value <= 0 || *value > kMaxMusicXmlDivisions) {
                return fail(divisions,
                            "divisions " + std::string(divisions.child_value()) +
                                " are not a number above 0 and at most " +
                                std::to_string(static_cast<long>(kMaxMusicXmlDivisions)));
            }
            divisions_ = *value;
        }
        if (const pugi::xml_node time = attributes.child("time")) {
            double beats = 0;
            const pugi::xml_node beat_type = time.child("beat-type");
            const std::optional<double> unit = number_of(beat_type.child_value());
            // "3+2" beats add up.
            std::string text = time.child_value("beats");
            // Each piece between plus signs must be a number above 0 and at most 1000. "3+2" gives
            // the pieces "3" and "2" and so 5 beats. The loop also runs when from equals the size,
            // so "3+" ends in an empty piece and is refused.
            bool readable = !text.empty();
            for (std::size_t from = 0; readable && from <= text.size();) {
                const std::size_t plus = std::min(text.find('+', from), text.size());
                const std::optional<double> part =
                    number_of(text.substr(from, plus - from).c_str());
                readable = part.has_value() && *part > 0 && *part <= 1000;
                if (readable) beats += *part;
                from = plus + 1;
            }
            // Music without a measure, or a time element without beats, is no error: the earlier
            // signature stays in force. This has to come before the test of readable, which is
            // false for such an element.
            if (time.child("senza-misura") || !time.child("beats")) return true;
            if (!readable || !unit || *unit <= 0 || *unit > 1024) {
                return fail(time, "time signature " + text + "/" + beat_type.child_value() +
                                      " cannot be read");
            }
            // The signature is kept only as a length: 5 beats of an eighth are 5 * 4 / 8 = 2.5
            // quarter notes.
            signature_ = std::llround(beats * 4 / *unit * static_cast<double>(ticks_per_quarter_));
        }
        return true;
    }

    // Collects the tempo and key marks of a direction. Nothing here fails the import: what cannot
    // be read gives no mark. The measure's extent is not moved either, so a mark alone does not
    // lengthen a measure.
    void read_direction(const pugi::xml_node direction, std::int64_t at, ReadMeasure& measure) {
        // The offset is in divisions and may be negative, to place the mark before the cursor. One
        // that is too large is ignored, and the result is held at the start of the measure at the
        // earliest.
        std::int64_t offset = 0;
        if (const std::optional<double> value = number_of(direction.child_value("offset"))) {
            if (std::abs(*value / divisions_) <= kMaxMusicXmlNoteQuarters)
                offset =
                    std::llround(*value / divisions_ * static_cast<double>(ticks_per_quarter_));
        }
        const std::int64_t when = std::max<std::int64_t>(0, at + offset);
        double tempo = 0;
        // A tempo given for playback comes before the printed metronome mark, which is looked at
        // only while tempo is still 0.
        if (const std::optional<double> value =
                number_of(direction.child("sound").attribute("tempo").value())) {
            tempo = *value;
        }
        for (const pugi::xml_node type : direction.children("direction-type")) {
            for (const pugi::xml_node other : type.children("other-direction")) {
                if (const std::optional<int> key = key_of_text(other.child_value()))
                    measure.marks.push_back({when, 0, *key});
            }
            const pugi::xml_node metronome = type.child("metronome");
            if (tempo == 0 && metronome) {
                const std::optional<double> unit =
                    quarters_of_unit(metronome.child_value("beat-unit"));
                const char* per_minute = metronome.child_value("per-minute");
                const std::optional<double> count = first_number_in(per_minute);
                // MIDI tempos count quarter notes, so the mark is converted: a half note at 60
                // gives 60 * 2 = 120, and a dotted quarter at 80 gives 80 * 1 * 1.5 = 120.
                if (unit && count) {
                    const double dots = metronome.child("beat-unit-dot") ? 1.5 : 1.0;
                    tempo = *count * *unit * dots;
                }
            }
        }
        if (tempo > 0) measure.marks.push_back({when, tempo, 0});
    }

    // The children of a note that the import looks at, found in one pass.
    struct NoteParts {
        bool grace = false;
        bool chord = false;
        bool cue = false;
        bool rest = false;
        bool unpitched = false;
        bool tie_start = false;
        bool tie_stop = false;
        pugi::xml_node pitch;
        pugi::xml_node duration;
    };

    static void read_tie(const pugi::xml_node tie, NoteParts& parts) {
        const std::string_view type = tie.attribute("type").value();
        // A note may carry several tie elements, and the same tie may be given both as "tie" and
        // as "tied". The flags are therefore only ever set, never cleared, and other types leave
        // them as they are.
        parts.tie_start = parts.tie_start || type == "start";
        parts.tie_stop = parts.tie_stop || type == "stop";
    }

    static NoteParts parts_of(const pugi::xml_node note) {
        NoteParts parts;
        for (const pugi::xml_node child : note.children()) {
            const std::string_view name = child.name();
            if (name == "pitch") {
                parts.pitch = child;
            } else if (name == "duration") {
                parts.duration = child;
            } else if (name == "tie") {
                read_tie(child, parts);
            } else if (name == "notations") {
                for (const pugi::xml_node tied : child.children("tied")) read_tie(tied, parts);
            } else if (name == "chord") {
                parts.chord = true;
            } else if (name == "rest") {
                parts.rest = true;
            } else if (name == "grace") {
                parts.grace = true;
            } else if (name == "cue") {
                parts.cue = true;
            } else if (name == "unpitched") {
                parts.unpitched = true;
            }
        }
        return parts;
    }

    // Reads one note and moves the cursor. The counts decide the order: a grace note takes no time
    // and leaves before its duration is asked for, while rests, cue notes and unpitched notes
    // first take up their time and only then leave. Testing for them earlier would pull the notes
    // that follow out of place.
    bool read_note(const pugi::xml_node note, ReadPart& part, ReadMeasure& measure,
                   std::int64_t& cursor, std::int64_t& chord_start) {
        const NoteParts parts = parts_of(note);
        if (parts.grace) {
            ++part.grace;
            return true;
        }
        std::int64_t length = 0;
        if (!duration_of(note, parts.duration, length)) return false;
        // A chord note begins where the note before it began and leaves the cursor alone. When it
        // is longer than that note it still counts for the measure's extent.
        const std::int64_t start = parts.chord ? chord_start : cursor;
        if (!within_bounds(note, start + length)) return false;
        chord_start = start;
        if (!parts.chord) cursor = start + length;
        measure.extent = std::max(measure.extent, start + length);
        if (parts.cue) {
            ++part.cue;
            return true;
        }
        if (parts.rest) return true;
        if (parts.unpitched) {
            ++part.unpitched;
            return true;
        }
        const pugi::xml_node pitch = parts.pitch;
        if (!pitch) return fail(note, "a note without a pitch, rest or unpitched element");
        // The place of a letter in this string is its semitone above C: D is at 2, E at 4, F at 5,
        // B at 11. The spaces stand for the black keys, so a step of one space would be found and
        // has to be refused below.
        static constexpr std::string_view kSteps = "C D EF G A B";
        std::string_view step;
        std::optional<double> octave;
        // A pitch without "alter" is unaltered. One whose "alter" is there but cannot be read
        // becomes empty and is refused, so the two cases stay apart.
        std::optional<double> alter = 0.0;
        for (const pugi::xml_node child : pitch.children()) {
            const std::string_view name = child.name();
            if (name == "step") {
                step = child.child_value();
            } else if (name == "octave") {
                octave = number_of(child.child_value());
            } else if (name == "alter") {
                alter = number_of(child.child_value());
            }
        }
        const std::size_t semitone =
            step.size() == 1 ? kSteps.find(step[0]) : std::string_view::npos;
        if (semitone == std::string_view::npos || step[0] == ' ' || !octave || *octave < 0 ||
            *octave > 9 || *octave != std::floor(*octave) || !alter || std::abs(*alter) > 12) {
            return fail(pitch, std::string("pitch ") + pitch.child_value("step") +
                                   (pitch.child("alter") ? " alter " : "") +
                                   pitch.child_value("alter") + " octave " +
                                   pitch.child_value("octave") + " cannot be read");
        }
        // Only counted here; the key below is rounded to the nearest semitone, with halves going
        // away from zero, so an alter of 0.5 sounds a semitone higher.
        if (*alter != std::floor(*alter)) ++part.microtones;
        // Numbers keys as MIDI does, with C of octave 4 at 60: F of octave 4 with an alter of 1 is
        // 12 * 5 + 5 + 1 = 66.
        const int key = 12 * (static_cast<int>(*octave) + 1) + static_cast<int>(semitone) +
                        static_cast<int>(std::lround(*alter));
        const ReadNote read{start, start + length, key, parts.tie_start, parts.tie_stop};
        // Multiplied before the remainder is taken, so no fraction is lost. Both the start and the
        // end must fall on a step, and a note without length counts as off the grid too.
        const auto on_grid = [&](std::int64_t ticks) {
            return (ticks * kStepsPerBeat) % ticks_per_quarter_ == 0;
        };
        if (!on_grid(start) || !on_grid(start + length) || length == 0) {
            if (part.off_grid++ == 0)
                part.first_off_grid = "measure " + std::to_string(measure_number_);
        }
        ++part.pitched;
        measure.notes.push_back(read);
        return true;
    }

    // Walks the measure's elements in document order with one cursor. Several voices are written
    // one after the other with a "backup" between them, so the cursor goes back while the extent
    // keeps the furthest point reached. Elements with other names, barlines among them, are passed
    // over, so repeats are not played out.
    bool read_measure(const pugi::xml_node container, ReadPart& part, ReadMeasure& measure) {
        std::int64_t cursor = 0;
        std::int64_t chord_start = 0;
        for (const pugi::xml_node node : container.children()) {
            const std::string_view name = node.name();
            if (name == "note") {
                if (!read_note(node, part, measure, cursor, chord_start)) return false;
            } else if (name == "backup" || name == "forward") {
                std::int64_t length = 0;
                if (!duration_of(node, length)) return false;
                // A backup longer than the way already gone stops at the start of the measure,
                // since times in a measure are never negative.
                cursor =
                    name == "backup" ? std::max<std::int64_t>(0, cursor - length) : cursor + length;
                if (!within_bounds(node, cursor)) return false;
                measure.extent = std::max(measure.extent, cursor);
            } else if (name == "attributes") {
                if (!read_attributes(node)) return false;
            } else if (name == "direction") {
                read_direction(node, cursor, measure);
            } else if (name == "sound") {
                // A sound element may stand directly in the measure, outside a direction; it then
                // sets the tempo at the cursor.
                if (const std::optional<double> tempo = number_of(node.attribute("tempo").value());
                    tempo && *tempo > 0)
                    measure.marks.push_back({cursor, *tempo, 0});
            }
        }
        return true;
    }

    // The document, the places and the error text belong to the caller and must outlive the
    // Reader; the nodes it passes around point into the document.
    const pugi::xml_document& document_;
    std::string_view text_;
    const Places& places_;
    std::string& error_;
    std::int64_t ticks_per_quarter_ = kStepsPerBeat;
    // Kept as a double because a number of divisions that is not whole is accepted too.
    double divisions_ = 1;
    std::int64_t signature_ = 0;
    std::int64_t start_ = 0;  // of the measure being read, for the bound
    // Counts measures from 1 by their place in the part, not by the number written in the
    // document, and is used only to name the first note off the grid.
    int measure_number_ = 0;
};

// The DOCTYPE of a document, if it has one, must declare no entities:
// they are never expanded, and a document that counts on them would be
// read wrongly.
bool check_doctype(const pugi::xml_document& document, const Places& places, std::string& error) {
    for (const pugi::xml_node node : document.children()) {
        if (node.type() != pugi::node_doctype) continue;
        // A plain text search, so the word is refused wherever it stands in the DOCTYPE. The node
        // exists only because the document is parsed with parse_doctype; without that flag this
        // test would find nothing to look at.
        if (std::string_view(node.value()).find("<!ENTITY") != std::string_view::npos) {
            error = places.of(node) +
                    ": the DOCTYPE declares entities, which are never read; the file is refused";
            return false;
        }
    }
    return true;
}

// Before anything is parsed, the text is measured: its bytes, and, from its
// markup (comments, sections, declarations and quoted attribute values
// passed over), how many elements it holds and how deep they nest. A
// document the parser refuses later may be measured wrongly, but never
// beyond the bounds.
bool check_size(std::string_view text, const Places& places, std::string& error) {
    if (text.size() > kMaxMusicXmlBytes) {
        error = "the document is " + std::to_string(text.size()) + " bytes; at most " +
                std::to_string(kMaxMusicXmlBytes) + " are read";
        return false;
    }
    const std::size_t size = text.size();
    const char* const data = text.data();
    // Gives the position just past the text looked for, or the end of the document when it is
    // missing. An unclosed piece of markup therefore ends the loop and is left to the parser to
    // refuse.
    const auto find = [&](std::size_t from, std::string_view what) {
        const std::size_t at = text.find(what, from);
        return at == std::string_view::npos ? size : at + what.size();
    };
    std::size_t elements = 0;
    int depth = 0;
    for (std::size_t at = 0; at < size;) {
        const void* found = std::memchr(data + at, '<', size - at);
        if (found == nullptr) break;
        const std::size_t open = static_cast<std::size_t>(static_cast<const char*>(found) - data);
        const std::string_view rest = text.substr(open);
        if (rest.starts_with("</")) {
            --depth;
            at = find(open, ">");
        } else if (rest.starts_with("<?")) {
            at = find(open, "?>");
        } else if (rest.starts_with("<!--")) {
            // The search starts behind the opening marks, so that in "<!-->" the opening dashes
            // are not taken for the closing ones.
            at = find(open + 4, "-->");
        } else if (rest.starts_with("<![CDATA[")) {
            at = find(open, "]]>");
        } else if (rest.starts_with("<!")) {
            // A declaration, with its internal subset in brackets.
            const std::size_t bracket = text.find('[', open);
            // A DOCTYPE can hold whole declarations between brackets, and each of those ends in
            // '>' itself. When the bracket opens before the first '>', the end is looked for
            // behind the closing bracket instead.
            const std::size_t close = text.find('>', open);
            at = bracket < close ? find(find(bracket, "]"), ">") : find(open, ">");
        } else {
            if (++elements > kMaxMusicXmlElements) {
                error = places.at_offset(static_cast<std::ptrdiff_t>(open)) + ": more than " +
                        std::to_string(kMaxMusicXmlElements) + " elements";
                return false;
            }
            std::size_t end = open + 1;
            // Looks for the '>' that ends the tag. Quoted values are stepped over, since a '>' may
            // stand in them and would otherwise cut the tag short; a quote ends only at the same
            // kind of mark that began it.
            for (char quote = 0; end < size; ++end) {
                const char c = data[end];
                if (quote != 0) {
                    if (c == quote) quote = 0;
                } else if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '>') {
                    break;
                }
            }
            // The order of the tests matters: the depth grows only for a tag that is closed and
            // does not end in "/>", because such an element has no end tag that would bring the
            // depth down again.
            if (end < size && data[end - 1] != '/' && ++depth > kMaxMusicXmlDepth) {
                error = places.at_offset(static_cast<std::ptrdiff_t>(open)) +
                        ": elements nested more than " + std::to_string(kMaxMusicXmlDepth) +
                        " deep";
                return false;
            }
            at = end + 1;
        }
    }
    return true;
}

// The parts as the MIDI import takes them: one track a part, its pitched
// notes on a channel of its own, ties joined; every measure starts with a
// time signature of the length it is played with, tempo marks as tempo
// events (with the "TEMPO n" text where a MIDI tempo cannot say the mark),
// key numbers as "KY n" texts.
// A measure played for other than a whole number of quarter-note beats,
// which a bar cannot be: what is said, and what --fit does.
struct MeasureFix {
    // Says what is wrong with the measure. It is the whole message without --fit and the first
    // half of it with --fit.
    std::string text;
    // Says what was done about it, and is shown only with --fit.
    std::string fix;
};

// Lays out the measures first, since no note can be given its tick before the measures in front of
// it have their final length. Notes, ties, overlaps and notices follow part by part, and the
// tempos last, once the marks of all parts are gathered. A failure shows only in a non-empty
// error; the music returned with it is unfinished. joined_notes gets one count for each part, and
// measure_fixes is filled whether or not the caller means to fix anything.
MidiFile as_midi_file(const std::vector<ReadPart>& parts, std::int64_t ticks_per_quarter,
                      std::vector<long>& joined_notes, std::vector<MeasureFix>& measure_fixes,
                      std::vector<std::string>& notices, std::string& error) {
    joined_notes.assign(parts.size(), 0);
    MidiFile music;
    music.format = 1;
    music.ticks_per_quarter = static_cast<int>(ticks_per_quarter);
    std::size_t measures = 0;
    for (const ReadPart& part : parts) measures = std::max(measures, part.measures.size());
    // Each measure lasts as long as its fullest part plays, or as its time
    // signature says when no part plays anything in it.
    std::vector<std::int64_t> length(measures, 0);
    for (std::size_t m = 0; m < measures; ++m) {
        std::int64_t extent = 0;
        std::int64_t signature = 0;
        for (const ReadPart& part : parts) {
            if (m >= part.measures.size()) continue;
            extent = std::max(extent, part.measures[m].extent);
            // The first part that has this measure gives its signature; later parts are not
            // compared with it.
            if (signature == 0) signature = part.measures[m].signature;
        }
        length[m] = extent > 0 ? extent : signature;
    }
    // A measure of part of a beat more is made whole beats: the first with a
    // rest at its start (a pickup leads into the next bar), any other with a
    // rest at its end. Without --fit this is a problem like any other.
    std::vector<std::int64_t> shift(measures, 0);
    for (std::size_t m = 0; m < measures; ++m) {
        // Rounds up to whole quarter notes. With 24 ticks to the quarter note, a measure of 36
        // ticks plays 1.5 quarters: (36 + 23) / 24 = 2 beats, so the pad is 48 - 36 = 12 ticks.
        const std::int64_t beats = (length[m] + ticks_per_quarter - 1) / ticks_per_quarter;
        const std::int64_t pad = beats * ticks_per_quarter - length[m];
        if (pad == 0) continue;
        char played[32];
        std::snprintf(played, sizeof played, "%.4g",
                      static_cast<double>(length[m]) / static_cast<double>(ticks_per_quarter));
        measure_fixes.push_back({"measure " + std::to_string(m + 1) + " plays " + played +
                                     " quarter notes, not a whole number of beats",
                                 "lengthened to " + std::to_string(beats) +
                                     (beats == 1 ? " beat" : " beats") + " with a rest at its " +
                                     (m == 0 ? "start" : "end")});
        // Only the first measure moves its content: its notes and marks come later by the pad, so
        // the pickup still leads straight into the second measure. In other measures the larger
        // length alone leaves the rest at the end.
        if (m == 0) shift[m] = pad;
        length[m] += pad;
    }
    // Has one entry more than there are measures, so that start[m + 1] is the end of measure m,
    // the last one included.
    std::vector<std::int64_t> start(measures + 1, 0);
    for (std::size_t m = 0; m < measures; ++m) {
        start[m + 1] = start[m] + length[m];
        // Has to be tested again here: each measure now has the length of its fullest part and
        // perhaps a pad, so the sum can pass the bound although each part alone kept within it.
        if (start[m + 1] > kMaxMusicXmlQuarters * ticks_per_quarter) {
            error = "measure " + std::to_string(m + 1) + ": the music runs past " +
                    std::to_string(kMaxMusicXmlQuarters) + " quarter notes";
            return music;
        }
    }
    music.end_tick = start[measures];
    int previous_numerator = 0;
    int previous_power = 0;
    for (std::size_t m = 0; m < measures; ++m) {
        const std::int64_t played = start[m + 1] - start[m];
        // played / ticks_per_quarter quarter notes as n / 2^p of a whole.
        int power = 0;
        // Finds the smallest power that makes the numerator whole. With 24 ticks to the quarter
        // note, a measure of 72 leaves a remainder for 0 and 1, and for 2 gives 288 / 96 = 3, so
        // 3/4. As the measures are whole quarter notes by now, the power stops at 2 at the latest.
        // Only the length is told: six eighths also come out as 3/4, and four quarters as 1/1.
        while (power < 6 && (played * (std::int64_t{1} << power)) % (4 * ticks_per_quarter) != 0)
            ++power;
        const std::int64_t numerator =
            (played * (std::int64_t{1} << power) + 2 * ticks_per_quarter) / (4 * ticks_per_quarter);
        const int n = static_cast<int>(std::clamp<std::int64_t>(numerator, 1, 1 << 20));
        // Written only where it differs from the measure before. The starting values of 0 match no
        // signature, since the numerator is at least 1, so the first measure gets one.
        if (n != previous_numerator || power != previous_power)
            music.signatures.push_back({start[m], n, power});
        previous_numerator = n;
        previous_power = power;
    }
    // Shared by all parts and ordered by tick, so the tempo events written from it below need no
    // sorting.
    std::map<std::int64_t, double> tempos;
    for (std::size_t p = 0; p < parts.size(); ++p) {
        const ReadPart& part = parts[p];
        MidiTrackFacts facts;
        facts.name = part.name.substr(0, kMaxKeptTextBytes);
        // Parts go round all the channels but the percussion one. With 16 channels and percussion
        // on 10, the tenth part gets channel 11, and the sixteenth shares channel 1 with the
        // first.
        const int channel = static_cast<int>(p % (kMidiChannels - 1)) + 1;
        const int shown_channel = channel >= kPercussionChannel ? channel + 1 : channel;
        // The notes of each key whose tie is still open.
        std::map<int, std::vector<std::size_t>> open_ties;
        for (std::size_t m = 0; m < part.measures.size(); ++m) {
            const ReadMeasure& measure = part.measures[m];
            for (const ReadNote& note : measure.notes) {
                const std::int64_t on = start[m] + shift[m] + note.start;
                const std::int64_t off = start[m] + shift[m] + note.end;
                std::vector<std::size_t>& open = open_ties[note.key];
                bool joined = false;
                if (note.tie_stop) {
                    for (std::size_t i = 0; i < open.size(); ++i) {
                        MidiNote& earlier = music.notes[open[i]];
                        // A tie joins only when the earlier note ends exactly where this one
                        // begins. If a rest was added at the end of the measure between them, they
                        // no longer touch and the second stands as a note of its own, as does a
                        // note whose tie has no beginning.
                        if (earlier.off_tick != on) continue;
                        earlier.off_tick = std::max(earlier.off_tick, off);
                        // Three tied quarter notes become one note: the middle one has both flags,
                        // so the entry stays open and its end moves on twice. The last one closes
                        // it.
                        if (!note.tie_start) open.erase(open.begin() + static_cast<long>(i));
                        joined = true;
                        break;
                    }
                }
                if (joined) continue;
                music.notes.push_back({static_cast<int>(p) + 1, shown_channel, note.key, on, off});
                ++facts.notes_on_channel[static_cast<std::size_t>(shown_channel - 1)];
                ++joined_notes[p];
                if (note.tie_start) open.push_back(music.notes.size() - 1);
            }
            for (const ReadMark& mark : measure.marks) {
                // An offset can place a mark beyond its measure; it is held at the measure's end,
                // so it does not stray into later bars or past the end of the music.
                const std::int64_t at = std::min(start[m] + shift[m] + mark.at, start[m + 1]);
                if (mark.tempo > 0) {
                    tempos.emplace(at, mark.tempo);  // the first part's mark where two stand
                } else {
                    music.texts.push_back({at, static_cast<int>(p) + 1, key_text(mark.key)});
                }
            }
        }
        // Notes of one pitch that overlap (from two voices or staves) are
        // read as a MIDI file holds them: the first ends where the next
        // begins, and of two that begin together the longer is kept.
        std::vector<std::size_t> of_part;
        // Runs side by side with of_part: entry i describes the note at of_part[i]. The results
        // are read back by index, so the order and size of this list must stay as they are.
        std::vector<SoundingNote> sounding;
        for (std::size_t i = 0; i < music.notes.size(); ++i) {
            const MidiNote& note = music.notes[i];
            if (note.track != static_cast<int>(p) + 1) continue;
            of_part.push_back(i);
            sounding.push_back({static_cast<long>(note.on_tick), static_cast<long>(note.off_tick),
                                note.key, 0, 0, note.key});
        }
        std::vector<std::string> overlaps;
        end_same_pitch_overlaps(sounding, static_cast<int>(p), overlaps);
        long left_out = 0;
        for (std::size_t i = 0; i < of_part.size(); ++i) {
            MidiNote& note = music.notes[of_part[i]];
            note.off_tick = sounding[i].off_tick;
            // A note left without length is not erased at once, since that would shift the indices
            // in of_part. Track 0 marks it instead, which no part uses because tracks count from
            // 1, and the counts made when it was added are taken back.
            if (note.off_tick <= note.on_tick) {
                note.track = 0;  // taken out below
                ++left_out;
                --facts.notes_on_channel[static_cast<std::size_t>(note.channel - 1)];
                --joined_notes[p];
            }
        }
        // Done before the next part, whose notes are then appended behind what is left of this
        // one.
        std::erase_if(music.notes, [](const MidiNote& note) { return note.track == 0; });
        // Each part gets a track, even one without notes, so track numbers stay equal to part
        // numbers.
        music.tracks.push_back(facts);
        const std::string who =
            source_label("part", static_cast<int>(p) + 1) +
            (part.name.empty() ? "" : " \"" + host::shown_name(part.name) + "\"");
        // Adds a line to the notices only when there is something to count, so a part read in full
        // stays silent.
        const auto said = [&](long count, const std::string& what) {
            if (count > 0) {
                std::string line = who;
                line += ": " + std::to_string(count) + " ";
                line += what;
                notices.push_back(std::move(line));
            }
        };
        said(part.grace, part.grace == 1 ? "grace note left out" : "grace notes left out");
        said(part.cue, part.cue == 1 ? "cue note left out" : "cue notes left out");
        said(part.off_grid, std::string(part.off_grid == 1 ? "note" : "notes") +
                                " off the step grid (tuplets or values shorter than a 32nd) "
                                "placed on the nearest step, the first in " +
                                part.first_off_grid);
        said(part.microtones, std::string(part.microtones == 1 ? "microtone" : "microtones") +
                                  " rounded to the nearest semitone");
        const auto ended = static_cast<long>(overlaps.size()) - left_out;
        said(ended, std::string(ended == 1 ? "note" : "notes") +
                        " ended where the next note of its pitch begins");
        said(left_out, std::string(left_out == 1 ? "note" : "notes") +
                           " left out where a note of its pitch as long or longer begins at the "
                           "same time");
    }
    for (const auto& [tick, bpm] : tempos) {
        // A MIDI tempo is the length of a quarter note in microseconds: 120 beats a minute give
        // 60,000,000 / 120 = 500,000. The clamp keeps very fast or very slow marks within what the
        // event can hold.
        const double microseconds = std::round(60'000'000.0 / bpm);
        music.tempos.push_back(
            {tick, 1,
             static_cast<std::uint32_t>(std::clamp(
                 microseconds, 1.0, static_cast<double>(kMaxMidiMicrosecondsPerQuarter)))});
        // The text carries the tempo as a whole number. A mark that rounds to 0 or is larger than
        // 16 bits allow gets no text, only the event.
        const long mark = std::lround(bpm);
        if (mark >= 1 && mark <= INT16_MAX)
            music.texts.push_back({tick, 1, tempo_text(static_cast<int>(mark))});
    }
    const auto by_tick = [](const auto& a, const auto& b) { return a.tick < b.tick; };
    // The texts were added part by part with the tempos at the end, so they have to be put in
    // order of time. A stable sort keeps key texts ahead of tempo texts at the same tick, and in
    // the same way notes that begin together stay in the order of their parts.
    std::stable_sort(music.texts.begin(), music.texts.end(), by_tick);
    std::stable_sort(music.notes.begin(), music.notes.end(),
                     [](const MidiNote& a, const MidiNote& b) { return a.on_tick < b.on_tick; });
    return music;
}

}  // namespace

// Each step must succeed before the next one runs, and the score is handed on only to the MIDI
// import near the end, so an error in reading the MusicXML leaves it untouched. What the MIDI
// import reports about tracks is then completed or replaced with what is known about parts.
MidiImport import_musicxml(std::span<const std::uint8_t> bytes,
                           const MusicXmlImportOptions& options, Score& score) {
    MidiImport result;
    // Declared out here because text may come to view it, and text is used until the parts have
    // been read.
    std::string unpacked;
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (looks_like_zip(bytes)) {
        // The compressed size is bounded here and the unpacked size by the limit given to
        // unpack_mxl, since a small archive can unpack to a very large text.
        if (bytes.size() > kMaxMxlBytes) {
            result.error = "the compressed file is " + std::to_string(bytes.size()) +
                           " bytes; at most " + std::to_string(kMaxMxlBytes) + " are read";
            return result;
        }
        if (!unpack_mxl(bytes, kMaxMusicXmlBytes, unpacked, result.error)) return result;
        text = unpacked;
    }
    // Made only after unpacking, so that places refer to the XML and not to the bytes of the
    // container.
    const Places places(text);
    // The measures below read the bytes as UTF-8, the encoding of MusicXML
    // files; a document in UTF-16 (a zero byte among its first ones) is said
    // to be one rather than misread.
    if (text.substr(0, 4).find('\0') != std::string_view::npos) {
        result.error = "line 1, column 1: the document is not UTF-8 (UTF-16 is not read)";
        return result;
    }
    if (!check_size(text, places, result.error)) return result;
    // The document is loaded from a copy of the text and read as UTF-8 without conversion, so the
    // offsets of its nodes match the text that places counts in. It has to stay alive while Reader
    // uses its nodes.
    pugi::xml_document document;
    // Entities are not expanded (the parser never does), nor is anything
    // outside the document loaded; the DOCTYPE is kept to be checked.
    const pugi::xml_parse_result parsed = document.load_buffer(
        text.data(), text.size(), pugi::parse_default | pugi::parse_doctype, pugi::encoding_utf8);
    if (!parsed) {
        result.error = places.at_offset(parsed.offset) + ": not well-formed XML (" +
                       parsed.description() + ")";
        return result;
    }
    if (!check_doctype(document, places, result.error)) return result;
    std::vector<ReadPart> parts;
    std::int64_t ticks_per_quarter = kStepsPerBeat;
    if (!Reader(document, text, places, result.error).read(parts, ticks_per_quarter)) return result;

    // Parts are asked for by number, counting from 1 in the order of their first appearance; a
    // number out of range ends the import before anything is built.
    for (const int p : options.parts) {
        if (p < 1 || p > static_cast<int>(parts.size())) {
            result.error = "has " + std::to_string(parts.size()) + " parts; there is no " +
                           source_label("part", p);
            return result;
        }
    }
    // The parts taken: those asked for; else, of a document of two parts
    // neither of which is percussion only, both in their order (as the
    // export writes a score, an empty track included); else the first two
    // that hold pitched notes.
    std::vector<int> taken = options.parts;
    // A part with no notes of either kind is not percussion only, so an empty part of a two-part
    // document is still taken.
    const auto percussion_only = [](const ReadPart& part) {
        return part.pitched == 0 && part.unpitched > 0;
    };
    if (taken.empty()) {
        if (parts.size() == 2 && !percussion_only(parts[0]) && !percussion_only(parts[1])) {
            taken = {1, 2};
        } else {
            // Stops at two parts. Fewer may be found, or none at all, when the document has little
            // pitched music.
            for (std::size_t p = 0; p < parts.size() && taken.size() < 2; ++p) {
                if (parts[p].pitched > 0) taken.push_back(static_cast<int>(p) + 1);
            }
        }
    }
    std::vector<std::string> notices;
    std::vector<long> joined_notes;
    std::vector<MeasureFix> measure_fixes;
    // All parts go in, not only those taken, so that the measure lengths and the tempo and key
    // marks of the others count as well.
    const MidiFile music =
        as_midi_file(parts, ticks_per_quarter, joined_notes, measure_fixes, notices, result.error);
    if (!result.error.empty()) return result;
    MidiImportOptions midi;
    midi.fit = options.fit;
    // Part numbers can be given as track numbers because as_midi_file writes one track for each
    // part, in order.
    midi.tracks = taken;
    if (taken.empty()) {
        // Nothing pitched to take: the bars and marks come alone.
        midi.tracks.clear();
    }
    // Replaces the whole result. Nothing is lost, as its error was empty by now and the notices
    // and measure fixes are still held in lists of their own.
    result = import_midi_file(music, midi, score);
    // The measures made whole beats, as the MIDI import's own changes.
    for (auto fix = measure_fixes.rbegin(); fix != measure_fixes.rend(); ++fix) {
        if (options.fit) {
            result.changes.insert(result.changes.begin(), fix->text + ": " + fix->fix);
        } else {
            result.problems.insert(result.problems.begin(), fix->text);
            // Without --fit, a measure that is not whole beats means the import did not succeed,
            // whatever the MIDI import itself made of the lengthened music.
            result.ok = false;
        }
    }
    if (options.fit && !measure_fixes.empty()) {
        result.summary.insert(result.summary.begin(),
                              std::to_string(measure_fixes.size()) +
                                  (measure_fixes.size() == 1 ? " measure" : " measures") +
                                  " lengthened to whole beats");
    }
    // The choice, told of parts.
    std::vector<ImportSource> sources;
    for (std::size_t p = 0; p < parts.size(); ++p) {
        ImportSource source;
        source.kind = "part";
        source.number = static_cast<int>(p) + 1;
        source.name = parts[p].name;
        // Tied notes count once here and unpitched ones are included, so a part that holds only
        // percussion still shows up with its notes.
        source.notes = joined_notes[p] + parts[p].unpitched;
        const auto asked = std::find(taken.begin(), taken.end(), source.number);
        if (asked != taken.end()) {
            source.choice = SourceChoice::kTaken;
            // The place in the list of parts taken, counted from 0: asking for parts 3 and 1 puts
            // part 3 on score track 0 and part 1 on track 1.
            source.score_track = static_cast<int>(asked - taken.begin());
        } else if (!options.parts.empty()) {
            // Comes first among the reasons for leaving a part out: when the caller named the
            // parts, neither percussion nor the limit of two played a role in the choice.
            source.choice = SourceChoice::kNotAsked;
        } else if (percussion_only(parts[p])) {
            source.choice = SourceChoice::kPercussion;
        } else {
            source.choice = SourceChoice::kBeyondTwo;
        }
        // A part without notes is worth a line only when it was taken. This also drops empty parts
        // that would otherwise be listed as beyond the first two.
        if (source.notes > 0 || source.choice == SourceChoice::kTaken) sources.push_back(source);
        if (source.choice == SourceChoice::kTaken && parts[p].unpitched > 0) {
            notices.push_back(source_text(source) + ": " + std::to_string(parts[p].unpitched) +
                              " unpitched (percussion) notes left out");
        }
    }
    // Takes the place of the sources and choice lines from the MIDI import, which would speak of
    // tracks and options the user of a MusicXML file never gave.
    result.sources = sources;
    result.choice = choice_lines(sources, "--parts");
    // Put ahead of the notices of the MIDI import, in the order in which the work was done.
    result.notices.insert(result.notices.begin(), notices.begin(), notices.end());
    return result;
}

}  // namespace zrk::music
