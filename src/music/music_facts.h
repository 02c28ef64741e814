// What is in a score or an .MDC file, for `zrkfile info`: its bars and
// beats, tempo marks, notes, pitch range and playing time, and what the
// conversion to the player's steps leaves out of a score.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "score/score_file.h"
#include "score/step_stream.h"

namespace zrk::music {

struct TempoMarkFacts {
    int count = 0;  // marks above 0
    // The first in time, the lowest and the highest; 0 when there is none.
    int first = 0;
    int lowest = 0;
    int highest = 0;
};

// What the conversion leaves out of a score.
struct DroppedFacts {
    // Notes that start at the same step as another note of their track: the
    // voice plays one note a step, so each such group keeps one of its own.
    int chord_notes = 0;
    // Notes that run past the bar's last step (8 a beat, at most 40), or
    // start after it: the part past it is cut.
    int notes_past_bar_end = 0;
    // Entries at or after the end of a note list (its first entry with start
    // step 0) that still hold a length or a pitch: they are never played.
    int entries_after_list_end = 0;
    // Notes with a pitch outside 1 to 72 or a start step before 1, which no
    // step can play (a note starting before its bar keeps its part inside).
    int notes_out_of_range = 0;
    // Tempo marks at steps past the bar's last step, never written.
    int tempo_marks_past_bar_end = 0;
};

struct MusicFacts {
    bool from_score = false;  // a score file; else an .MDC file
    int bars = 0;
    int beats = 0;  // as the bar lengths give them
    int bar_length_changes = 0;
    TempoMarkFacts tempo_marks;
    // Notes a track in the score's note lists (scores only).
    std::array<int, 2> notes{};
    // Tones each voice plays: a byte held over consecutive steps is one.
    std::array<int, 2> tones{};
    // The lowest and highest MIDI note: of the score's notes for a score, of
    // the step bytes for an .MDC file; none when nothing sounds.
    std::optional<int> lowest_note;
    std::optional<int> highest_note;
    double playing_seconds = 0;
    DroppedFacts dropped;  // scores only
};

// The facts of what the player is given, and of the score it was converted
// from when there is one; pitches shifted by `transpose_semitones`.
MusicFacts facts_of(const StepStream& steps, const Score* score, int transpose_semitones);

// "M:SS.s", with hours in front when there are any.
std::string clock_text(double seconds);

// The facts as lines of text for a person, the first naming the file.
std::string facts_text(const std::string& name, const MusicFacts& facts);
// The facts as one JSON object on one line, with the keys that the README
// lists, always in the same order.
std::string facts_json(const std::string& name, const MusicFacts& facts);

}  // namespace zrk::music
