#include "dialogs/edit_field.h"

#include <cstdlib>
#include <string>

#include "dialogs/buttons.h"
#include "machine/input.h"
#include "machine/text_screen.h"

namespace zrk {

namespace {

// The rightmost column a field may reach: X_LOC + L_LOC may not pass it, so
// that the cell after the field, where the cursor stands after typing into
// the last position, still lies on the line.
constexpr int kLastFieldEnd = 78;

// The cursor's masks: reverse video on; in phase 2 blink off (insert mode,
// reverse stays) or reverse and blink off (overwrite mode); and the cursor
// removed before a key or click is acted upon.
constexpr std::int16_t kCursorReverse = 4;
constexpr std::int16_t kPhaseTwoInsert = 253;
constexpr std::int16_t kCursorOff = 249;

// Where the byte that ADR_ATR names lies: ADR_ATR is an offset in the text
// segment.
SegOff text_memory_cell(std::int32_t offset) {
    return SegOff{kTextSegment, static_cast<std::uint16_t>(offset)};
}

void ChangeCursorCell(Session& s, std::int16_t operation, std::int16_t operand) {
    s.CTRL_CMD = operation;
    s.ATR_DTA = operand;
    SetCellAttribute(s);
}

// What the field does after a key or click has been dispatched.
enum class After {
    kRedisplay,  // the text changed or the cursor moved: print BUF again
    kCursor,     // nothing to print: place the cursor and poll again
    kReturn,     // the edit is over
};

// The button under a left click, by XP alone (ButtonHover has set
// XP to 0 outside the button row). False when no live button was hit.
bool ChooseClickedButton(Session& s) {
    if (s.CTRL_LVL == kLevelYesExitDir && over_dir(s.XP)) {
        s.Q = kButtonDir;
    } else if (over_yes(s.XP)) {
        s.Q = kButtonYes;
    } else if (click_third(s.XP)) {
        s.Q = kButtonThird;
    } else {
        return false;
    }
    return true;
}

// The cursor's two phases, each a loop of polls counted in CK,
// until a key is read or a live button is clicked. Q holds the code then.
void PollForInput(Session& s) {
    Machine& m = s.machine;
    bool phase_one = true;
    bool phase_starts = true;
    for (;;) {
        if (phase_starts) {
            s.CK = 0;
            if (phase_one) {
                ChangeCursorCell(s, kCellOr, kCursorReverse);
            } else {
                ChangeCursorCell(s, kCellAnd,
                                 static_cast<std::int16_t>(kPhaseTwoInsert - 4 * (1 - s.INS_MODE)));
            }
            phase_starts = false;
        }
        s.Q_str = m.ReadKey();
        if (!s.Q_str.empty()) {
            s.Q = static_cast<std::uint8_t>(s.Q_str[0]);
            return;
        }
        if (s.CTRL_LVL < 0) {
            ButtonHover(s);
            if (s.LFT == 1) {
                if (ChooseClickedButton(s)) return;
                // A click on no live button is ignored: polling goes on in
                // the loop of phase 1 with CK as it is and the cursor cell
                // untouched, so a held button holds the cursor's phase.
                phase_one = true;
                continue;
            }
        }
        ++s.CK;
        if (s.CK >= (phase_one ? kCursorOnPolls : kCursorOffPolls)) {
            phase_one = !phase_one;
            phase_starts = true;
        }
    }
}

// A typed character at p = PS_KEYIN.
After TypeCharacter(Session& s) {
    const int length = s.L_LOC;
    const int p = s.PS_KEYIN;
    if (p > length) return After::kCursor;
    const auto at = static_cast<std::size_t>(p - 1);
    const char typed = static_cast<char>(static_cast<std::uint8_t>(s.Q));
    if (s.INS_MODE == 1) {
        // The characters from p on move one place right; the last one is lost.
        s.BUF.insert(at, 1, typed);
        s.BUF.resize(static_cast<std::size_t>(length));
    } else {
        s.BUF[at] = typed;
    }
    s.PS_KEYIN = static_cast<std::int16_t>(p + 1);
    return After::kRedisplay;
}

After DeleteCharacter(Session& s) {
    const int p = s.PS_KEYIN;
    if (p <= s.L_LOC) {
        s.BUF.erase(static_cast<std::size_t>(p - 1), 1);
        s.BUF.push_back(' ');
    }
    return After::kRedisplay;
}

After Backspace(Session& s) {
    // In the first position backspace deletes the character under the cursor.
    if (s.PS_KEYIN == 1) s.PS_KEYIN = 2;
    s.BUF.erase(static_cast<std::size_t>(s.PS_KEYIN - 2), 1);
    s.BUF.push_back(' ');
    s.PS_KEYIN = static_cast<std::int16_t>(s.PS_KEYIN - 1);
    return After::kRedisplay;
}

After Finish(Session& s) {
    s.WORK = s.BUF;
    TrimRight(s);
    s.BUF = s.WORK;
    return After::kReturn;
}

// What the key or button code in Q does, tested in this order: the live
// buttons first, so that a key with a live button's code ends the edit like
// that button.
After Dispatch(Session& s) {
    const std::int16_t q = s.Q;
    if (q == kButtonDir && s.CTRL_LVL == kLevelYesExitDir) return After::kReturn;
    if (q >= kButtonThird && s.CTRL_LVL < 0) return After::kReturn;
    if (q == key::kDelete) return DeleteCharacter(s);
    if (q >= 32) return TypeCharacter(s);
    switch (q) {
        case key::kRight:
            // The cursor never moves right onto the cell after the field.
            if (s.PS_KEYIN < s.L_LOC) ++s.PS_KEYIN;
            return After::kRedisplay;
        case key::kBackspace:
            return Backspace(s);
        case key::kLeft:
            if (s.PS_KEYIN > 1) --s.PS_KEYIN;
            return After::kRedisplay;
        case key::kInsert:
            // The new cursor form shows from the next phase 2 on.
            s.INS_MODE = static_cast<std::int16_t>(std::abs(s.INS_MODE - 1));
            return After::kCursor;
        case key::kReturn:
        case key::kEscape:
            return Finish(s);
        case key::kUp:
        case key::kDown:
            // Only where DIR is not live do the arrows leave the field,
            // with BUF untrimmed.
            return s.CTRL_LVL == kLevelYesExit ? After::kReturn : After::kCursor;
        default:
            return After::kCursor;
    }
}

}  // namespace

void EditField(Session& s) {
    Machine& m = s.machine;
    s.PS_KEYIN = 1;
    s.ER = 0;
    s.INS_MODE = 1;
    // Keys typed before the field opened are not part of the edit.
    while (!m.ReadKey().empty()) {
    }
    if (s.X_LOC + s.L_LOC > kLastFieldEnd || s.L_LOC < 1) {
        s.ER = 1;
        return;
    }
    const auto length = static_cast<std::size_t>(s.L_LOC);
    s.BUF = (s.ARG + std::string(length, ' ')).substr(0, length);

    After next = After::kRedisplay;
    for (;;) {
        if (next == After::kRedisplay) {
            m.Locate(s.X_LOC, s.Y_LOC);
            m.PrintText(s.BUF);
        }
        s.X_ATR = static_cast<std::int16_t>(s.X_LOC + s.PS_KEYIN - 1);
        s.Y_ATR = s.Y_LOC;
        s.ADR_ATR = text_attr_offset(s.X_ATR, s.Y_ATR);
        PollForInput(s);
        // The field never carries a cursor while a key or click is acted
        // upon, nor after the call.
        ChangeCursorCell(s, kCellAnd, kCursorOff);
        next = Dispatch(s);
        if (next == After::kReturn) return;
    }
}

void SetCellAttribute(Session& s) {
    Machine& m = s.machine;
    const SegOff cell = text_memory_cell(s.ADR_ATR);
    const std::uint8_t byte = m.Peek(cell);
    const auto operand = static_cast<std::uint8_t>(s.ATR_DTA);
    std::uint8_t result = 0;
    if (s.CTRL_CMD == kCellAnd) {
        result = static_cast<std::uint8_t>(byte & operand);
    } else if (s.CTRL_CMD == kCellOr) {
        result = static_cast<std::uint8_t>(byte | operand);
    } else {
        return;
    }
    s.ATR_DTA = result;
    m.Poke(cell, result);
}

void TrimRight(Session& s) {
    while (!s.WORK.empty() && s.WORK.back() == ' ') s.WORK.pop_back();
}

std::string TrimmedRight(Session& s, std::string text) {
    s.WORK = std::move(text);
    TrimRight(s);
    return s.WORK;
}

}  // namespace zrk
