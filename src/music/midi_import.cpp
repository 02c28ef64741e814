/*
 * Turns a parsed MIDI file into a two-track score laid out in bars of steps, or lists what does
 * not fit. choose_sources picks the tracks or channels to take, and Importer::run then lays out
 * bars from the time signatures, places the notes and tempos in them, and writes the score once
 * nothing stands in the way. Misfits found along the way go to one IssueLog, whose report must
 * come after the last of them and decides which are changes and which are problems. Steps inside a
 * bar and bar numbers in messages count from 1, bar indices and score tracks from 0.
 */
#include "music/midi_import.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "music/midi_export.h"
#include "music/midi_file_reader.h"
#include "music/musical_reading.h"
#include "music/score_timeline.h"

namespace zrk::music {
namespace {

constexpr int kMaxBeats = kStepsPerBar / kStepsPerBeat;  // 5
// Tempo marks are stored in the score as 16-bit integers, so this is the largest one a cell can
// hold.
constexpr long kMaxTempoMark = INT16_MAX;
constexpr int kOctave = 12;
// Bars are laid out this far at most; beyond it only "more" is said.
constexpr int kMaxLaidOutBars = 100'000;
// A source with fewer notes than this fraction of the fullest one is left
// for the later ones: a count-in or a sound effect, not a voice of the tune.
constexpr long kFewerNotesDivisor = 10;
// Rounding the tempos to whole beats a minute is said when it moves the end
// of the piece by more than this.
constexpr double kTempoDriftSaidSeconds = 0.005;

// One bar of the laid-out grid. Bars follow each other without gaps, each starting at the end of
// the one before, which is what lets bar_of find a step by binary search.
struct Bar {
    long start = 0;  // in steps from the start of the music
    int beats = 0;
    // The first step after the bar, not part of it, so a step equal to end() belongs to the next
    // bar.
    long end() const { return start + steps_of_bar(beats); }
};

// The kinds of change --fit makes, each counted in a summary line.
enum class ChangeKind {
    kNone,
    kSignatureMoved,
    kBarSplit,
    kFoldedUp,
    kFoldedDown,
    kTempoHeld,
    kDropped,
    kBarsCut,
    kMerged,
};

// One thing that does not fit: where, what, and, when --fit can mend it,
// what it then does. `octaves` counts the octaves of a fold, for its summary.
struct Issue {
    // Together with step this is the place the report sorts by; the sort keeps the order of
    // finding for issues at the same place.
    int bar = 0;  // counted from 1
    int step = 0;
    std::string text;
    bool fixable = false;
    // Stays empty when the issue is not fixable, since IssueLog::add then never calls the function
    // that words it.
    std::string fix;
    ChangeKind kind = ChangeKind::kNone;
    int octaves = 0;
};

// The part of a note that lies inside one bar; a note held over a bar line becomes several of
// these.
struct Piece {
    int step = 0;  // in its bar, from 1
    int length = 0;
    int pitch = 0;
    // The file's own MIDI note before folding, kept for messages. It takes no part in the
    // ordering, so two pieces that differ only here count as equal.
    int key = 0;
    // Orders by step, then pitch, then length. This decides both the order of the entries written
    // to the score and which notes are dropped from a bar that is too full.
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

// 1204 as "1,204".
std::string with_thousands(std::size_t count) {
    std::string digits = std::to_string(count);
    // Commas go in from the right, so the positions still to come are not shifted by those already
    // placed. 1234567 gets one at 4 and then at 1, giving 1,234,567; stopping above 0 keeps 123456
    // from starting with a comma.
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3)
        digits.insert(static_cast<std::size_t>(at), ",");
    return digits;
}

// Words one line for a kind of change and its total. The octaves matter to folds alone: kFoldedUp
// with 2 octaves and a count of 3 gives "3 notes moved up 2 octaves".
std::string summary_line(ChangeKind kind, int octaves, std::size_t count) {
    const bool one = count == 1;
    const std::string n = with_thousands(count) + " ";
    const std::string by = octaves == 1 ? "an octave" : std::to_string(octaves) + " octaves";
    switch (kind) {
        case ChangeKind::kSignatureMoved:
            return n + (one ? "time signature" : "time signatures") + " moved to the next bar line";
        case ChangeKind::kBarSplit:
            return n + (one ? "time signature's bars" : "time signatures' bars") +
                   " split into bars of at most 5 beats";
        case ChangeKind::kFoldedUp:
            return n + (one ? "note" : "notes") + " moved up " + by;
        case ChangeKind::kFoldedDown:
            return n + (one ? "note" : "notes") + " moved down " + by;
        case ChangeKind::kTempoHeld:
            return n + (one ? "tempo" : "tempos") + " held to 32767";
        case ChangeKind::kDropped:
            return n + (one ? "note" : "notes") + " dropped past 32 in a bar";
        case ChangeKind::kBarsCut:
            return n + (one ? "bar" : "bars") + " cut after bar 130";
        case ChangeKind::kMerged:
            return n + (one ? "note" : "notes") +
                   " merged with a note of the same pitch sounding at the same time";
        case ChangeKind::kNone:
            break;
    }
    return "";
}

// The issues found, each counted; only the first kMaxListedImportLines keep
// their text, which is made only for those, so that a file of many faults
// costs its count and no more.
class IssueLog {
public:
    // The cap is on issues stored, so what gets listed is the first ones found, not the first ones
    // in the score.
    bool listing() const { return issues_.size() < kMaxListedImportLines; }

