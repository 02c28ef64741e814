#include "score/bar_table.h"

#include <algorithm>

namespace zrk {

namespace {

// The last step of the current bar, 8 steps a beat. It may lie outside the
// table (a bar of more than 5 beats, or of none); callers bound it.
int last_step_of_bar(const ScoreArrays& score, int bar) {
    return 8 * static_cast<int>(score.NUME(bar));
}

bool is_pitch(int pitch) {
    return pitch >= 1 && pitch <= kPitches;
}

// Gives each step the pitch of the first row, in the order `visit_rows`
// goes, that marks it: the highest or the lowest marked pitch of every step,
// each step given once.
template <typename VisitRows>
void first_marked_pitch(const BarTableRows& rows, VisitRows visit_rows,
                        std::array<std::uint8_t, kBarTableSteps>& out) {
    std::uint64_t open =
        ((std::uint64_t{2} << kStepsPerBar) - 1) & ~std::uint64_t{1};  // steps 1 to 40
    visit_rows([&](int pitch) {
        std::uint64_t found = rows.steps[static_cast<std::size_t>(pitch)] & open;
        open &= ~found;
        for (; found != 0; found &= found - 1) {
            out[static_cast<std::size_t>(std::countr_zero(found))] =
                static_cast<std::uint8_t>(pitch);
        }
        return open != 0;
    });
}

// Marks the notes of the list of (bar, track) into `rows` and `marks`, which
// start empty.
void lay_down_note_list(const ScoreArrays& score, int bar, int track, BarTableRows& rows,
                        BarTableMarks& marks) {
    const NoteArray& notes = track == 0 ? score.A : score.B;
    const std::int16_t* cells = notes.storage().data();
    const auto field = [cells, bar](int entry, int f) {
        return static_cast<int>(cells[NoteArray::index(bar, entry, f)]);
    };
    // Where the marking of an entry stops: at the bar's end, and never past
    // the table's 40 steps (a bar longer than the table is cut at its end:
    // nothing past it could be marked anyway).
    const int last_markable = std::min(last_step_of_bar(score, bar), kStepsPerBar);
    // The counts as the steps where they rise and fall: every entry marks
    // one run of steps. The two are apart, so that an entry that starts
    // where the one before it ends does not wait on its count.
    std::array<int, kBarTableSteps + 1> rises{};
    std::array<int, kBarTableSteps + 1> falls{};
    for (int k = 1; k <= kNoteEntries; ++k) {
        const int start = field(k, 0);
        // The list ends at its first entry with start step 0; whatever
        // follows it is left over from earlier edits.
        if (start == 0) break;
        const int length = field(k, 1);
        const int pitch = field(k, 2);
        // The test comes after the mark, so an entry always marks its start
        // step, whatever its length; it then goes on while its length lasts
        // and the bar has steps left. Marks that would fall outside the
        // table (a step below 1 or above 40, a pitch outside 1 to 72) are
        // skipped whole, count included, so that MAT(s, 0) keeps counting
        // only the marks the table holds and no cell outside it is ever
        // touched. The rest of such an entry is still laid down where it lies
        // inside: a note starting before the bar is cut at its start like a
        // note running past its end is cut there.
        const int further_steps = std::max(0, std::min(length - 1, last_markable - start));
        if (!is_pitch(pitch)) continue;
        const int first = std::max(start, 1);
        const int last = std::min(start + further_steps, kStepsPerBar);
        if (first > last) continue;
        // Bits first to last; last is at most 40, so the shift stays inside.
        rows.mark(pitch, ((std::uint64_t{2} << last) - 1) & ~((std::uint64_t{1} << first) - 1));
        ++rises[static_cast<std::size_t>(first)];
        ++falls[static_cast<std::size_t>(last + 1)];
    }
    int count = 0;
    for (std::size_t step = 1; step <= kStepsPerBar; ++step) {
        count += rises[step] - falls[step];
        marks.count[step] = wrap16(count);
    }
    first_marked_pitch(
        rows, [&rows](auto visit) { rows.falling(visit); }, marks.highest);
    first_marked_pitch(
        rows, [&rows](auto visit) { rows.rising(visit); }, marks.lowest);
}

}  // namespace

void LayDownBarTable(const ScoreArrays& score, int bar, int track, BarTableRows& rows,
                     BarTableMarks& marks) {
    rows = BarTableRows{};
    marks = BarTableMarks{};
    if (bar_has_note_list(bar)) lay_down_note_list(score, bar, track, rows, marks);
}

void MarkBarTable(const ScoreArrays& score, int bar, int track, BarTableMarks& marks) {
    BarTableRows rows;
    LayDownBarTable(score, bar, track, rows, marks);
}

}  // namespace zrk
