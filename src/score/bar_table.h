// The bar event table of one bar of one track as the score gives it: which
// pitch sounds at which step, and how many notes mark each step. The
// session's table MAT in machine memory is laid down from this, and the
// conversion reads the marks without any table at all.
#pragma once

#include <array>
#include <bit>
#include <cstdint>

#include "score/score.h"

namespace zrk {

// What a build lays down, for readers that want the marked pitches of a step
// without looking at its 72 cells: for each step (index 1 to 40) the count
// MAT(s, 0) and the highest and the lowest pitch p with MAT(s, p) = 1, 0 when
// there is none.
struct BarTableMarks {
    std::array<std::int16_t, kBarTableSteps> count{};
    std::array<std::uint8_t, kBarTableSteps> highest{};
    std::array<std::uint8_t, kBarTableSteps> lowest{};
};

// The marked steps of each pitch of a table: bit s of row p for
// MAT(s, p) = 1, with s 1 to 40; and which rows have any, pitch p as bit
// p - 1 of `low` (1 to 64) or bit p - 65 of `high` (65 to 72).
struct BarTableRows {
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

// Whether a bar has a note list: bar 0 is one too (the editor keeps a
// scratch list there). A bar outside 0 to 130 has none, so there is nothing
// to build from or to commit into.
constexpr bool bar_has_note_list(int bar) {
    return bar >= 0 && bar <= kMaxBars;
}

// The table of bar `bar` and track `track` (0 the note list A, 1 the note
// list B): MAT(s, p) = 1 where pitch p sounds at step s, MAT(s, 0) the number
// of markings at step s, as `rows` and `marks`.
void LayDownBarTable(const ScoreArrays& score, int bar, int track, BarTableRows& rows,
                     BarTableMarks& marks);
// The same when only the marks are wanted.
void MarkBarTable(const ScoreArrays& score, int bar, int track, BarTableMarks& marks);

}  // namespace zrk
