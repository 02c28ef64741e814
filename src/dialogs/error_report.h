// The error report: every failure the companion foresees is shown the same
// way, as a message for the code in ER in a strip on the dialog's bottom row.
#pragma once

#include <cstdint>
#include <string_view>

#include "handoff/session.h"

namespace zrk {

// The message for an error code, or the empty text for a code that shows only
// the strip (100 and above, except 255). Codes without a message of their own
// below 100 give "Disk not available(##)." with "#" still in it; ShowDiskError
// fills in the code.
std::string_view DiskErrorMessage(std::int16_t code);

// Shows the message for ER in reverse blinking video on row 15, columns
// 25-54, beeps, waits for a new left click or key, erases the strip with the
// normal attribute and returns once the left button is up. ER is not changed;
// the pointer is not shown, hidden or moved.
void ShowDiskError(Session& s);

}  // namespace zrk
