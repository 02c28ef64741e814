// The conversion of the score into the body of an .MDC file: for every bar
// the two tracks are reduced to one voice each, a single step byte per step,
// and written side by side as step pairs, with the tempo and bar-length marks
// where the score changes them.
#pragma once

#include "handoff/session.h"

namespace zrk {

// Writes everything from the initial tempo line to the closing block into
// file number 1, which the make command opened and gave its three header
// lines. Before each bar it shows the progress at (48, 15) and repeats the
// free-space check of the output drive.
//
// Returns true when the file body is complete; BAR, TRK, SP and MAT are then
// as they were at the start. Returns false with ER = kErrDiskFull when a bar found no
// free space: BAR and TRK are left as they were at that moment, and the make
// command's failure exit puts them back with RestoreAfterConversion.
//
// A write that fails in spite of the check is not reported here: the output
// file keeps its first failure and reports it again at every later write and
// at the close, which is where the make command sees it.
bool ConvertBarsToMdc(Session& s);

// Builds the voice string of the current track (Q1 for track 0, Q2 for track
// 1) from MAT, 8 x NMR step bytes from its first character on. A chord step
// takes the highest note when SP is 0, else the lowest; SP and FG_W carry the
// alternation between chord steps, starting from SP_BAK.
void BuildVoiceString(Session& s);

// The make command's failure exit after a conversion that stopped for want
// of free space: BAR and TRK get their values from before the conversion
// back, and MAT shows that bar and track again.
void RestoreAfterConversion(Session& s);

}  // namespace zrk
