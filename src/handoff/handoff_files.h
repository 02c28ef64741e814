// The three hand-off files that carry the editor state between the score
// editor and the companion: ZRKTEMP0.$$$ (the state as text) and ZRKTEMP1.$$$,
// ZRKTEMP2.$$$ (memory images of the note lists A and B).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "handoff/session.h"

namespace zrk {

inline constexpr char kStateFileName[] = "ZRKTEMP0.$$$";
inline constexpr char kTrack0ImageName[] = "ZRKTEMP1.$$$";
inline constexpr char kTrack1ImageName[] = "ZRKTEMP2.$$$";

// The hand-off byte's marks.
inline constexpr std::uint8_t kStartMark = 1;
inline constexpr std::uint8_t kRunningMark = 2;
inline constexpr std::uint8_t kHandBackMark = 3;

// The state file: 42 x LAST + 8 lines ended by CR LF, then one byte 1A.
std::string FormatHandOffState(const Session& s);
// Reads the state file into the session. False, with a reason naming the
// item, when an item is missing or out of range, or LAST lies outside 0-130.
bool ParseHandOffState(std::span<const std::uint8_t> bytes, Session& s, std::string& error);

// A note list image: the 25,938 bytes of the array's storage and one byte 1A.
std::vector<std::uint8_t> NoteListImage(const NoteArray& notes);
// Copies the file's bytes into the storage from the front (a last byte 1A
// dropped); the rest stays 0. False when the image is longer than the array.
bool ParseNoteListImage(std::span<const std::uint8_t> bytes, NoteArray& notes, std::string& error);

}  // namespace zrk