    // `text` and `fix` make the issue's words, only when it is listed.
    template <typename Text, typename Fix>
    void add(int bar, int step, bool fixable, ChangeKind kind, int octaves, const Text& text,
             const Fix& fix, std::size_t count = 1) {
        if (fixable) {
            ++fixable_;
            // Folds by different distances are keyed apart, so notes moved one octave and notes
            // moved two get separate summary lines. The other kinds pass 0 octaves and share one
            // line each.
            Count& c = counts_[{kind, octaves}];
            // A zero total marks a kind not met before, so each call must add at least 1;
            // otherwise the kind would be given a new place in the summary order.
            if (c.count == 0) c.first = order_++;
            c.count += count;
        } else {
            ++unfixable_;
        }
        if (listing()) {
            // The words are made right here, while the caller's locals are alive, so the callables
            // may capture by reference.
            issues_.push_back({bar, step, text(), fixable, fixable ? fix() : "", kind, octaves});
        } else {
            // Beyond the cap an issue lives on in the counters alone, which is enough for the "and
            // N more" lines and for the verdict.
            ++unlisted_;
            unlisted_fixable_ += fixable ? 1 : 0;
        }
    }

    bool any_unfixable() const { return unfixable_ > 0; }

    // Sorts the stored issues by place and hands them out: with fit, the fixable ones become
    // changes and the rest problems; without it, they are all problems. It must run once, after
    // the last add.
    void report(bool fit, MidiImport& result) {
        std::stable_sort(issues_.begin(), issues_.end(), [](const Issue& a, const Issue& b) {
            return a.bar != b.bar ? a.bar < b.bar : a.step < b.step;
        });
        for (const Issue& issue : issues_) {
            if (fit && issue.fixable) {
                result.changes.push_back(issue.text + ": " + issue.fix);
            } else {
                result.problems.push_back(issue.text);
            }
        }
        // With fit, the unlisted fixable issues are spoken of under the changes, so they are taken
        // off here. An unfixable issue past the cap still yields a problem line, and so an import
        // with one never passes as clear of problems.
        const std::size_t unlisted_problems = fit ? unlisted_ - unlisted_fixable_ : unlisted_;
        if (unlisted_problems > 0)
            result.problems.push_back("and " + with_thousands(unlisted_problems) + " more");
        if (fit && unlisted_fixable_ > 0)
            result.changes.push_back("and " + with_thousands(unlisted_fixable_) + " more changes");
        // Set in both modes, so that a caller who ran without fit can tell whether running with it
        // would be enough.
        result.fit_mends_all = unfixable_ == 0;
        if (!fit) return;
        std::vector<std::pair<std::size_t, std::string>> lines;
        for (const auto& [kind, c] : counts_)
            lines.emplace_back(c.first, summary_line(kind.first, kind.second, c.count));
        // Each kind has its own first number, so the lines come out in the order the kinds were
        // first met, and the text is never needed to break a tie.
        std::sort(lines.begin(), lines.end());
        for (auto& line : lines) result.summary.push_back(std::move(line.second));
    }

private:
    struct Count {
        // The rank of this kind among the kinds met, taken from order_ when its first issue
        // arrives.
        std::size_t first = 0;
        std::size_t count = 0;
    };
    std::vector<Issue> issues_;
    std::map<std::pair<ChangeKind, int>, Count> counts_;
    std::size_t order_ = 0;
    std::size_t fixable_ = 0;
    std::size_t unfixable_ = 0;
    std::size_t unlisted_ = 0;
    std::size_t unlisted_fixable_ = 0;
};

// Which sources the import takes: tracks when two or more hold pitched
// notes (or they are asked for), else channels.
struct SourceChoiceResult {
    bool by_track = true;
    // Percussion notes of a track taken by default are left out.
    bool percussion_left_out = true;
    // In track or channel order, holding untaken sources too, each with the reason it was left in
    // its choice field.
    std::vector<ImportSource> sources;
    // Not empty when an asked-for track does not exist; sources is then empty and nothing should
    // be imported.
    std::string error;
};

// Works in one of three modes: tracks asked for, else channels asked for, else a default choice of
// at most two pitched sources. Tracks win when both lists are given. The importer and the file
// summary both call it, so they agree on what would be taken.
SourceChoiceResult choose_sources(const MidiFile& file, const MidiImportOptions& options) {
    SourceChoiceResult result;
    const auto track_source = [&](std::size_t index) {
        const MidiTrackFacts& facts = file.tracks[index];
        ImportSource source;
        source.kind = "track";
        source.number = static_cast<int>(index) + 1;
        source.name = facts.name;
        for (int c = 0; c < kMidiChannels; ++c) {
            const int count = facts.notes_on_channel[static_cast<std::size_t>(c)];
            if (count > 0) source.channels.push_back(c + 1);
            source.notes += count;
        }
        return source;
    };
    // Totals over the whole file, since one channel may be used by several tracks.
    std::array<long, kMidiChannels> channel_notes{};
    std::array<std::string, kMidiChannels> channel_names{};
    std::size_t pitched_tracks = 0;
    for (const MidiTrackFacts& facts : file.tracks) {
        long pitched = 0;
        for (int c = 0; c < kMidiChannels; ++c) {
            const int count = facts.notes_on_channel[static_cast<std::size_t>(c)];
            channel_notes[static_cast<std::size_t>(c)] += count;
            // A channel takes the name of the first track that has both notes on it and a name;
            // nameless tracks are passed over because the entry is still empty after them.
            if (count > 0 && channel_names[static_cast<std::size_t>(c)].empty())
                channel_names[static_cast<std::size_t>(c)] = facts.name;
            if (c + 1 != kPercussionChannel) pitched += count;
        }
        if (pitched > 0) ++pitched_tracks;
    }
    const auto channel_source = [&](int channel) {
        ImportSource source;
        source.kind = "channel";
        source.number = channel;
        // In a file of one track a channel has no name of its own.
        if (file.tracks.size() > 1)
            source.name = channel_names[static_cast<std::size_t>(channel - 1)];
        source.channels = {channel};
        source.notes = channel_notes[static_cast<std::size_t>(channel - 1)];
        return source;
    };

    if (!options.tracks.empty()) {
        // A track named outright is taken whole, its channel 10 notes included.
        result.percussion_left_out = false;
        // The numbers are checked before the sources are built, so an error comes back with an
        // empty list.
        for (const int t : options.tracks) {
            if (t < 1 || t > static_cast<int>(file.tracks.size())) {
                result.error = "has " + std::to_string(file.tracks.size()) +
                               " tracks; there is no track " + std::to_string(t);
                return result;
            }
        }
        for (std::size_t i = 0; i < file.tracks.size(); ++i) {
            ImportSource source = track_source(i);
            const auto asked =
                std::find(options.tracks.begin(), options.tracks.end(), source.number);
            if (asked != options.tracks.end()) {
                source.choice = SourceChoice::kTaken;
                // The position in the asked list decides the score track, not the order in the
                // file: asking for 3 then 1 puts track 3 on score track 0 and track 1 on score
                // track 1. place_notes has room for score tracks 0 and 1, so a list must not hold
                // more than two entries.
                source.score_track = static_cast<int>(asked - options.tracks.begin());
            }
            // Silent sources are normally not worth listing, but one asked for by number stays, so
            // that its score track is shown even when empty.
            if (source.notes > 0 || source.choice == SourceChoice::kTaken)
                result.sources.push_back(source);
        }
        return result;
    }
    if (!options.channels.empty()) {
        result.by_track = false;
        result.percussion_left_out = false;
        for (int channel = 1; channel <= kMidiChannels; ++channel) {
            ImportSource source = channel_source(channel);
            const auto asked = std::find(options.channels.begin(), options.channels.end(), channel);
            if (asked != options.channels.end()) {
                source.choice = SourceChoice::kTaken;
                source.score_track = static_cast<int>(asked - options.channels.begin());
            }
            if (source.notes > 0 || source.choice == SourceChoice::kTaken)
                result.sources.push_back(source);
        }
        return result;
    }

    // With fewer than two pitched tracks, as in a format 0 file, the voices can be told apart by
    // channel alone.
    result.by_track = pitched_tracks >= 2;
    if (result.by_track) {
        for (std::size_t i = 0; i < file.tracks.size(); ++i) {
            if (track_source(i).notes > 0) result.sources.push_back(track_source(i));
        }
    } else {
        for (int channel = 1; channel <= kMidiChannels; ++channel) {
            if (channel_notes[static_cast<std::size_t>(channel - 1)] > 0)
                result.sources.push_back(channel_source(channel));
        }
    }
    // The pitched notes of each source: those on a channel other than 10.
    std::vector<long> pitched(result.sources.size(), 0);
    // The pitched count of the fullest source, against which the others are measured. With 500
    // here a source needs 50 notes to count as full: 50 x 10 reaches 500, while 49 x 10 does not.
    long most = 0;
    for (std::size_t i = 0; i < result.sources.size(); ++i) {
        const ImportSource& source = result.sources[i];
        if (result.by_track) {
            const MidiTrackFacts& facts = file.tracks[static_cast<std::size_t>(source.number - 1)];
            pitched[i] = source.notes -
                         facts.notes_on_channel[static_cast<std::size_t>(kPercussionChannel - 1)];
        } else {
            pitched[i] = source.number == kPercussionChannel ? 0 : source.notes;
        }
        most = std::max(most, pitched[i]);
    }
    // The first two pitched sources, passing over one with far fewer notes
    // while enough others are left.
    std::vector<std::size_t> candidates;
    // Counts the sources that reach the threshold. Whether there are two of them decides which
    // reason an untaken sparse source is given.
    std::size_t full = 0;
    for (std::size_t i = 0; i < result.sources.size(); ++i) {
        if (pitched[i] == 0) {
            result.sources[i].choice = SourceChoice::kPercussion;
            continue;
        }
        candidates.push_back(i);
        if (pitched[i] * kFewerNotesDivisor >= most) ++full;
    }
    // Indices into result.sources, filled in two passes: the full sources first, then sparse ones
    // if there is still room. With 20, 500 and 400 notes the last two are taken; with just 20 and
    // 500 the second pass adds the first source after all.
    std::vector<std::size_t> taken;
    for (const std::size_t i : candidates) {
        if (taken.size() < 2 && pitched[i] * kFewerNotesDivisor >= most) taken.push_back(i);
    }
    for (const std::size_t i : candidates) {
        if (taken.size() < 2 && std::find(taken.begin(), taken.end(), i) == taken.end())
            taken.push_back(i);
    }
    // The second pass may have added an earlier source after a later one. Sorting restores file
    // order, so of 20 and 500 notes the sparse first source still becomes score track 0.
    std::sort(taken.begin(), taken.end());
    for (const std::size_t i : candidates) {
        const bool is_taken = std::find(taken.begin(), taken.end(), i) != taken.end();
        if (is_taken) continue;
        // Sparseness is the reason only if two full sources existed to be preferred. Otherwise the
        // source lost its place to earlier ones and is simply past the second.
        result.sources[i].choice = pitched[i] * kFewerNotesDivisor < most && full >= 2
                                       ? SourceChoice::kFewerNotes
                                       : SourceChoice::kBeyondTwo;
    }
    for (std::size_t n = 0; n < taken.size(); ++n) {
        result.sources[taken[n]].choice = SourceChoice::kTaken;
        result.sources[taken[n]].score_track = static_cast<int>(n);
    }
    // Notes on channel 2 alone are track 1's, as the export writes them, so
    // that a score whose track 0 is empty comes back whole.
    if (!result.by_track && taken.size() == 1 &&
        result.sources[taken[0]].number == kChannelOfTrack[1]) {
        result.sources[taken[0]].score_track = 1;
        // Channel 1 has no notes in this case, or it would be pitched and taken as well, so it is
        // not in the list yet. Putting it in front keeps channel order. The insertion shifts the
        // indices held in taken, which is why the score track above is set first.
        ImportSource first = channel_source(kChannelOfTrack[0]);
        first.choice = SourceChoice::kTaken;
        first.score_track = 0;
        result.sources.insert(result.sources.begin(), first);
    }
    return result;
}

// Carries out one import. It keeps references to the music and the options, so both must outlive
// it, and its bars, issues and counters only ever grow, so run is meant to be called once on each
// object.
class Importer {
public:
    Importer(const MidiFile& music, const MidiImportOptions& options)
        : music_(music), options_(options) {}

