// A file read for the music tools: a score file or an .MDC file, told apart
// by what it holds rather than by its name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "score/score.h"
#include "score/score_file.h"
#include "score/step_stream.h"

namespace zrk::music {

// The most of an input the music tools read: a score file's limit, which is
// the one every reader of a score takes; an .MDC file of the largest score is
// far smaller.
inline constexpr std::size_t kMaxMusicInputBytes = kScoreFileMaxBytes;

// Reads a regular file of at most `max_bytes` for the music tools, through the
// host's bounded reader (never blocked by a FIFO); refuses anything else with
// a message that follows the file's name: the system's reason after "cannot be
// read: ", "is a directory", "is not a regular file", "is larger than ...".
// "-" reads standard input on to its end, refused in the same words once it
// has given more than `max_bytes`.
bool read_input_file(const std::string& path, std::size_t max_bytes, std::vector<std::uint8_t>& out,
                     std::string& error);

// read_input_file at kMaxMusicInputBytes, a file past it refused in the
// words of score_file_too_large().
bool read_score_sized_input(const std::string& path, std::vector<std::uint8_t>& out,
                            std::string& error);

struct MusicInput {
    // What the tools play: the player's steps of an .MDC file as it holds
    // them; for a score its conversion, timed by the score's own reading of
    // its tempo marks.
    StepStream steps;
    std::optional<Score> score;  // set for a score file only
    // The .MDC text: the file itself, or what the conversion made of a score.
    std::vector<std::uint8_t> mdc_text;
};

// Reads `path` ("-" standard input): an .MDC file is read as .MDC text, a
// score file is converted as `zrkfile convert --sp/--tp` would, told apart by
// what they hold. Returns false with `error` saying why (naming the kind of
// file it was read as, without the path) when the path is not a regular file,
// is larger than kMaxMusicInputBytes, cannot be read, or is neither kind.
bool read_music_input(const std::string& path, int sp, int tp, MusicInput& out, std::string& error);
// The same for bytes already read.
bool music_input_of_bytes(std::span<const std::uint8_t> bytes, int sp, int tp, MusicInput& out,
                          std::string& error);

}  // namespace zrk::music
