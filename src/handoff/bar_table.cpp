#include "handoff/bar_table.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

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

bool is_pitch(int pitch) {
    return pitch >= 1 && pitch <= kPitches;
}

// The marked steps of each pitch of a table being built: bit s of row p
// for MAT(s, p) = 1, with s 1 to 40; and which rows have any, pitch p as bit
// p - 1 of `low` (1 to 64) or bit p - 65 of `high` (65 to 72).
struct PitchRows {
    std::array<std::uint64_t, kBarTablePitches> steps{};
    std::uint64_t low = 0;
    std::uint64_t high = 0;

    void mark(int pitch, std::uint64_t step_bits) {
        steps[static_cast<std::size_t>(pitch)] |= step_bits;
        if (pitch <= 64) {
            low |= std::uint64_t{1} << (pitch - 1);
        } else {
            high |= std::uint64_t{1} << (pitch - 65);
        }
    }
    // Calls `visit(pitch)` for every pitch with a marked step, rising, until
    // it returns false.
    template <typename Visit>
    void rising(Visit visit) const {
        for (std::uint64_t bits = low; bits != 0; bits &= bits - 1) {
            if (!visit(1 + std::countr_zero(bits))) return;
        }
        for (std::uint64_t bits = high; bits != 0; bits &= bits - 1) {
            if (!visit(65 + std::countr_zero(bits))) return;
        }
    }
    // The same, falling.
    template <typename Visit>
    void falling(Visit visit) const {
        for (std::uint64_t bits = high; bits != 0;
             bits &= ~(std::uint64_t{1} << (63 - std::countl_zero(bits)))) {
            if (!visit(65 + 63 - std::countl_zero(bits))) return;
        }
        for (std::uint64_t bits = low; bits != 0;
             bits &= ~(std::uint64_t{1} << (63 - std::countl_zero(bits)))) {
            if (!visit(1 + 63 - std::countl_zero(bits))) return;
        }
    }
};

// Gives each step the pitch of the first row, in the order `visit_rows`
// goes, that marks it: the highest or the lowest marked pitch of every step,
// each step given once.
template <typename VisitRows>
void first_marked_pitch(const PitchRows& rows, VisitRows visit_rows,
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

// Marks the notes of the list of (BAR, TRK) into `rows` and `marks`, which
// start empty.
void lay_down_note_list(const Session& s, PitchRows& rows, BarTableMarks& marks) {
    const NoteArray& notes = s.TRK == 0 ? s.A : s.B;
    const std::int16_t* cells = notes.storage().data();
    const int bar = s.BAR;
    const auto field = [cells, bar](int entry, int f) {
        return static_cast<int>(cells[NoteArray::index(bar, entry, f)]);
    };
    // Where the marking of an entry stops: at the bar's end, and never past
    // the table's 40 steps (a bar longer than the table is cut at its end:
    // nothing past it could be marked anyway).
    const int last_markable = std::min(last_step_of_bar(s), kStepsPerBar);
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

// The cells of eight steps of one pitch as they lie in memory, 16-bit little
// endian: for each pattern of eight marks, a low byte 1 where a step is
// marked.
constexpr std::array<std::array<std::uint8_t, 16>, 256> kEightCells = [] {
    std::array<std::array<std::uint8_t, 16>, 256> patterns{};
    for (std::size_t marks = 0; marks < 256; ++marks) {
        for (std::size_t step = 0; step < 8; ++step) {
            patterns[marks][2 * step] = static_cast<std::uint8_t>((marks >> step) & 1);
        }
    }
    return patterns;
}();

// Writes the table into memory: its cells are 16-bit little endian, step
// fastest, so that a pitch is a row of 41 cells (steps 0 to 40).
void store_table(Session& s, const PitchRows& rows, const BarTableMarks& marks) {
    s.MAT.clear();
    std::uint8_t* const cells = s.MAT.cells();
    constexpr std::size_t kRowBytes = 2 * kBarTableSteps;
    for (std::size_t step = 1; step <= kStepsPerBar; ++step) {
        const auto count = static_cast<std::uint16_t>(marks.count[step]);
        cells[2 * step] = low_byte(count);
        cells[2 * step + 1] = high_byte(count);
    }
    rows.rising([&](int pitch) {
        const std::uint64_t marked = rows.steps[static_cast<std::size_t>(pitch)];
        // Steps 0 to 39 eight at a time, then step 40; step 0 is never
        // marked.
        std::uint8_t* const row = cells + kRowBytes * static_cast<std::size_t>(pitch);
        for (std::size_t eight = 0; eight < 5; ++eight) {
            std::memcpy(row + 16 * eight, kEightCells[(marked >> (8 * eight)) & 0xFF].data(), 16);
        }
        row[80] = static_cast<std::uint8_t>((marked >> 40) & 1);
        return true;
    });
}

}  // namespace

void BuildBarTable(Session& s, BarTableMarks& marks) {
    marks = BarTableMarks{};
    PitchRows rows{};
    if (bar_has_note_list(s)) lay_down_note_list(s, rows, marks);
    store_table(s, rows, marks);
}

void MarkBarTable(const Session& s, BarTableMarks& marks) {
    marks = BarTableMarks{};
    PitchRows rows{};
    if (bar_has_note_list(s)) lay_down_note_list(s, rows, marks);
}

void BuildBarTable(Session& s) {
    BarTableMarks marks;
    BuildBarTable(s, marks);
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