    long to_step(std::int64_t tick) const {
        // The nearest step, a half rounded up.
        const auto q = static_cast<std::int64_t>(music_.ticks_per_quarter);
        // Adding q before dividing by 2q is what rounds to the nearest. With 480 ticks a quarter,
        // tick 480 gives (960 x kStepsPerBeat + 480) / 960, which is kStepsPerBeat once the half
        // is cut away. Ticks are held to 2^28 by the reader, so the product stays well inside 64
        // bits.
        return static_cast<long>((tick * 2 * kStepsPerBeat + q) / (2 * q));
    }

    // The bar holding a step, counted from 0, or -1 past the bars laid out.
    int bar_of(long step) const {
        // Finds the first bar starting after the step; the one before it is the only bar that can
        // hold it. No such bar exists when none are laid out, and past the end of the last bar the
        // check below gives -1.
        const auto it = std::upper_bound(bars_.begin(), bars_.end(), step,
                                         [](long s, const Bar& bar) { return s < bar.start; });
        if (it == bars_.begin()) return -1;
        const int index = static_cast<int>(it - bars_.begin()) - 1;
        return step < bars_[static_cast<std::size_t>(index)].end() ? index : -1;
    }

    // Fills bars_ from step 0 until end_step is covered, so the last bar may reach beyond it. The
    // other steps of the import look places up through these bars, so this has to run before them.
    void lay_out_bars(long end_step) {
        // Bar lengths in beats until a time signature says otherwise.
        std::vector<int> pattern = {4};
        std::size_t next = 0;
        long start = 0;
        // The position within pattern, which has more than one entry when a long bar is split.
        // Each new time signature starts its pattern from the beginning.
        std::size_t part = 0;
        while (start < end_step) {
            ++work_;
            // A far-off end tick could otherwise ask for a huge number of bars. Notes and tempos
            // past this point find no bar and are skipped.
            if (static_cast<int>(bars_.size()) >= kMaxLaidOutBars) {
                more_bars_ = true;
                break;
            }
            // Time signatures up to this bar line apply from it; one that
            // fell inside the bar before is moved here.
            while (next < music_.signatures.size() &&
                   to_step(music_.signatures[next].tick) <= start) {
                ++work_;
                const MidiTimeSignature& signature = music_.signatures[next++];
                const long at = to_step(signature.tick);
                const int bar = static_cast<int>(bars_.size()) + 1;
                // The signature fell after the start of the last bar laid out, or it would have
                // been taken at that bar's line. So there is a bar that holds it, and it now takes
                // effect one bar line late.
                if (at < start) {
                    const int inside = bar_of(at);
                    const int step =
                        static_cast<int>(at - bars_[static_cast<std::size_t>(inside)].start) + 1;
                    issues_.add(
                        inside + 1, step, true, ChangeKind::kSignatureMoved, 0,
                        [&] {
                            return place(inside + 1, step) + ": time signature " +
                                   signature_text(signature) + " inside a bar";
                        },
                        [&] { return "moved to the start of bar " + std::to_string(bar); });
                }
                // Of several signatures reaching the same bar line the last one holds, though each
                // of them has its own issues recorded.
                pattern = bar_lengths(signature, bar);
                part = 0;
            }
            // Starts the split over, so 7/4 gives bars of 4, 3, 4, 3 beats and so on. The pattern
            // is never empty and its lengths are at least 1, so the loop always moves forward.
            if (part >= pattern.size()) part = 0;
            bars_.push_back({start, pattern[part]});
            start = bars_.back().end();
            ++part;
        }
        // Time signatures past the last bar line change nothing; they are
        // counted as work all the same.
        work_ += music_.signatures.size() - next;
    }

