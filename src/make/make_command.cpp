/*
 * Runs the make command through the shared write-command routine: one constant holds its texts,
 * numbers and callbacks, and the callbacks propose a name, write the header and body, and restore
 * the session.
 */
#include "make/make_command.h"

#include "dialogs/write_command.h"
#include "make/convert.h"
#include "score/mdc_format.h"

namespace zrk {

namespace {

// The default name is the drive prefix; a ".ZRK" in it becomes ".MDC", the
// text keeping its length.
void make_default_name(Session& s) {
    s.ARG = s.DRIVE;
    const auto at = s.ARG.find(".ZRK");
    if (at != std::string::npos) s.ARG.replace(at, 4, ".MDC");
}

std::string make_extension(const Session&) {
    return ".MDC";
}

bool write_mdc_body(Session& s, bool& inside) {
    const DosStatus status = s.machine.WriteBytes(1, mdc::header());
    if (status != DosStatus::kOk) {
        s.ER = error_code_for(status);
        return false;
    }
    // Set only once the header is written: a failed header returns with `inside` untouched, while
    // a conversion that stops early returns with it true.
    inside = true;
    return ConvertBarsToMdc(s);
}

constexpr WriteCommand kMake{"MAKE",
                             384,
                             170,
                             "MDC making...",
                             make_default_name,
                             make_extension,
                             write_mdc_body,
                             RestoreAfterConversion};

}  // namespace

void MakeCommand(Session& s) {
    RunWriteCommand(s, kMake);
}

}  // namespace zrk
