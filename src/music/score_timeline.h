// A score laid out in time as the MIDI bridge and the notation export read
// it: the bars one after another, every note from its start step over its
// length as the note list holds it (not the player's reduced voices), the
// tempo marks above 0 at their steps and the key at every change. What the
// reading cannot place is said once, here, in the words both exports use.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "score/score_file.h"

namespace zrk::music {

struct TimelineNote {
    int track = 0;    // 0 or 1
    int bar = 0;      // the bar of its entry, counted from 1
    int step = 0;     // its start step in that bar, from 1
    int pitch = 0;    // the pitch index as the list holds it
    long start = 0;   // steps from the start of bar 1
    long length = 0;  // in steps, at least 1; cut at the end of the last bar
    int midi_note = 0;
};

struct TimelineTempo {
    int bar = 0;
    int step = 0;
    long start = 0;
    int bpm = 0;  // above 0
};

struct TimelineKey {
    int bar = 0;
    int key = 0;
};

struct ScoreTimeline {
    std::vector<int> beats;           // of bars 1 to LAST, entry 0 for bar 1
    std::vector<long> bar_start;      // the first step of each bar, and one more for the end
    std::vector<TimelineNote> notes;  // track 0 then track 1, in list order
    std::vector<TimelineTempo> tempos;
    std::vector<TimelineKey> keys;  // bar 1, then every bar whose key differs
    // What the reading left out or cut, one line each ("bar 3, step 5, track
    // 1: note 30 ..."); the rest of the score is read.
    std::vector<std::string> warnings;
    std::string error;  // set when the score cannot be laid out at all
    long end() const { return bar_start.empty() ? 0 : bar_start.back(); }
};

// A note as it sounds: from its on time to its off time (ticks or steps),
// its key, and where its entry stands.
struct SoundingNote {
    long on_tick = 0;
    long off_tick = 0;
    int key = 0;
    int bar = 0;
    int step = 0;
    int pitch = 0;
};

// Two notes of one key cannot sound at once in a track (a synthesizer ends
// the first at the second's note-on, or at the first note-off of the pair,
// whichever it meets): the first is ended where the second begins, and of
// notes that begin together only the longest is kept (its off time is set
// to its on time), each said in `warnings`. The MIDI export and the
// notation export read a track by this rule, so that both sound alike.
void end_same_pitch_overlaps(std::vector<SoundingNote>& notes, int track,
                             std::vector<std::string>& warnings);

// The same rule for a reader that says each change in its own words:
// `changed` is called with the index of the note changed and that of the
// note it met, once for each change, in the order of keys and times.
enum class SamePitchOverlap {
    kLeftOut,  // began with a note of its key as long or longer: off time set to on time
    kEnded,    // ended where the next note of its key begins
};
void resolve_same_pitch_overlaps(
    std::vector<SoundingNote>& notes,
    const std::function<void(std::size_t changed, std::size_t met, SamePitchOverlap how)>& changed);

// "bar 3, step 5".
std::string place_text(int bar, int step);

// Lays out a score: bars of 1 to 5 beats (any other is an error), notes
// whose start lies in their bar, whose length is at least 1 and whose MIDI
// note (shifted by `transpose_semitones`) lies in lowest_note to 127, and
// tempo marks inside their bar; the rest is left out with a warning.
ScoreTimeline read_score_timeline(const Score& score, int transpose_semitones = 0,
                                  int lowest_note = 0);

}  // namespace zrk::music
