#include "make/convert.h"

#include "dialogs/dialog_frame.h"
#include "handoff/bar_table.h"
#include "handoff/disk_checks.h"
#include "score/mdc_conversion.h"
#include "score/mdc_format.h"

namespace zrk {

namespace {

constexpr int kOutputFile = 1;

// A bar event table as the voice strings read it, cell by cell from MAT in
// memory: the count of a step, and the step byte it yields for a chord side.
class TableInMemory {
public:
    explicit TableInMemory(const Session& s) : s_(s) {}
    std::int16_t count(int step) const { return s_.MAT.get(step, 0); }
    // A rest where nothing sounds, else the highest marked pitch when SP is
    // 0 and the lowest otherwise. A step whose count is set with no pitch
    // marked is a rest too.
    char step_byte(int step, std::int16_t sp) const {
        if (count(step) == 0) return mdc::kRestByte;
        if (sp == 0) {
            for (int p = kPitches; p >= 1; --p) {
                if (s_.MAT.get(step, p) != 0) return mdc::step_byte(p);
            }
        } else {
            for (int p = 1; p <= kPitches; ++p) {
                if (s_.MAT.get(step, p) != 0) return mdc::step_byte(p);
            }
        }
        return mdc::kRestByte;
    }

private:
    const Session& s_;
};

// What the conversion leaves in the session after a bar: its voice strings
// and running variables, as the routine works them out in the session.
void take_conversion_state(Session& s, const MdcConversion& c) {
    s.NMR = c.NMR;
    s.SP = c.SP;
    s.FG_W = c.FG_W;
    s.TMP = c.TMP;
    s.TMP_W = c.TMP_W;
    s.TRK = c.TRK;
    s.Q1 = c.Q1;
    s.Q2 = c.Q2;
}

}  // namespace

void BuildVoiceString(Session& s) {
    BuildVoiceString(TableInMemory(s), s.NMR, s.SP_BAK, s.SP, s.FG_W, s.TRK == 0 ? s.Q1 : s.Q2);
}

bool ConvertBarsToMdc(Session& s) {
    s.BAR_BAK = s.BAR;
    s.TRK_BAK = s.TRK;
    s.SP_BAK = s.SP;
    // The text of the bars comes from the conversion of the score alone; this
    // routine shows the progress, checks the disk before each bar and
    // writes each bar as it is worked out.
    MdcConversion conversion;
    const std::string start = StartMdcConversion(s, s.SP, s.TP, conversion);
    s.NMR = conversion.NMR;
    s.TMP = conversion.TMP;
    s.machine.WriteBytes(kOutputFile, start);

    const int last = bars_converted(s.LAST);
    std::string out;
    for (s.BAR = 1; s.BAR <= last; ++s.BAR) {
        // Shown before the bar is converted: bar 1 of 4 shows 25%.
        ShowProgress(s, s.BAR, s.LAST);

        RecheckFreeSpace(s);
        if (s.S == 0) {
            s.ER = kErrDiskFull;
            // MAT shows the table of the last bar and track worked out, as it
            // would had every bar's table been written; before the first bar
            // it is as it was.
            if (s.BAR > 1) {
                const std::int16_t stopped_at = s.BAR;
                s.BAR = static_cast<std::int16_t>(stopped_at - 1);
                BuildBarTable(s);
                s.BAR = stopped_at;
            }
            return false;
        }

        out.clear();
        ConvertBarToMdc(s, s.BAR, conversion, out);
        take_conversion_state(s, conversion);
        // One write a bar: the free-space check before the next bar then sees
        // the whole of this one on the disk.
        s.machine.WriteBytes(kOutputFile, out);
    }

    s.BAR = s.BAR_BAK;
    s.TRK = s.TRK_BAK;
    BuildBarTable(s);
    s.machine.WriteBytes(kOutputFile, mdc::closing_block());
    return true;
}

void RestoreAfterConversion(Session& s) {
    s.BAR = s.BAR_BAK;
    s.TRK = s.TRK_BAK;
    BuildBarTable(s);
}

}  // namespace zrk
