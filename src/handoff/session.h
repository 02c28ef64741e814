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
#include "score/score.h"

namespace zrk {

// Texts hold at most 255 bytes; longer results are cut.
inline constexpr std::size_t kMaxTextBytes = 255;
std::string clip_text(std::string text);

// The bar event table MAT(step 0-40, pitch 0-72). It lives in machine memory
// as 16-bit little-endian cells, step fastest, so that the helper's player
// routines can read it in place.
inline constexpr std::uint16_t kBarTableSegment = 0x1100;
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
};

// Puts a score into the state: LAST and the arrays NUME, KY, TEMPO, A, B.
void PutScoreInSession(const Score& score, Session& s);
// The same for a score read only to be put there: its note lists (nearly all
// of its bytes) change places with the session's instead of being copied,
// and `score` is left holding the session's old ones.
void SwapScoreIntoSession(Score& score, Session& s);

}  // namespace zrk
