// The companion's global state: the editor state handed over by the score
// editor, the score arrays, and the working variables of every routine, under
// the names the companion's routines use ("." written "_", a trailing "$"
// written "_str"). One Session lives for a run; tests build fresh ones.
#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "machine/memory.h"
#include "machine/player.h"

namespace zrk {

inline constexpr int kMaxBars = 130;     // MAX
inline constexpr int kNoteEntries = 32;  // entries 1-32 of a note list
inline constexpr int kNoteFields = 3;    // start step, length, pitch index
inline constexpr int kStepsPerBar = 40;  // at most 5 beats of 8 steps
inline constexpr int kPitches = 72;
inline constexpr int kTempoCells = kStepsPerBar * kMaxBars + 1;  // TEMPO(0..5200)
inline constexpr int kNoteListElements =
    (kMaxBars + 1) * (kNoteEntries + 1) * kNoteFields;             // 12,969
inline constexpr int kNoteListImageBytes = 2 * kNoteListElements;  // 25,938

// Texts hold at most 255 bytes; longer results are cut.
inline constexpr std::size_t kMaxTextBytes = 255;
std::string clip_text(std::string text);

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

// The bar event table MAT(step 0-40, pitch 0-72). It lives in machine memory
// as 16-bit little-endian cells, step fastest, so that the helper's player
// routines can read it in place.
inline constexpr std::uint16_t kBarTableSegment = 0x1100;
inline constexpr int kBarTableSteps = kStepsPerBar + 1;  // 41
inline constexpr int kBarTablePitches = kPitches + 1;    // 73
static_assert(kBarTableSteps == kTableSteps && kBarTablePitches == kTablePitches,
              "the player reads the bar event table in place");

class BarTable {
public:
    explicit BarTable(Memory& memory) : memory_(memory) {}

    static constexpr SegOff address() { return SegOff{kBarTableSegment, 0}; }
    static constexpr bool in_bounds(int step, int pitch) {
        return step >= 0 && step < kBarTableSteps && pitch >= 0 && pitch < kBarTablePitches;
    }
    static constexpr std::uint32_t cell_address(int step, int pitch) {
        return linear_address(address()) + table_cell_offset(step, pitch);
    }
    // Cells are read and written straight in memory: the conversion reads
    // every cell of two tables a bar.
    std::int16_t get(int step, int pitch) const {
        if (!in_bounds(step, pitch)) out_of_range();
        const std::uint8_t* cell = memory_.data() + cell_address(step, pitch);
        return static_cast<std::int16_t>(word_from_bytes(cell[0], cell[1]));
    }
    void set(int step, int pitch, std::int16_t value) {
        if (!in_bounds(step, pitch)) out_of_range();
        std::uint8_t* cell = memory_.data() + cell_address(step, pitch);
        cell[0] = low_byte(static_cast<std::uint16_t>(value));
        cell[1] = high_byte(static_cast<std::uint16_t>(value));
    }
    void clear();
    // The cells in memory from MAT(0, 0) on, 2 x 41 x 73 bytes in the order
    // of cell_address, for a routine that writes a whole table at once.
    std::uint8_t* cells() { return memory_.data() + cell_address(0, 0); }

private:
    [[noreturn]] static void out_of_range();

    Memory& memory_;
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

    void clear() {
        NUME.clear();
        KY.clear();
        TEMPO.clear();
        A.clear();
        B.clear();
    }
};

// The session: the editor's variables handed over, the score (ScoreArrays)
// and the companion's own state.
struct Session : ScoreArrays {
    explicit Session(Machine& m) : machine(m), MAT(m.memory()) {}
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    Machine& machine;

    // --- Handed over by the score editor, in the order of the state file ---
    std::int16_t KY_BAK = 0;
    std::int16_t NUME_BAK = 0;
    std::int16_t TRK = 0;
    std::int16_t LAST = 0;
    std::int16_t KTUNE = 0;
    std::int16_t EDMODE = 0;
    std::int16_t LDF = 0;
    std::int16_t SLUR = 0;
    std::int16_t DFKY = 0;
    std::int16_t SP = 0;
    std::int16_t TP = 0;
    float BASE = 0;
    float OFST = 0;
    float KTUNEPTR = 0;
    std::int16_t MOUSEX = 0;
    std::int16_t MOUSEY = 0;
    std::int16_t PFLG = 0;
    std::int16_t CFLG = 0;
    std::int16_t NFLG = 0;
    std::int16_t XO = 0;
    std::int16_t YO = 0;
    std::int16_t XN = 0;
    std::int16_t YN = 0;
    std::int16_t FA = 0;
    std::int16_t FB = 0;
    std::int16_t FC = 0;
    std::int16_t POK = 0;
    std::string DRIVE;
    std::string EXT;
    std::int16_t Q_W = 0;
    std::int16_t REFRESH = 0;

    // --- Companion state ---
    std::int16_t MAX = 0;
    std::int16_t BAR = 0;
    BarTable MAT;
    std::string IND;
    std::int16_t ER = 0;
    std::int16_t S = 0;
    std::string OP;
    std::string OPN;
    std::string P_str;

    // Disk-check scratch.
    std::int16_t DD = 0;
    std::int16_t UA = 0;
    std::int16_t FFG = 0;
    std::string QQ;

    // Dialogs and the text-entry field.
    std::string ARG;
    std::string BUF;
    std::string WORK;
    std::int16_t Q = 0;
    std::string Q_str;
    std::int16_t X_LOC = 0;
    std::int16_t Y_LOC = 0;
    std::int16_t L_LOC = 0;
    std::int16_t CTRL_LVL = 0;
    std::int16_t PS_KEYIN = 0;
    std::int16_t INS_MODE = 0;
    std::int16_t X_ATR = 0;
    std::int16_t Y_ATR = 0;
    std::int32_t ADR_ATR = 0;
    std::int16_t ATR_DTA = 0;
    std::int16_t CTRL_CMD = 0;
    std::int16_t CK = 0;
    std::int16_t XP = 0;
    std::int16_t YP = 0;
    std::int16_t LFT = 0;

    // Save, make and load.
    std::string Q_W_str;
    std::int16_t J_W = 0;
    std::int16_t I_W = 0;
    std::string Q1;
    std::string Q2;
    std::int16_t BAR_BAK = 0;
    std::int16_t TRK_BAK = 0;
    std::int16_t SP_BAK = 0;
    std::int16_t NMR = 0;
    std::int16_t TMP = 0;
    std::int16_t TMP_W = 0;
    std::int16_t FG_W = 0;
    float BFADO = 0;
    float BFADR = 0;

    // Load dialog and directory browser.
    std::int16_t CDR = 0;
    std::int16_t X_W = 0;
    std::int16_t Y_W = 0;
    std::int16_t X_B = 0;
    std::int16_t Y_B = 0;
    std::string FFF_str;
    std::int16_t FFF = 0;
    std::string DIR;

    // Tempo mark of step s of bar b, TEMPO((b - 1) x 40 + s).
    static constexpr int tempo_index(int bar, int step) { return (bar - 1) * kStepsPerBar + step; }
    // The note list array of a track: A for 0, B otherwise.
    NoteArray& track_notes(int track) { return track == 0 ? A : B; }
};

// 16-bit signed wrap-around of the companion's integer arithmetic.
constexpr std::int16_t wrap16(long value) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(value & 0xFFFF));
}

}  // namespace zrk
