#include "make/bar_table.h"

#include <algorithm>
#include <array>

namespace zrk {

namespace {

// A bar with a note list: bar 0 is one too (the editor keeps a scratch list
// there). A BAR outside 0 to 130 has no list, so there is nothing to build
// from or to commit into.
bool bar_has_note_list(const Session& s) {
    return s.BAR >= 0 && s.BAR <= kMaxBars;
}

// The last step of the current bar, 8 steps a beat. It may lie outside the
// table (a bar of more than 5 beats, or of none); callers bound it.
int last_step_of_bar(const Session& s) {
    return 8 * static_cast<int>(s.NUME(s.BAR));
}

bool is_table_step(int step) {
    return step >= 1 && step <= kStepsPerBar;
}
bool is_pitch(int pitch) {
    return pitch >= 1 && pitch <= kPitches;
}

}  // namespace

namespace {

// Marks the notes of the list of (BAR, TRK) into the cleared table.
void lay_down_note_list(Session& s) {
    const NoteArray& notes = s.TRK == 0 ? s.A : s.B;
    const int bar = s.BAR;
    const int bar_end = last_step_of_bar(s);
    // The counts MAT(s, 0) are summed here and written once at the end: the
    // table starts all zero, so the cells come out the same as when each
    // mark raised its count in the table.
    std::array<int, kBarTableSteps> counts{};
    for (int k = 1; k <= kNoteEntries; ++k) {
        const int start = notes(bar, k, 0);
        // The list ends at its first entry with start step 0; whatever
        // follows it is left over from earlier edits.
        if (start == 0) break;
        int remaining = notes(bar, k, 1);
        const int pitch = notes(bar, k, 2);
        int step = start;
        // The test comes after the mark, so an entry always marks its start
        // step, whatever its length. Marks that would fall outside the table
        // (a step below 1 or above 40, a pitch outside 1 to 72) are skipped
        // whole, count included, so that MAT(s, 0) keeps counting only the
        // marks the table holds and no cell outside it is ever touched. The
        // rest of such an entry is still laid down where it lies inside: a
        // note starting before the bar is cut at its start like a note
        // running past its end is cut there.
        while (true) {
            if (is_table_step(step) && is_pitch(pitch)) {
                s.MAT.set(step, pitch, 1);
                ++counts[static_cast<std::size_t>(step)];
            }
            ++step;
            --remaining;
            if (step > bar_end || remaining <= 0) break;
            // A bar longer than the table's 40 steps is cut at the table's
            // end: nothing past it could be marked anyway.
            if (step > kStepsPerBar) break;
        }
    }
    for (int step = 1; step <= kStepsPerBar; ++step) {
        const int count = counts[static_cast<std::size_t>(step)];
        if (count != 0) s.MAT.set(step, 0, wrap16(count));
    }
}

}  // namespace

void BuildBarTable(Session& s) {
    s.MAT.clear();
    if (bar_has_note_list(s)) lay_down_note_list(s);
}

void CommitBarTable(Session& s) {
    if (!bar_has_note_list(s)) return;
    NoteArray& notes = s.track_notes(s.TRK);
    for (int k = 1; k <= kNoteEntries; ++k) {
        for (int field = 0; field < kNoteFields; ++field) notes(s.BAR, k, field) = 0;
    }
    // The scan ends at the bar's last step, and never goes past the table's
    // 40 steps, whatever the bar length says. A bar of no steps still looks
    // at step 1, since the scan tests the end only after a step was found
    // empty.
    const int scan_end = std::min(last_step_of_bar(s), kStepsPerBar);
    const auto lowest_marked_pitch = [&s](int step) {
        for (int p = 1; p <= kPitches; ++p) {
            if (s.MAT.get(step, p) == 1) return p;
        }
        return 0;
    };
    int k = 1;
    int step = 1;
    // A list has room for 32 entries; runs beyond them stay in the table. A
    // table built from one list never holds more runs than that.
    while (k <= kNoteEntries) {
        // Two overlapping entries of one pitch leave a count above 0 once
        // their single marked cell is committed; with no pitch left to find,
        // such a step is passed over as empty, so the commit always ends.
        const int pitch = s.MAT.get(step, 0) != 0 ? lowest_marked_pitch(step) : 0;
        if (pitch == 0) {
            if (step >= scan_end) break;
            ++step;
            continue;
        }
        notes(s.BAR, k, 0) = static_cast<std::int16_t>(step);
        int length = 0;
        int run = step;
        while (true) {
            s.MAT.set(run, pitch, 0);
            s.MAT.set(run, 0, wrap16(s.MAT.get(run, 0) - 1));
            ++length;
            if (run + 1 > scan_end || s.MAT.get(run + 1, pitch) != 1) break;
            ++run;
        }
        notes(s.BAR, k, 1) = static_cast<std::int16_t>(length);
        notes(s.BAR, k, 2) = static_cast<std::int16_t>(pitch);
        ++k;
        // Every run found sends the scan back to the first step, so that the
        // entries come out ordered by start step and, among entries starting
        // together, by rising pitch.
        step = 1;
    }
}

}  // namespace zrk