    static std::string signature_text(const MidiTimeSignature& signature) {
        // The power is a log2, so 3 prints as 8. Larger powers are printed as a power of two,
        // because shifting a long that far could overflow it.
        const std::string denominator = signature.denominator_power < 31
                                            ? std::to_string(1L << signature.denominator_power)
                                            : "2^" + std::to_string(signature.denominator_power);
        return std::to_string(signature.numerator) + "/" + denominator;
    }

    // The bar lengths in beats that a time signature gives, and the problem
    // when they are not 1 to 5 whole beats.
    std::vector<int> bar_lengths(const MidiTimeSignature& signature, int bar) {
        // A signature is usable when its beats divide evenly: 6/8 has 24 / 8 = 3 beats, while 3/8
        // leaves 12 % 8 = 4 and is refused. The power is tested before it is used in a shift, so
        // an outsized one never reaches the shift.
        const int power = signature.denominator_power;
        const int numerator = signature.numerator;
        // Quarter beats are numerator x 4 / 2^power.
        const bool whole = power <= 6 && numerator > 0 && (numerator * 4) % (1 << power) == 0;
        const std::string text = place(bar, 1) + ": time signature " + signature_text(signature);
        // Recorded as not fixable, so the import fails even with --fit.
        if (!whole) {
            issues_.add(
                bar, 1, false, ChangeKind::kNone, 0,
                [&] { return text + " is not a whole number of quarter-note beats"; },
                [] { return std::string(); });
            // A stand-in grid lets the rest of the file be checked.
            return {4};
        }
        const int beats = numerator * 4 / (1 << power);
        if (beats <= kMaxBeats) return {beats};
        // The fewest bars of at most 5 beats, rounded up. The beats are then spread evenly with
        // the longer bars first: 7 gives 2 bars of 4 + 3, and 11 gives 3 bars of 4 + 4 + 3.
        const int count = (beats + kMaxBeats - 1) / kMaxBeats;
        std::vector<int> parts;
        parts.reserve(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i)
            parts.push_back(beats / count + (i < beats % count ? 1 : 0));
        issues_.add(
            bar, 1, true, ChangeKind::kBarSplit, 0,
            [&] { return text + " has " + std::to_string(beats) + " beats; a bar has 1 to 5"; },
            [&] {
                std::string split;
                for (const int p : parts) split += (split.empty() ? "" : " + ") + std::to_string(p);
                return "each of its bars split into bars of " + split + " beats";
            });
        return parts;
    }

