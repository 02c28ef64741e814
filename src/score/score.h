// The score as a value: the beats and key of each bar, the tempo marks and
// the note lists of the two tracks, under the names the companion's routines
// give them, with the sizes and limits of each. The session holds one, and
// so does a score read from a file or converted apart from any session.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace zrk {

inline constexpr int kMaxBars = 130;     // MAX
inline constexpr int kNoteEntries = 32;  // entries 1-32 of a note list
inline constexpr int kNoteFields = 3;    // start step, length, pitch index
inline constexpr int kStepsPerBeat = 8;
inline constexpr int kStepsPerBar = 40;  // at most 5 beats of 8 steps
inline constexpr int kPitches = 72;
inline constexpr int kTempoCells = kStepsPerBar * kMaxBars + 1;  // TEMPO(0..5200)
inline constexpr int kNoteListElements =
    (kMaxBars + 1) * (kNoteEntries + 1) * kNoteFields;             // 12,969
inline constexpr int kNoteListImageBytes = 2 * kNoteListElements;  // 25,938
// The bar event table of one bar of one track: steps 0 to 40 by pitches 0
// to 72, step 0 and pitch 0 holding no note.
inline constexpr int kBarTableSteps = kStepsPerBar + 1;  // 41
inline constexpr int kBarTablePitches = kPitches + 1;    // 73

// A note list array A or B: element (b, e, f) is number b + 131 x (e + 33 x f)
// of its storage, the first subscript varying fastest, as its memory image is.
class NoteArray {
public:
    NoteArray() : cells_(kNoteListElements, 0) {}

    static constexpr int index(int bar, int entry, int field) {
        return bar + (kMaxBars + 1) * (entry + (kNoteEntries + 1) * field);
    }
    static constexpr bool in_bounds(int bar, int entry, int field) {
        return bar >= 0 && bar <= kMaxBars && entry >= 0 && entry <= kNoteEntries && field >= 0 &&
               field < kNoteFields;
    }
    std::int16_t& operator()(int bar, int entry, int field) {
        if (!in_bounds(bar, entry, field))
            throw std::out_of_range("note list subscript out of range");
        return cells_[static_cast<std::size_t>(index(bar, entry, field))];
    }
    std::int16_t operator()(int bar, int entry, int field) const {
        if (!in_bounds(bar, entry, field))
            throw std::out_of_range("note list subscript out of range");
        return cells_[static_cast<std::size_t>(index(bar, entry, field))];
    }
    std::vector<std::int16_t>& storage() { return cells_; }
    const std::vector<std::int16_t>& storage() const { return cells_; }
    void clear() { std::fill(cells_.begin(), cells_.end(), 0); }
    bool operator==(const NoteArray&) const = default;

private:
    std::vector<std::int16_t> cells_;
};

// A one-dimensional array with an inclusive upper bound.
template <int Upper>
class BoundedArray {
public:
    std::int16_t& operator()(int i) {
        if (i < 0 || i > Upper) throw std::out_of_range("array subscript out of range");
        return cells_[static_cast<std::size_t>(i)];
    }
    std::int16_t operator()(int i) const {
        if (i < 0 || i > Upper) throw std::out_of_range("array subscript out of range");
        return cells_[static_cast<std::size_t>(i)];
    }
    void clear() { cells_.fill(0); }
    static constexpr int upper() { return Upper; }
    bool operator==(const BoundedArray&) const = default;

private:
    std::array<std::int16_t, Upper + 1> cells_{};
};

// The arrays of a score: the beats and key of each bar, the tempo marks and
// the notes of the two tracks. The session holds them, and so does a score
// read from a file apart from the session.
struct ScoreArrays {
    BoundedArray<kMaxBars> NUME;
    BoundedArray<kMaxBars> KY;
    BoundedArray<kTempoCells - 1> TEMPO;
    NoteArray A;
    NoteArray B;

    // Tempo mark of step s of bar b, TEMPO((b - 1) x 40 + s).
    static constexpr int tempo_index(int bar, int step) { return (bar - 1) * kStepsPerBar + step; }
    // The note list array of a track: A for 0, B otherwise.
    NoteArray& track_notes(int track) { return track == 0 ? A : B; }
    const NoteArray& track_notes(int track) const { return track == 0 ? A : B; }

    void clear() {
        NUME.clear();
        KY.clear();
        TEMPO.clear();
        A.clear();
        B.clear();
    }
};

// The score a file carries, apart from the session, so that a file can be
// read and checked whole before anything of the session changes.
struct Score : ScoreArrays {
    std::int16_t LAST = 0;
    // The header item as it stood in the file (any text is accepted).
    std::string header;
    // The last tempo mark read, which the load leaves in Q.W.
    bool any_tempo_mark = false;
    std::int16_t last_tempo_mark = 0;
};

// 16-bit signed wrap-around of the companion's integer arithmetic.
constexpr std::int16_t wrap16(long value) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(value & 0xFFFF));
}

}  // namespace zrk
