/*
 * Hands the shared write command a table of what is particular to SAVE, the body writer among it.
 * The body goes out line by line, and the first line that fails leaves its error in s.ER and ends
 * the writing with false. The bar loop counts in s.J_W, a session field, so the count outlives the
 * loop.
 */
#include "scorefile/save_command.h"

#include "dialogs/dialog_frame.h"
#include "dialogs/write_command.h"
#include "handoff/disk_checks.h"
#include "score/score_file.h"

namespace zrk {

namespace {

void save_default_name(Session& s) {
    s.ARG = s.DRIVE;
}

std::string save_extension(const Session& s) {
    // A pattern names no single file: EXT "*" or "SO?" gives ".ZRK", while "BAK" gives ".BAK".
    if (s.EXT == "*" || s.EXT.find('?') != std::string::npos) return ".ZRK";
    return "." + s.EXT;
}

bool write_lines(Session& s, const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
        const DosStatus status = s.machine.WriteLine(1, line);
        if (status != DosStatus::kOk) {
            s.ER = error_code_for(status);
            return false;
        }
    }
    return true;
}

constexpr WriteCommand kSave{
    "SAVE", 386, 170, "Writing...", save_default_name, save_extension, WriteScoreFileBody, nullptr};

}  // namespace

bool WriteScoreFileBody(Session& s, bool& inside) {
    if (!write_lines(s, ScoreFileHeaderLines(s.LAST))) return false;
    // Set only once the header lines are out, so a failure in them returns with the flag
    // untouched.
    inside = true;
    for (s.J_W = 1; s.J_W <= s.LAST; ++s.J_W) {
        ShowProgress(s, s.J_W, s.LAST);
        RecheckFreeSpace(s);
        if (s.S == 0) {
            s.ER = kErrDiskFull;
            return false;
        }
        if (!write_lines(s, ScoreFileBarLines(s.A, s.B, s.NUME, s.KY, s.TEMPO, s.J_W)))
            return false;
        // The tempo marks of the bar pass through Q.W on their way out, so it
        // is left holding the mark of the bar's last step.
        s.Q_W = s.TEMPO(Session::tempo_index(s.J_W, kStepsPerBar));
    }
    return write_lines(s, {kScoreNoticeLine});
}

void SaveCommand(Session& s) {
    RunWriteCommand(s, kSave);
}

}  // namespace zrk
