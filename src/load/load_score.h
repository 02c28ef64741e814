// Loading a score: checks the drive and the name, reads the score file whole
// and checks it, then replaces the score in the state, hands every bar to the
// resident player when there is one, and hands the state back to the editor.
#pragma once

#include "handoff/session.h"

namespace zrk {

// Reads the file named ARG. A file that cannot be loaded leaves the state as
// it was, sets ER, and returns for the load dialog's error exit; a loaded
// file never returns (the state goes back to the editor).
void LoadScoreFile(Session& s);

}  // namespace zrk
