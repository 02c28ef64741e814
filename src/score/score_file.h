// The score file: the note lists of both tracks, the beats, the key and the
// tempo marks of bars 1 to LAST, as lines of text ended by CR LF.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "score/item_reader.h"
#include "score/score.h"

namespace zrk {

inline constexpr char kScoreHeaderLine[] = "ZRK.EXE version A";
inline constexpr char kScoreNoticeLine[] = "[ZRK file companion - score file]";

// The most of a score file that any reader of one takes: LOAD, `convert` and
// the music tools alike. A larger file is refused unread.
inline constexpr std::uint64_t kScoreFileMaxBytes = kTextFileMaxBytes;

// What every file tool says, after the file's name, of a file it refuses for
// being past kScoreFileMaxBytes: "is larger than the 16 MiB a score file may
// hold". An .MDC file is held to the same limit, so it is refused in the
// same words.
std::string score_file_too_large();

// The lines of the file, each without its CR LF. The writer of the save
// command writes them in these pieces so that it can check the disk between
// bars.
std::vector<std::string> ScoreFileHeaderLines(std::int16_t last);  // header, marker, count
std::vector<std::string> ScoreFileBarLines(const NoteArray& a, const NoteArray& b,
                                           const BoundedArray<kMaxBars>& nume,
                                           const BoundedArray<kMaxBars>& ky,
                                           const BoundedArray<kTempoCells - 1>& tempo, int bar);
// The whole file of a score: every line with CR LF, then the byte 1A.
std::string FormatScoreFile(const Score& score);

// Count form of the bar count line: a blank or "-", the digits, a blank.
std::string count_form(long value);

enum class ScoreReadStatus {
    kOk,
    kFormatError,    // the marker line is not the single byte 1A
    kTruncated,      // the file ends before all announced bars were read
    kBadNumber,      // an item where a whole 16-bit number is due is none
    kBadTempoStep,   // a tempo mark names a step outside 1 to 40
    kNegativeCount,  // a negative bar count
};

struct ScoreReadResult {
    ScoreReadStatus status = ScoreReadStatus::kOk;
    std::string detail;  // for messages: which bar and item
};

// Reads a score file item by item into `out`, which starts with the defaults
// of a fresh score (NUME(1) 4, KY(1) 0, TEMPO(1) 120). A count above 130 is
// lowered to 130 and the rest of the file is not read. On any failure `out`
// is incomplete and must not be used.
ScoreReadResult ReadScoreFile(std::span<const std::uint8_t> bytes, Score& out);

// Whether the bytes begin as a score file does, read by the same rules: a
// header item, then the marker item, the byte 1A alone. What follows is not
// looked at.
bool HasScoreFileMarker(std::span<const std::uint8_t> bytes);

}  // namespace zrk
