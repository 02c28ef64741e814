// A score from a Standard MIDI File of format 0 or 1: two sources (tracks or
// channels) become score tracks 0 and 1, times are quantised to steps, tempo
// events become tempo marks and time signatures bar lengths, and whatever the
// score file cannot hold is listed rather than dropped.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "music/import_sources.h"
#include "score/score_file.h"

namespace zrk::music {

struct MidiImportOptions {
    std::vector<int> tracks;    // file tracks, counted from 1, for score tracks 0 and 1
    std::vector<int> channels;  // or MIDI channels 1 to 16
    // Make it fit: fold pitches by octaves into range, cut after bar 130,
    // drop the notes beyond 32 a bar, split bars of more than 5 beats, hold
    // tempo marks to 32767, move a time signature inside a bar to the next
    // bar line and merge notes of one pitch sounding at once in a track,
    // each change listed.
    bool fit = false;
};

// At most this many problems or changes are listed one by one; the rest
// are counted in a last line.
inline constexpr std::size_t kMaxListedImportLines = 100'000;

struct MidiImport {
    bool ok = false;
    // Set when the file cannot be read at all or the sources asked for are
    // not there.
    std::string error;
    // What does not fit, one line each ("bar 3, step 5, track 0, note C8
    // (MIDI 108): ..."), in the order of the music; the import failed when
    // any is left.
    std::vector<std::string> problems;
    // True when --fit would mend every problem listed.
    bool fit_mends_all = true;
    // With `fit`, every change made, in the same form, and one line a kind
    // of change counting them ("1,204 notes moved up an octave").
    std::vector<std::string> changes;
    std::vector<std::string> summary;
    // The sources of the file and the choice made, and one line each for
    // the sources taken and the ones left out and why.
    std::vector<ImportSource> sources;
    std::vector<std::string> choice;
    // What else a user should know: what was read leniently, notes cut,
    // and how far rounding the tempos moves the end of the piece.
    std::vector<std::string> notices;
    // The steps of work the import took (see MidiFile::work).
    std::size_t work = 0;
};

// Reads the file into `score` (which is complete only when the import
// succeeds). Bars run to the end of the longest track, the last one counted
// whole; notes start at their nearest step, last at least one step, and are
// split at bar lines; tempo events become marks of whole beats a minute (a
// "TEMPO n" text beside one, as the export writes for marks that a MIDI
// tempo cannot carry, gives the mark when the two agree); "KY n" text
// events, as the export writes them, give the bars' keys.
MidiImport import_midi(std::span<const std::uint8_t> bytes, const MidiImportOptions& options,
                       Score& score);

struct MidiFile;
// The same import of music already read into notes and events, as a reader
// of another format gives them, so that it fits the score by the same rules
// and says so in the same words.
MidiImport import_midi_file(const MidiFile& music, const MidiImportOptions& options, Score& score);

// What a MIDI file holds as the import sees it, for `info`: its format and
// tracks, and its sources with the choice the import makes with `options`.
struct MidiFileSummary {
    std::string error;  // set when the file cannot be read
    int format = 0;
    int tracks = 0;
    int ticks_per_quarter = 0;
    bool by_track = true;  // the sources are tracks, else channels
    std::vector<ImportSource> sources;
};
MidiFileSummary summarise_midi_file(std::span<const std::uint8_t> bytes,
                                    const MidiImportOptions& options = {});

}  // namespace zrk::music
