#include "make/convert.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "dialogs/dialog_frame.h"
#include "handoff/bar_table.h"
#include "handoff/disk_checks.h"
#include "make/mdc_format.h"

namespace zrk {

namespace {

constexpr int kOutputFile = 1;

// The steps of a bar of NMR beats that the table and the voice strings hold:
// 8 a beat, none for a bar of no beats, and never more than the table's 40.
// A bar of more than 5 beats is written with its first 40 steps only, under
// the bar-length mark the score gives it.
int steps_of_bar(const Session& s) {
    return std::clamp(8 * static_cast<int>(s.NMR), 0, kStepsPerBar);
}

// The voice string of a track as the conversion names it.
std::string& voice_of_track(Session& s) {
    return s.TRK == 0 ? s.Q1 : s.Q2;
}

// A bar event table as the voice strings read it: the count of a step, and
// the step byte it yields for a chord preference. The table in memory is
// read cell by cell; the marks of the build that has just written it give
// the same answers without a search.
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

// The step byte of each pitch index, a rest for index 0.
constexpr std::array<char, kBarTablePitches> kStepBytes = [] {
    std::array<char, kBarTablePitches> bytes{};
    bytes[0] = mdc::kRestByte;
    for (int p = 1; p <= kPitches; ++p) bytes[static_cast<std::size_t>(p)] = mdc::step_byte(p);
    return bytes;
}();

class TableOfMarks {
public:
    explicit TableOfMarks(const BarTableMarks& marks) : marks_(marks) {}
    std::int16_t count(int step) const { return marks_.count[static_cast<std::size_t>(step)]; }
    // A step with no mark has neither a highest nor a lowest pitch: a rest.
    char step_byte(int step, std::int16_t sp) const {
        const auto at = static_cast<std::size_t>(step);
        return kStepBytes[sp == 0 ? marks_.highest[at] : marks_.lowest[at]];
    }

private:
    const BarTableMarks& marks_;
};

template <typename Table>
void build_voice_string(Session& s, const Table& table) {
    std::string& voice = voice_of_track(s);
    // A voice string has a character for every step of the table; one that
    // a caller left shorter is filled out with blanks first.
    if (voice.size() < static_cast<std::size_t>(kStepsPerBar)) voice.resize(kStepsPerBar, ' ');
    const int steps = steps_of_bar(s);
    // SP and FG_W are worked on here and left in the session at the end.
    std::int16_t sp = s.SP;
    std::int16_t fg = s.FG_W;
    const std::int16_t sp_bak = s.SP_BAK;
    char* const bytes = voice.data();
    for (int step = 1; step <= steps; ++step) {
        // Chord steps alternate between the two sides: the first takes the
        // SP_BAK side, the next the other one, and so on. |1 - SP| turns 0
        // into 1 and 1 into 0; from any other SP_BAK it never gives 0, so
        // every chord step then takes the lowest note. A step with a single
        // marking neither uses nor breaks the alternation.
        if (table.count(step) > 1) {
            if (fg == 1) {
                sp = wrap16(std::labs(1L - sp));
                fg = 0;
            } else {
                sp = sp_bak;
                fg = 1;
            }
        }
        bytes[step - 1] = table.step_byte(step, sp);
    }
    s.SP = sp;
    s.FG_W = fg;
}

// The bar's step data: the pairs of Q1 and Q2 in the order TP asks for,
// with a tempo line before every step whose mark changes the tempo in force.
// The CR LF that ends the pairs is left out when the last step wrote a tempo
// line, whose own CR LF already ended the line.
void append_step_pairs(Session& s, std::string& out) {
    const int steps = steps_of_bar(s);
    // Room for a tempo line and a pair at every step, and the CR LF.
    const std::size_t begin = out.size();
    out.resize(begin + static_cast<std::size_t>(steps) * (mdc::kMaxTempoLineBytes + 2) + 2);
    char* at = out.data() + begin;
    const std::string& first = s.TP == 0 ? s.Q1 : s.Q2;
    const std::string& second = s.TP == 0 ? s.Q2 : s.Q1;
    std::int16_t fg = s.FG_W;
    std::int16_t tmp = s.TMP;
    std::int16_t tmp_w = s.TMP_W;
    for (int step = 1; step <= steps; ++step) {
        fg = 0;
        tmp_w = s.TEMPO(Session::tempo_index(s.BAR, step));
        if (tmp_w != tmp && tmp_w > 0) {
            at = mdc::put_tempo_line(at, tmp_w);
            fg = 1;
            tmp = tmp_w;
        }
        const auto index = static_cast<std::size_t>(step - 1);
        *at++ = first[index];
        *at++ = second[index];
    }
    s.FG_W = fg;
    s.TMP = tmp;
    s.TMP_W = tmp_w;
    if (s.FG_W == 0) {
        *at++ = '\r';
        *at++ = '\n';
    }
    out.resize(static_cast<std::size_t>(at - out.data()));
}

}  // namespace

void BuildVoiceString(Session& s) {
    build_voice_string(s, TableInMemory(s));
}

bool ConvertBarsToMdc(Session& s) {
    s.NMR = s.NUME(1);
    s.BAR_BAK = s.BAR;
    s.TRK_BAK = s.TRK;
    s.SP_BAK = s.SP;
    // The running tempo starts at none, so a tempo at bar 1, step 1 is
    // written again as a tempo line before the first pair.
    s.TMP = 0;
    s.machine.WriteBytes(kOutputFile,
                         mdc::initial_tempo_line(s.TEMPO(1)) + mdc::initial_bar_length_line(s.NMR));

    // The score holds at most 130 bars; a larger LAST has no bars beyond them.
    const int last = std::min<int>(s.LAST, kMaxBars);
    std::string out;
    BarTableMarks marks;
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
        if (s.NUME(s.BAR) != s.NMR) {
            s.NMR = s.NUME(s.BAR);
            out += mdc::bar_length_mark(s.NMR);
        }

        // The voice strings are read from the marks of each bar and track,
        // which describe its table; the tables themselves are not written
        // to memory bar by bar, since the end of the conversion writes the
        // one that stays there.
        s.TRK = 0;
        MarkBarTable(s, marks);
        s.Q1.assign(kStepsPerBar, ' ');
        s.Q2 = s.Q1;
        s.FG_W = 0;
        build_voice_string(s, TableOfMarks(marks));

        // Each track starts the chord alternation afresh from SP_BAK.
        s.TRK = 1;
        MarkBarTable(s, marks);
        s.SP = s.SP_BAK;
        s.FG_W = 0;
        build_voice_string(s, TableOfMarks(marks));
        s.SP = s.SP_BAK;

        append_step_pairs(s, out);
        out += mdc::bar_separator(s.BAR);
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
