#include "music/wav_writer.h"

#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <vector>

#include "host/host_files.h"

namespace zrk::music {

namespace {

constexpr int kBytesPerSample = 2;
// The header before the samples, which the 32-bit sizes must count too.
constexpr std::int64_t kWavHeaderBytes = 44;
constexpr std::int64_t kLargestWavBytes = 0xFFFFFFFFLL;
constexpr std::int64_t kFramesPerBlock = 16384;

}  // namespace

std::string hours_and_minutes(double seconds) {
    const auto minutes = static_cast<long>(seconds / 60.0);
    return std::to_string(minutes / 60) + " h " + std::to_string(minutes % 60) + " min";
}

std::int64_t most_wav_frames(int channels) {
    return (kLargestWavBytes - kWavHeaderBytes) /
           (kBytesPerSample * static_cast<std::int64_t>(channels));
}

std::uint64_t wav_file_bytes(std::int64_t frames, int channels) {
    return static_cast<std::uint64_t>(kWavHeaderBytes) + static_cast<std::uint64_t>(frames) *
                                                             static_cast<std::uint64_t>(channels) *
                                                             kBytesPerSample;
}

std::optional<SoundFileKind> sound_file_kind(const std::string& extension) {
    if (extension == "wav") return SoundFileKind::kWav;
    if (extension == "flac") return SoundFileKind::kFlac;
    if (extension == "ogg") return SoundFileKind::kOgg;
    return std::nullopt;
}

bool fits_in_sound_file(const SquareSynth& synth, SoundFileKind kind, std::string& error) {
    const int channels = synth.channels();
    const double rate = synth.sample_rate_hz();
    if (kind != SoundFileKind::kWav || synth.frame_count() <= most_wav_frames(channels))
        return true;
    // No word of --mono or a lower --rate: either makes another .wav file of
    // the same 4 GB. The compressed kinds hold the piece in far less.
    error = "plays " + hours_and_minutes(static_cast<double>(synth.frame_count()) / rate) +
            ", longer than a .wav file holds (" +
            hours_and_minutes(static_cast<double>(most_wav_frames(channels)) / rate) +
            ", 4 GB); .flac and .ogg hold it in much less";
    return false;
}

bool write_sound_file(int fd, SquareSynth& synth, SoundFileKind kind, const SoundProgress& progress,
                      std::string& error) {
    if (!fits_in_sound_file(synth, kind, error)) return false;
    const int channels = synth.channels();
    SF_INFO info{};
    info.samplerate = synth.sample_rate_hz();
    info.channels = channels;
    switch (kind) {
        case SoundFileKind::kWav:
            info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
            break;
        case SoundFileKind::kFlac:
            info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
            break;
        case SoundFileKind::kOgg:
            info.format = SF_FORMAT_OGG | SF_FORMAT_VORBIS;
            break;
    }
    SNDFILE* file = sf_open_fd(fd, SFM_WRITE, &info, SF_FALSE);
    if (file == nullptr) {
        error = sf_strerror(nullptr);
        return false;
    }
    if (kind == SoundFileKind::kFlac) {
        // The quickest compression: square waves shrink nearly as well with
        // it, at a fraction of the time of the default.
        double level = 0.0;
        sf_command(file, SFC_SET_COMPRESSION_LEVEL, &level, sizeof level);
    }
    std::vector<std::int16_t> block(static_cast<std::size_t>(kFramesPerBlock * channels));
    bool ok = true;
    for (std::int64_t first = 0; ok && first < synth.frame_count(); first += kFramesPerBlock) {
        const std::int64_t frames = std::min(kFramesPerBlock, synth.frame_count() - first);
        const std::span<std::int16_t> samples(block.data(),
                                              static_cast<std::size_t>(frames * channels));
        synth.render(first, samples);
        errno = 0;
        if (sf_writef_short(file, samples.data(), frames) != frames) {
            // The library's own text for a failed write says little; the
            // system's reason says why (a full disk, a quota).
            error = errno != 0 ? host::errno_text(errno) : sf_strerror(file);
            ok = false;
        }
        if (ok && progress) progress(first + frames);
    }
    // Closing writes the sizes into the header.
    errno = 0;
    if (sf_close(file) != 0 && ok) {
        error = errno != 0 ? host::errno_text(errno) : "the file could not be completed";
        ok = false;
    }
    return ok;
}

}  // namespace zrk::music
