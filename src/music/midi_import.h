// A score from a Standard MIDI File of format 0 or 1: two sources (tracks or
// channels) become score tracks 0 and 1, times are quantised to steps, tempo
// events become tempo marks and time signatures bar lengths, and whatever the
// score file cannot hold is listed rather than dropped.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "scorefile/score_file.h"

namespace zrk::music {

struct MidiImportOptions {
    std::vector<int> tracks;    // file tracks, counted from 1, for score tracks 0 and 1
    std::vector<int> channels;  // or MIDI channels 1 to 16
    // Make it fit: fold pitches by octaves into range, cut after bar 130,
    // drop the notes beyond 32 a bar, split bars of more than 5 beats, hold
    // tempo marks to 32767 and move a time signature inside a bar to the next
    // bar line, each change listed.
    bool fit = false;
};

struct MidiImport {
    bool ok = false;
    // Set when the file cannot be read at all or the sources asked for are
    // not there.
    std::string error;
    // What does not fit, one line each ("bar 3, step 5, track 0, note C8
    // (MIDI 108): ..."), in the order of the music; the import failed when
    // any is left.
    std::vector<std::string> problems;
    // With `fit`, every change made, in the same form.
    std::vector<std::string> changes;
    // Sources with notes that were not taken.
    std::vector<std::string> notices;
};

// Reads the file into `score` (which is complete only when the import
// succeeds). Bars run to the end of the longest track, the last one counted
// whole; notes start at their nearest step, last at least one step, and are
// split at bar lines; tempo events become marks of whole beats a minute;
// "KY n" text events, as the export writes them, give the bars' keys.
MidiImport import_midi(std::span<const std::uint8_t> bytes, const MidiImportOptions& options,
                       Score& score);

}  // namespace zrk::music
