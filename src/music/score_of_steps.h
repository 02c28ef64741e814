// A score rebuilt from what the player is given, for an .MDC file that is all
// that is left of one: its bar lengths, its tempo marks, and for each voice
// the notes its step bytes hold, chords again where the voice alternates
// between two notes the way the conversion plays a chord.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "score/score_file.h"
#include "score/step_stream.h"

namespace zrk::music {

struct ScoreRebuild {
    int notes = 0;   // entries made, both tracks
    int chords = 0;  // stretches made into a chord of two notes
    // What the rebuilt score differs in from the text, or cannot know, one
    // line each, for a person.
    std::vector<std::string> notices;
};

// Rebuilds `score` from the steps of an .MDC file that the conversion wrote
// with chord side `sp` and pair order `tp` (as `zrkfile convert --sp/--tp`
// take them). Bar b gets the bar length its mark gives (its sign lost in the
// text: a bar whose mark shows N beats but that holds no step pair had -N,
// or 0), tempo marks where the tempo lines stand, and the first step the
// mark the first tempo line gives (a mark of 0 or less when only the first
// line names it). Each voice becomes the track `tp` makes it: one note for
// each run of one note byte, and where the voice alternates from step to
// step between two notes for three steps or more, starting on the side that
// `sp` takes at that point of the bar, a chord of the two over the
// alternation. Keys are 0.
//
// The score converts back to the same text whenever the text came from the
// conversion with the same `sp` and `tp` and every bar's rebuilt notes fit
// in a note list (a notice names what does not).
ScoreRebuild score_of_steps(const StepStream& steps, int sp, int tp, Score& score);

// The same from the bytes of an .MDC file: false, with `error` saying why,
// when they cannot be read as one.
bool score_of_mdc(std::span<const std::uint8_t> bytes, int sp, int tp, Score& score,
                  ScoreRebuild& rebuild, std::string& error);

}  // namespace zrk::music
