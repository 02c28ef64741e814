// A rendered piece as a .wav file: 16-bit samples at 44,100 Hz, one or two
// channels, replacing the output safely.
#pragma once

#include <cstdint>
#include <string>

#include "music/square_synth.h"

namespace zrk::music {

// The longest piece a .wav file can hold: its sizes are 32-bit counts of
// bytes.
std::int64_t most_wav_frames(int channels);

// Writes every frame of the synth to `path` through a temporary file that is
// renamed over it when complete. Returns false with a message when the piece
// is too long for the format or the file cannot be written; the output is
// then left as it was.
bool write_wav(const std::string& path, SquareSynth& synth, std::string& error);

}  // namespace zrk::music
