// Hands one bar to the resident player: the helper's player routines take
// the bar event tables of both tracks over into the bar's record in the
// player's buffer, and this routine writes the record's tempo text and line
// end itself.
#pragma once

#include "handoff/session.h"

namespace zrk {

// Brings the record of bar BAR up to date. TRK keeps its value; MAT is left
// holding track 1 of the bar.
void TransferBarToPlayer(Session& s);

}  // namespace zrk