    // Fills the lookup from source number to score track that score_track_of reads. On an error
    // just result.error is set and the lookup stays empty.
    void choose(MidiImport& result) {
        SourceChoiceResult choice = choose_sources(music_, options_);
        if (!choice.error.empty()) {
            result.error = choice.error;
            return;
        }
        by_track_ = choice.by_track;
        percussion_left_out_ = choice.percussion_left_out;
        // Source numbers count from 1, so there is one slot more than there are sources and slot 0
        // is never assigned. A value of -1 means not taken.
        score_track_of_source_.assign(by_track_ ? music_.tracks.size() + 1 : kMidiChannels + 1, -1);
        for (const ImportSource& source : choice.sources) {
            if (source.choice == SourceChoice::kTaken)
                score_track_of_source_[static_cast<std::size_t>(source.number)] =
                    source.score_track;
        }
        // The lines have to be made before the sources are moved into the result.
        result.choice = choice_lines(choice.sources, by_track_ ? "--tracks" : "--channels");
        result.sources = std::move(choice.sources);
    }

    // Gives 0 or 1 for a note to import and -1 for one to leave out. Percussion inside a track
    // taken by default is left out here, although the track itself is taken.
    int score_track_of(const MidiNote& note) const {
        if (by_track_ && percussion_left_out_ && note.channel == kPercussionChannel) return -1;
        const std::size_t source = static_cast<std::size_t>(by_track_ ? note.track : note.channel);
        return source < score_track_of_source_.size() ? score_track_of_source_[source] : -1;
    }

    // A note of a score track from its first step to its end, its pitch
    // folded into range.
    struct TrackNote {
        long start = 0;
        long end = 0;
        int first_bar = 0;  // counted from 0
        int pitch = 0;
        int key = 0;  // the MIDI note of the file
    };

    // Works in two passes. The first rounds the notes to steps and folds their pitches; the second
    // merges and places them track by track, since clashes can be judged only once a track's notes
    // have their final pitches.
    void place_notes() {
        std::array<std::vector<TrackNote>, 2> of_track;
        for (const MidiNote& note : music_.notes) {
            ++work_;
            const int track = score_track_of(note);
            if (track < 0) {
                // Counts percussion just where the rest of its track was taken; that of untaken
                // tracks is covered by the choice lines.
                if (by_track_ && percussion_left_out_ && note.channel == kPercussionChannel &&
                    score_track_of_source_[static_cast<std::size_t>(note.track)] >= 0) {
                    ++percussion_notes_left_out_;
                }
                continue;
            }
            const long start = to_step(note.on_tick);
            // Start and end are rounded separately, so a short note can end on the step it starts
            // at. It is then given one step, which keeps it from vanishing.
            const long end = std::max(to_step(note.off_tick), start + 1);
            const int first_bar = bar_of(start);
            // The start lies beyond the last bar laid out, which happens when the layout stopped
            // at its limit.
            if (first_bar < 0) continue;
            // Tested before folding, so a note in the bars cut away raises no pitch issue of its
            // own.
            if (first_bar >= kMaxBars) {
                ++notes_cut_;
                continue;
            }
            const int pitch = folded_pitch(
                note, first_bar,
                static_cast<int>(start - bars_[static_cast<std::size_t>(first_bar)].start) + 1,
                track);
            of_track[static_cast<std::size_t>(track)].push_back(
                {start, end, first_bar, pitch, note.key});
        }
        for (int track = 0; track < 2; ++track) {
            std::vector<TrackNote>& notes = of_track[static_cast<std::size_t>(track)];
            merge_same_pitch(notes, track);
            for (const TrackNote& note : notes) {
                // The merge leaves a note that was merged away without length, and such a note
                // must not reach the bars.
                if (note.end > note.start) place_note(note, track);
            }
        }
    }

    // A score track cannot play two notes of one pitch at once, and the
    // exports would cut or leave one out. Folding by octaves brings them
    // together, and so can two channels of one track or rounding to steps:
    // they are merged by the rule the exports read a track by (the first
    // ends where the next begins; of two that begin together the longer is
    // kept), each merge a change --fit makes, else a problem.
    void merge_same_pitch(std::vector<TrackNote>& notes, int track) {
        std::vector<SoundingNote> sounding;
        sounding.reserve(notes.size());
        // Entry i of sounding stands for entry i of notes. Both the callback's indices and the
        // ends read back below rely on that match. The pitch used is the folded one, so two file
        // notes an octave apart can meet here.
        for (const TrackNote& note : notes)
            sounding.push_back({note.start, note.end, note.pitch, 0, 0, note.pitch});
        work_ += notes.size();
        resolve_same_pitch_overlaps(sounding, [&](std::size_t changed, std::size_t met,
                                                  SamePitchOverlap how) {
            const TrackNote& note = notes[changed];
            const TrackNote& other = notes[met];
            // Safe to look up, as the notes kept start inside a laid-out bar before the last one
            // allowed.
            const std::pair<int, int> at = bar_and_step(note.start);
            const int bar = at.first;
            const int step = at.second;
            issues_.add(
                bar, step, true, ChangeKind::kMerged, 0,
                [&] {
                    return place(bar, step) + ", track " + std::to_string(track) + ", " +
                           note_text(note.key) + ": sounds at once with " +
                           (other.key == note.key
                                ? "another of its pitch"
                                : note_text(other.key) + ", both " +
                                      note_name(midi_note_of_pitch(note.pitch)) + " in the score");
                },
                [&] {
                    if (how == SamePitchOverlap::kLeftOut)
                        return std::string("merged into the other, which is as long or longer");
                    const std::pair<int, int> next = bar_and_step(other.start);
                    return "ended at " + place(next.first, next.second) +
                           ", where the other begins";
                });
        });
        for (std::size_t i = 0; i < notes.size(); ++i) notes[i].end = sounding[i].off_tick;
    }

