// The bar event table MAT: one bar of one track seen step by step. Both
// routines work on the current bar BAR and track TRK (0 the note list A,
// 1 the note list B).
#pragma once

#include <cstdint>

#include "handoff/session.h"
#include "score/bar_table.h"

namespace zrk {

// Fills MAT afresh from the note list of (BAR, TRK): MAT(s, p) = 1 where
// pitch p sounds at step s, MAT(s, 0) the number of markings at step s.
void BuildBarTable(Session& s);
// The same build, also handing back what it laid down.
void BuildBarTable(Session& s, BarTableMarks& marks);
// What a build of (BAR, TRK) would lay down, without writing MAT: for a
// caller that reads only the marks, such as the conversion, which goes
// through every bar of both tracks and leaves one table in memory at its
// end.
void MarkBarTable(const Session& s, BarTableMarks& marks);

// Rewrites the note list of (BAR, TRK) from MAT, one entry per horizontal
// run of marked cells, ordered by start step and then by rising pitch. The
// cells it commits are cleared.
void CommitBarTable(Session& s);

}  // namespace zrk
