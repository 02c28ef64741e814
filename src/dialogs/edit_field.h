// The one-line text-entry field of every dialog, with its cursor drawn in the
// attribute byte of one text cell, and the small routines that belong to it.
#pragma once

#include <cstdint>

#include "handoff/session.h"

namespace zrk {

// How long the cursor stays in each phase, counted in polls.
inline constexpr std::int16_t kCursorOnPolls = 250;
inline constexpr std::int16_t kCursorOffPolls = 100;

// Operations of SetCellAttribute (CTRL_CMD).
inline constexpr std::int16_t kCellAnd = 1;
inline constexpr std::int16_t kCellOr = 2;

// Edits BUF in the field at column X_LOC, row Y_LOC, L_LOC characters wide,
// starting from ARG, while the buttons that CTRL_LVL makes live are watched.
// Leaves BUF (trimmed only when RETURN or ESC ended it), Q (the key or button
// code that ended it), Q_str (the last key read) and ER (0, or 1 for a field
// that does not fit the line, which is refused before anything is drawn).
void EditField(Session& s);

// Combines the attribute byte of text memory at A000:ADR_ATR with ATR_DTA by
// AND (CTRL_CMD = 1) or OR (CTRL_CMD = 2), writes the result back and leaves
// it in ATR_DTA. Other operations leave the byte and ATR_DTA as they are.
void SetCellAttribute(Session& s);

// Removes every trailing blank (character 32) from WORK; other characters,
// tabs and NUL among them, stay.
void TrimRight(Session& s);
// The text without its trailing blanks, through TrimRight (WORK is left so).
std::string TrimmedRight(Session& s, std::string text);

}  // namespace zrk
