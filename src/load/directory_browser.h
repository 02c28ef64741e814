// The directory browser behind the DIR button: the entries matching the
// pattern in BUF listed on the whole text screen, the one under the pointer
// highlighted, and the clicked one read back from the screen itself.
#pragma once

#include "handoff/session.h"

namespace zrk {

// Lists BUF and lets the user pick. Afterwards BUF holds the picked file or
// directory path (or is unchanged), CDR is 1 when a directory was picked,
// and the dialog is ready to be drawn again from its button row.
void DirectoryBrowser(Session& s);
// The pause when nothing can be listed: a one-line message, a click, and
// the dialog's text drawn again.
void ShowNoDataFile(Session& s);

}  // namespace zrk
