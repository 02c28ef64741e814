#include "handoff/bar_table.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace zrk {

namespace {

// The last step of the current bar, 8 steps a beat. It may lie outside the
// table (a bar of more than 5 beats, or of none); callers bound it.
int last_step_of_bar(const Session& s) {
    return 8 * static_cast<int>(s.NUME(s.BAR));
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
void store_table(Session& s, const BarTableRows& rows, const BarTableMarks& marks) {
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
    BarTableRows rows;
    LayDownBarTable(s, s.BAR, s.TRK, rows, marks);
    store_table(s, rows, marks);
}

void MarkBarTable(const Session& s, BarTableMarks& marks) {
    MarkBarTable(s, s.BAR, s.TRK, marks);
}

void BuildBarTable(Session& s) {
    BarTableMarks marks;
    BuildBarTable(s, marks);
}

void CommitBarTable(Session& s) {
    if (!bar_has_note_list(s.BAR)) return;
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