    // The bar, counted from 1, and the step in it of a step inside the bars
    // laid out.
    std::pair<int, int> bar_and_step(long at) const {
        const int bar = bar_of(at);
        return {bar + 1, static_cast<int>(at - bars_[static_cast<std::size_t>(bar)].start) + 1};
    }

    // Places a note in the bars it spans, split at each bar line.
    void place_note(const TrackNote& note, int track) {
        // Goes from the bar the note starts in through each bar that begins before its end. Each
        // piece is clipped to its bar, so a note held over a line continues at step 1 of the next
        // bar with the length that is left.
        for (int bar = note.first_bar; bars_[static_cast<std::size_t>(bar)].start < note.end;) {
            ++work_;
            const Bar& b = bars_[static_cast<std::size_t>(bar)];
            const long from = std::max(note.start, b.start);
            const long to = std::min(note.end, b.end());
            if (bar >= kMaxBars) {
                // Counted once, however many bars after the last it spans.
                ++notes_cut_;
                break;
            }
            place_piece(bar, track, static_cast<int>(from - b.start) + 1,
                        static_cast<int>(to - from), note.pitch, note.key);
            // A note may ring on past the last bar laid out; what remains there is not placed.
            if (++bar >= static_cast<int>(bars_.size())) break;
        }
    }

    // The note's pitch index, folded by octaves into range when it lies
    // outside (an issue either way).
    int folded_pitch(const MidiNote& note, int bar, int step, int track) {
        const int pitch = pitch_of_midi_note(note.key);
        // Pitch indices run from 1 to kPitches, both included.
        if (pitch >= 1 && pitch <= kPitches) return pitch;
        // Moves by the fewest whole octaves that bring the pitch into range. Pitch 0 needs (1 +
        // 11) / 12 = 1 octave and becomes 12; -11 also needs 1 and becomes 1; -12 needs 2. The
        // result is in range as long as kPitches covers at least one octave.
        const int folded = pitch < 1
                               ? pitch + kOctave * ((1 - pitch + kOctave - 1) / kOctave)
                               : pitch - kOctave * ((pitch - kPitches + kOctave - 1) / kOctave);
        // Positive for a move up and negative for one down; the sign picks the kind of change and
        // the absolute value is what gets counted.
        const int octaves = (folded - pitch) / kOctave;
        issues_.add(
            bar + 1, step, true, octaves > 0 ? ChangeKind::kFoldedUp : ChangeKind::kFoldedDown,
            std::abs(octaves),
            [&] {
                return place(bar + 1, step) + ", track " + std::to_string(track) + ", " +
                       note_text(note.key) +
                       (pitch < 1 ? ": below the lowest pitch " : ": above the highest pitch ") +
                       note_name(midi_note_of_pitch(pitch < 1 ? 1 : kPitches));
            },
            [&] {
                return "moved " + std::to_string(std::abs(octaves)) +
                       (std::abs(octaves) == 1 ? " octave " : " octaves ") +
                       (octaves > 0 ? "up" : "down") + " to " +
                       note_name(midi_note_of_pitch(folded));
            });
        return folded;
    }

    void place_piece(int bar, int track, int step, int length, int pitch, int key) {
        std::vector<Piece>& list =
            pieces_[static_cast<std::size_t>(bar)][static_cast<std::size_t>(track)];
        list.push_back({step, length, pitch, key});
        // A bar holds 32 notes a track: past twice that, the ones that sort
        // last are dropped at once, so that a bar holds no more than that
        // however many notes the file stacks into it.
        if (list.size() >= 2 * static_cast<std::size_t>(kNoteEntries)) drop_past_32(bar, track);
    }

    // Sorts one bar of one track and cuts it to the entries a bar can hold. Cutting early gives
    // the same notes as one sort at the end, because a piece that already has 32 before it can
    // never come back among the first 32. The sort also puts the list in the order the score is
    // written in.
    void drop_past_32(int bar, int track) {
        std::vector<Piece>& list =
            pieces_[static_cast<std::size_t>(bar)][static_cast<std::size_t>(track)];
        std::stable_sort(list.begin(), list.end());
        work_ += list.size();
        for (std::size_t i = kNoteEntries; i < list.size(); ++i) {
            // The issue refers to the piece itself, so the list is shortened only after the loop.
            const Piece& p = list[i];
            const int b = bar + 1;
            issues_.add(
                b, p.step, true, ChangeKind::kDropped, 0,
                [&] {
                    return place(b, p.step) + ", track " + std::to_string(track) + ", " +
                           note_text(p.key) + ": more than 32 notes in the bar";
                },
                [] { return std::string("dropped"); });
        }
        if (list.size() > static_cast<std::size_t>(kNoteEntries)) list.resize(kNoteEntries);
    }

