// A rendered piece as a sound file: .wav (16-bit samples), .flac (lossless,
// 16-bit) or .ogg (Vorbis), at the synth's rate and channels, written to a
// descriptor (the file tools' temporary file).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "music/square_synth.h"

namespace zrk::music {

// The longest piece a .wav file can hold: its sizes are 32-bit counts of
// bytes.
std::int64_t most_wav_frames(int channels);

// The size of the .wav file of a piece of `frames` frames.
std::uint64_t wav_file_bytes(std::int64_t frames, int channels);

// "5 h 40 min": a playing time as the tools' messages give a long one.
std::string hours_and_minutes(double seconds);

enum class SoundFileKind { kWav, kFlac, kOgg };

// The kind a lower-case file extension without its dot names, if any.
std::optional<SoundFileKind> sound_file_kind(const std::string& extension);

// The Vorbis quality of an .ogg file, from 0 to 1 (the encoder's 0 to 10
// divided by ten): 4, about 128 kbit/s for stereo at 44100 Hz. A lower one
// would not be quicker: the encoder's lower settings take as long or
// longer for the same sound.
inline constexpr double kVorbisQuality = 0.4;

// How far above the synth's peak the decoded sound of a file of that kind
// may reach, in dB: Vorbis leaves out the highest overtones of a square
// wave, and what is left overshoots its edges by up to half as much again.
double encoding_overshoot_db(SoundFileKind kind);

// Whether the piece fits in a file of that kind; when it does not, `error`
// says how long it plays against what the format holds.
bool fits_in_sound_file(const SquareSynth& synth, SoundFileKind kind, std::string& error);

// Called as the frames are written, with how many are done.
using SoundProgress = std::function<void(std::int64_t frames_done)>;

// Writes every frame of the synth as a file of that kind to `fd`, a new file
// open for reading and writing (a .wav file's sizes go into its header at the
// end), or a pipe, which takes each kind without seeking. Returns false with the reason when the
// piece does not fit the format or a write fails.
bool write_sound_file(int fd, SquareSynth& synth, SoundFileKind kind, const SoundProgress& progress,
                      std::string& error);

}  // namespace zrk::music
