// The bar event table MAT: one bar of one track seen step by step. Both
// routines work on the current bar BAR and track TRK (0 the note list A,
// 1 the note list B).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "handoff/session.h"

namespace zrk {

// A copy of the bar event table in host memory, byte for byte as MAT lies in
// machine memory. Routines that touch most of the table (a build clears all
// of it, a voice string searches every pitch of every step) work on the copy
// and move it in or out with one block copy, instead of one machine memory
// access per cell.
class BarTableImage {
public:
    static constexpr std::size_t kBytes = 2u * kBarTableSteps * kBarTablePitches;

    // An image of the all-zero table.
    BarTableImage() = default;
    // The table as it lies in machine memory now.
    explicit BarTableImage(const Memory& memory);
    // Replaces the table in machine memory by this image.
    void store(Memory& memory) const;

    // Cells outside the table throw, as MAT's own do.
    std::int16_t get(int step, int pitch) const;
    void set(int step, int pitch, std::int16_t value);

private:
    static std::size_t offset_of(int step, int pitch);

    std::array<std::uint8_t, kBytes> bytes_{};
};

// Fills MAT afresh from the note list of (BAR, TRK): MAT(s, p) = 1 where
// pitch p sounds at step s, MAT(s, 0) the number of markings at step s.
void BuildBarTable(Session& s);

// Rewrites the note list of (BAR, TRK) from MAT, one entry per horizontal
// run of marked cells, ordered by start step and then by rising pitch. The
// cells it commits are cleared.
void CommitBarTable(Session& s);

}  // namespace zrk