    // The tempo texts the export writes beside tempo events it cannot make
    // exact, by the tick they stand at, matched to the tempo events of that
    // tick whose microseconds agree.
    void place_tempo_marks(Score& score) {
        std::size_t text_index = 0;
        std::unordered_map<std::uint32_t, int> marks_at_tick;
        std::int64_t marks_tick = -1;
        for (const MidiTempo& tempo : music_.tempos) {
            ++work_;
            if (tempo.tick != marks_tick) {
                // A text counts only for tempo events at its own tick, so the lookup is emptied
                // whenever the tick changes. Both lists are sorted by tick, which lets text_index
                // move forward alone.
                marks_at_tick.clear();
                marks_tick = tempo.tick;
                while (text_index < music_.texts.size() &&
                       music_.texts[text_index].tick < tempo.tick) {
                    ++text_index;
                    ++work_;
                }
                // Reads the texts of this tick without moving text_index past them; the loop above
                // skips them when a later tempo comes. A text is thus visited at most twice.
                for (std::size_t t = text_index;
                     t < music_.texts.size() && music_.texts[t].tick == tempo.tick; ++t) {
                    ++work_;
                    if (const std::optional<int> mark = tempo_mark_of_text(music_.texts[t].text))
                        marks_at_tick[static_cast<std::uint32_t>(
                            midi_tempo_of_mark(*mark).microseconds)] = *mark;
                }
            }
            // The text is trusted over the rounded microseconds only when converting its mark
            // gives exactly the microseconds of this event. This is how a mark the export could
            // not write exactly comes back unchanged.
            const auto written = marks_at_tick.find(tempo.microseconds_per_quarter);
            // The file's own timing follows the mark where one was written.
            seconds_per_quarter_.push_back(written != marks_at_tick.end()
                                               ? 60.0 / written->second
                                               : tempo.microseconds_per_quarter / 1e6);
            const long step_of_tempo = to_step(tempo.tick);
            const int bar = bar_of(step_of_tempo);
            if (bar < 0 || bar >= kMaxBars) continue;  // counted with the bars cut
            const int step =
                static_cast<int>(step_of_tempo - bars_[static_cast<std::size_t>(bar)].start) + 1;
            // The written mark is used first, else the tempo worked out from the microseconds.
            // Zero microseconds would mean an endless speed, so it is given a value just over the
            // limit and is held like other tempos that are too fast, such as 1,000 microseconds,
            // or 60,000 beats a minute.
            long bpm = written != marks_at_tick.end() ? written->second
                       : tempo.microseconds_per_quarter > 0
                           ? tempo_bpm_of_midi(tempo.microseconds_per_quarter)
                           : kMaxTempoMark + 1;
            if (bpm > kMaxTempoMark) {
                issues_.add(
                    bar + 1, step, true, ChangeKind::kTempoHeld, 0,
                    [&] {
                        return place(bar + 1, step) + ": tempo " +
                               (tempo.microseconds_per_quarter > 0
                                    ? std::to_string(bpm) + " beats a minute"
                                    : "of 0 microseconds a quarter note") +
                               " is above the highest tempo mark, " + std::to_string(kMaxTempoMark);
                    },
                    [] { return "held to " + std::to_string(kMaxTempoMark); });
                bpm = kMaxTempoMark;
            }
            // In the score each bar takes kStepsPerBar cells whatever its number of beats, so the
            // cell is not the step counted from the start of the music.
            score.TEMPO(bar * kStepsPerBar + step) = static_cast<std::int16_t>(bpm);
        }
    }

    // Catches bars with more than 32 notes that never reached the early cut, and sorts the rest.
    // It must run after the notes are placed and before the report.
    void check_note_counts() {
        for (std::size_t bar = 0; bar < pieces_.size(); ++bar) {
            for (std::size_t track = 0; track < 2; ++track) {
                drop_past_32(static_cast<int>(bar), static_cast<int>(track));
            }
        }
    }

    // Seconds from the start to a tick as the file's tempos say.
    double file_seconds_at(std::int64_t tick) const {
        double seconds = 0;
        std::int64_t from = 0;
        double quarter = 0.5;  // 120 beats a minute until a tempo says otherwise
        for (std::size_t i = 0; i < music_.tempos.size() && music_.tempos[i].tick < tick; ++i) {
            seconds += static_cast<double>(music_.tempos[i].tick - from) * quarter;
            from = music_.tempos[i].tick;
            quarter = seconds_per_quarter_[i];
        }
        seconds += static_cast<double>(tick - from) * quarter;
        return seconds / music_.ticks_per_quarter;
    }

    // Says how far the whole beats a minute of the marks move the end of
    // the piece from where the file's own tempos put it.
    void say_tempo_drift(const Score& score, long end_step, MidiImport& result) const {
        // The mark cell of each step really played, without the unused cells after short bars. It
        // needs the beats of the bars already written to the score, and at least one bar, since
        // the last value is taken below.
        std::vector<int> marks;
        for (int bar = 1; bar <= score.LAST && static_cast<long>(marks.size()) < end_step; ++bar) {
            const int steps = steps_of_bar(score.NUME(bar));
            for (int step = 1; step <= steps && static_cast<long>(marks.size()) < end_step; ++step)
                marks.push_back(score.TEMPO((bar - 1) * kStepsPerBar + step));
        }
        const double score_end = step_start_seconds(marks).back();
        // The tick matching the same number of steps, not the file's own end, so that cut bars or
        // a rounded end do not pass for drift.
        const std::int64_t end_tick =
            static_cast<std::int64_t>(marks.size()) * music_.ticks_per_quarter / kStepsPerBeat;
        const double file_end = file_seconds_at(end_tick);
        const double drift = score_end - file_end;
        // For scale: if 130.4 beats a minute becomes 130, 100 quarter notes last 46.154 s instead
        // of 46.012 s and this is said.
        if (std::abs(drift) <= kTempoDriftSaidSeconds) return;
        const double drift_seconds = std::fabs(drift);
        char text[160];
        std::snprintf(text, sizeof text,
                      "the tempos as whole beats a minute end the piece %.3f s %s than the file "
                      "does (%.3f s against %.3f s)",
                      drift_seconds, drift > 0 ? "later" : "earlier", score_end, file_end);
        result.notices.emplace_back(text);
    }

