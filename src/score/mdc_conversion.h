// The conversion of a score into its .MDC text, the music macro text the
// resident player is given: for every bar the two tracks are reduced to one
// voice each, a single step byte per step, and written side by side as step
// pairs, with the tempo and bar-length marks where the score changes them.
// It works on a score value alone; the make command wraps it in its per-bar
// shell of progress, free-space checks and writes through the DOS calls, and
// the file tools take the whole text in memory.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "score/bar_table.h"
#include "score/score.h"

namespace zrk {

// The working variables the conversion carries from step to step and bar to
// bar, under the names the routines give them.
struct MdcConversion {
    std::int16_t SP_BAK = 0;  // the chord side each track starts from
    std::int16_t TP = 0;      // 0: track 0 first in each pair; else track 1
    std::int16_t NMR = 0;     // the bar length in force
    std::int16_t SP = 0;      // the chord side of the step being worked out
    std::int16_t FG_W = 0;    // the chord alternation; after a bar, a tempo line ended it
    std::int16_t TMP = 0;     // the tempo in force
    std::int16_t TMP_W = 0;   // the tempo mark of the step last looked at
    std::int16_t TRK = 0;     // the track last worked out
    std::string Q1;           // the voice string of track 0
    std::string Q2;           // the voice string of track 1
};

// The steps of a bar of `beats` beats that the table and the voice strings
// hold: 8 a beat, none for a bar of no beats, and never more than the
// table's 40. A bar of more than 5 beats is written with its first 40 steps
// only, under the bar-length mark the score gives it.
constexpr int conversion_steps_of_bar(std::int16_t beats) {
    return std::clamp(8 * static_cast<int>(beats), 0, kStepsPerBar);
}

// Builds a voice string from a table, 8 x NMR step bytes from its first
// character on. `table` answers count(step), the markings at a step, and
// step_byte(step, sp), the byte of the step for a chord side. A chord step
// takes the highest note when SP is 0, else the lowest; SP and FG_W carry
// the alternation between chord steps, starting from SP_BAK.
template <typename Table>
void BuildVoiceString(const Table& table, std::int16_t NMR, std::int16_t SP_BAK, std::int16_t& SP,
                      std::int16_t& FG_W, std::string& voice) {
    // A voice string has a character for every step of the table; one that
    // a caller left shorter is filled out with blanks first.
    if (voice.size() < static_cast<std::size_t>(kStepsPerBar)) voice.resize(kStepsPerBar, ' ');
    const int steps = conversion_steps_of_bar(NMR);
    std::int16_t sp = SP;
    std::int16_t fg = FG_W;
    char* const bytes = voice.data();
    for (int step = 1; step <= steps; ++step) {
        // Chord steps alternate between the two sides: the first takes the
        // SP_BAK side, the next the other one, and so on. |1 - SP| turns 0
        // into 1 and 1 into 0; from any other SP_BAK it never gives 0, so
        // every chord step then takes the lowest note. A step with a single
        // marking neither uses nor breaks the alternation.
        if (table.count(step) > 1) {
            if (fg == 1) {
                sp = wrap16(std::labs(1L - sp));
                fg = 0;
            } else {
                sp = SP_BAK;
                fg = 1;
            }
        }
        bytes[step - 1] = table.step_byte(step, sp);
    }
    SP = sp;
    FG_W = fg;
}

// The first lines of the body: the initial tempo line and the initial
// bar-length line. Sets the conversion up for bar 1 with the chord side
// `sp` and the pair order `tp`: the bar length of bar 1 in force, and no
// tempo, so that a tempo at bar 1, step 1 is written again as a tempo line
// before the first pair.
std::string StartMdcConversion(const ScoreArrays& score, std::int16_t sp, std::int16_t tp,
                               MdcConversion& c);

// Appends the text of bar `bar` (1 to 130): its bar-length mark where the
// length changes, its step pairs with the tempo lines between them, and
// its bar separator. Leaves the voice strings and the running variables as
// the bar ends; SP is SP_BAK again and TRK is 1.
void ConvertBarToMdc(const ScoreArrays& score, int bar, MdcConversion& c, std::string& out);

// The bars a conversion writes: 1 to LAST, and never past the 130 a score
// holds.
constexpr int bars_converted(std::int16_t last) {
    return std::min<int>(last, kMaxBars);
}

// The whole .MDC file of a score as the make command and the batch converter
// write it: the header, the body, the closing block and the end-of-file byte
// 1A. `sp` and `tp` are the chord side and the pair order.
std::vector<std::uint8_t> MdcFileOfScore(const Score& score, std::int16_t sp, std::int16_t tp);

}  // namespace zrk
