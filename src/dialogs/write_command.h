// The dialog that SAVE and MAKE walk step for step: ask for a name, complete
// and check it, check the disk, ask before replacing a file and keep its
// backup while the new file is written, write it, and go back to the editor.
// What differs between the two commands comes in as parameters.
#pragma once

#include <string>

#include "handoff/session.h"

namespace zrk {

struct WriteCommand {
    const char* title;         // "SAVE", "MAKE"
    int pointer_x;             // where the pointer is shown when the dialog opens
    int pointer_y;
    const char* status_text;   // "Writing...", "MDC making..."
    // ARG's default from DRIVE.
    void (*default_name)(Session& s);
    // The extension appended to a typed name that has no ".".
    std::string (*extension)(const Session& s);
    // Writes the file body into file number 1 after it was opened. False
    // when it must take the failure exit, with ER set; `inside` tells whether
    // the failure came from inside the bar loop.
    bool (*write_body)(Session& s, bool& inside);
    // The failure exit's restore of what the body changed (may be null).
    void (*restore_after_failure)(Session& s);
};

// Runs the command; never returns: it ends in the return to the editor.
[[noreturn]] void RunWriteCommand(Session& s, const WriteCommand& command);


}  // namespace zrk