    // The order is fixed: sources, bars, notes, tempos, note counts, then the report, each step
    // using what the ones before it set. The score is left untouched if the choice of sources
    // fails. If problems are found later it is already overwritten but has no notes, so it is of
    // use only when ok is set.
    MidiImport run(Score& score) {
        MidiImport result;
        result.notices = music_.notices;
        choose(result);
        if (!result.error.empty()) return result;
        long end_step = to_step(music_.end_tick);
        // Rounding can put a note's start on or after the rounded end of the file. Stretching the
        // end to one step past each taken start makes sure there is a bar for it, unless the
        // layout hits its limit.
        for (const MidiNote& note : music_.notes) {
            if (score_track_of(note) >= 0) end_step = std::max(end_step, to_step(note.on_tick) + 1);
        }
        lay_out_bars(end_step);
        const int bars = std::min<int>(static_cast<int>(bars_.size()), kMaxBars);
        pieces_.assign(static_cast<std::size_t>(bars), {});
        place_notes();
        if (percussion_notes_left_out_ > 0) {
            result.notices.push_back(with_thousands(percussion_notes_left_out_) +
                                     (percussion_notes_left_out_ == 1 ? " note" : " notes") +
                                     " on channel 10 of the tracks taken left out, percussion "
                                     "(--tracks takes them)");
        }

        score = Score{};
        score.header = kScoreHeaderLine;
        score.LAST = static_cast<std::int16_t>(bars);
        // With no bars the loop that writes them does not run, and these two values are what the
        // empty score keeps.
        score.NUME(1) = 4;
        score.TEMPO(1) = kDefaultTempoBpm;
        place_tempo_marks(score);
        // A mark placed at the first step may have been 0; the piece still has to open with a
        // tempo.
        if (score.TEMPO(1) == 0) score.TEMPO(1) = kDefaultTempoBpm;
        check_note_counts();
        if (static_cast<int>(bars_.size()) > kMaxBars || more_bars_) {
            // The number the summary gives: 140 bars laid out give 10 cut. When the layout stopped
            // at its limit, only the bars laid out are counted.
            const std::size_t cut = bars_.size() - kMaxBars;
            issues_.add(
                kMaxBars + 1, 1, true, ChangeKind::kBarsCut, 0,
                [&] {
                    const std::string bars_over =
                        more_bars_ ? "bars 131 to more than " + std::to_string(kMaxLaidOutBars)
                        : bars_.size() == kMaxBars + 1
                            ? std::string("bar 131")
                            : "bars 131 to " + std::to_string(bars_.size());
                    return bars_over + ": a score has at most 130 bars (" +
                           std::to_string(notes_cut_) + (notes_cut_ == 1 ? " note" : " notes") +
                           " there)";
                },
                [] { return std::string("cut"); }, cut);
        }
        // The last issue has been added by now, including the one for cut bars, whose text needs
        // the final count of notes cut.
        issues_.report(options_.fit, result);
        result.work = music_.work + work_;
        // Without fit one issue is enough to stop here; with it, only those that cannot be mended
        // do.
        if (!result.problems.empty()) return result;

        std::size_t text_index = 0;
        int key = 0;
        for (int bar = 1; bar <= bars; ++bar) {
            const Bar& b = bars_[static_cast<std::size_t>(bar - 1)];
            score.NUME(bar) = static_cast<std::int16_t>(b.beats);
            // Takes in the texts up to the end of this bar, so a key given in the middle of a bar
            // holds for that whole bar, and the last one wins. The key carries on through later
            // bars until another comes.
            while (text_index < music_.texts.size() &&
                   to_step(music_.texts[text_index].tick) < b.end()) {
                // Added straight to the result because its total has already been taken from
                // work_.
                ++result.work;
                if (const std::optional<int> k = key_of_text(music_.texts[text_index].text))
                    key = *k;
                ++text_index;
            }
            score.KY(bar) = static_cast<std::int16_t>(key);
            for (int track = 0; track < 2; ++track) {
                NoteArray& notes = track == 0 ? score.A : score.B;
                const std::vector<Piece>& list =
                    pieces_[static_cast<std::size_t>(bar - 1)][static_cast<std::size_t>(track)];
                // The list was sorted and cut by check_note_counts, so the entries come out in
                // step order and fit the bar's 32 places.
                for (std::size_t i = 0; i < list.size(); ++i) {
                    const int entry = static_cast<int>(i) + 1;
                    notes(bar, entry, 0) = static_cast<std::int16_t>(list[i].step);
                    notes(bar, entry, 1) = static_cast<std::int16_t>(list[i].length);
                    notes(bar, entry, 2) = static_cast<std::int16_t>(list[i].pitch);
                }
            }
        }
        if (bars > 0) {
            say_tempo_drift(
                score, std::min<long>(end_step, bars_[static_cast<std::size_t>(bars - 1)].end()),
                result);
        }
        result.ok = true;
        return result;
    }

private:
    const MidiFile& music_;
    const MidiImportOptions& options_;
    bool by_track_ = true;
    bool percussion_left_out_ = true;
    std::vector<int> score_track_of_source_;
    std::vector<Bar> bars_;
    bool more_bars_ = false;
    IssueLog issues_;
    // By bar index, then score track; sized to the bars kept, so an index must be below kMaxBars.
    std::vector<std::array<std::vector<Piece>, 2>> pieces_;
    // Notes starting after the last bar kept, together with those that start before it and ring
    // over its end.
    long notes_cut_ = 0;
    long percussion_notes_left_out_ = 0;
    // The length of a quarter note from each tempo event on, in seconds.
    std::vector<double> seconds_per_quarter_;
    // Steps of work done here, added to the reader's own count in the result; it shows that the
    // effort stays in proportion to the file.
    std::size_t work_ = 0;
};

}  // namespace

MidiImport import_midi(std::span<const std::uint8_t> bytes, const MidiImportOptions& options,
                       Score& score) {
    MidiImport result;
    MidiFile music;
    // On a read error the score is left as it was and the result carries just the message.
    if (!read_midi_file(bytes, music, result.error)) return result;
    return Importer(music, options).run(score);
}

MidiImport import_midi_file(const MidiFile& music, const MidiImportOptions& options, Score& score) {
    return Importer(music, options).run(score);
}

// Describes the file and the sources an import with these options would take, without making a
// score. If the choice fails, the format, track count and resolution are already filled in beside
// the error.
MidiFileSummary summarise_midi_file(std::span<const std::uint8_t> bytes,
                                    const MidiImportOptions& options) {
    MidiFileSummary summary;
    MidiFile music;
    if (!read_midi_file(bytes, music, summary.error)) return summary;
    summary.format = music.format;
    summary.tracks = static_cast<int>(music.tracks.size());
    summary.ticks_per_quarter = music.ticks_per_quarter;
    SourceChoiceResult choice = choose_sources(music, options);
    if (!choice.error.empty()) {
        summary.error = choice.error;
        return summary;
    }
    summary.by_track = choice.by_track;
    summary.sources = std::move(choice.sources);
    return summary;
}

}  // namespace zrk::music
