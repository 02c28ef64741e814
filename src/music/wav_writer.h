// A rendered piece as a sound file: .wav (16-bit samples), .flac (lossless,
// 16-bit) or .ogg (Vorbis), at the synth's rate and channels, replacing the
// output safely.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "music/square_synth.h"

namespace zrk::music {

// The longest piece a .wav file can hold: its sizes are 32-bit counts of
// bytes.
std::int64_t most_wav_frames(int channels);

enum class SoundFileKind { kWav, kFlac, kOgg };

// The kind a lower-case file extension without its dot names, if any.
std::optional<SoundFileKind> sound_file_kind(const std::string& extension);

// Writes every frame of the synth to `path` as a file of that kind, through a
// temporary file that is renamed over it when complete. Returns false with a
// message when the piece is too long for the format or the file cannot be
// written; the output is then left as it was.
bool write_sound_file(const std::string& path, SquareSynth& synth, SoundFileKind kind,
                      std::string& error);

}  // namespace zrk::music
