#include "music/wav_writer.h"

#include <sndfile.h>

#include <algorithm>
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

std::string hours_and_minutes(double seconds) {
    const auto minutes = static_cast<long>(seconds / 60.0);
    return std::to_string(minutes / 60) + " h " + std::to_string(minutes % 60) + " min";
}

}  // namespace

std::int64_t most_wav_frames(int channels) {
    return (kLargestWavBytes - kWavHeaderBytes) /
           (kBytesPerSample * static_cast<std::int64_t>(channels));
}

std::optional<SoundFileKind> sound_file_kind(const std::string& extension) {
    if (extension == "wav") return SoundFileKind::kWav;
    if (extension == "flac") return SoundFileKind::kFlac;
    if (extension == "ogg") return SoundFileKind::kOgg;
    return std::nullopt;
}

bool write_sound_file(const std::string& path, SquareSynth& synth, SoundFileKind kind,
                      std::string& error) {
    const int channels = synth.channels();
    const double rate = synth.sample_rate_hz();
    if (kind == SoundFileKind::kWav && synth.frame_count() > most_wav_frames(channels)) {
        error = "plays " + hours_and_minutes(static_cast<double>(synth.frame_count()) / rate) +
                ", longer than a .wav file holds (" +
                hours_and_minutes(static_cast<double>(most_wav_frames(channels)) / rate) +
                (channels == 2 ? "; --mono holds twice as long" : "") +
                "; .flac and .ogg hold more)";
        return false;
    }
    return host::write_file_atomic_with(
        path,
        [&synth, channels, kind](int fd, std::string& fill_error) {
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
                fill_error = sf_strerror(nullptr);
                return false;
            }
            if (kind == SoundFileKind::kFlac) {
                // The quickest compression: square waves shrink nearly as
                // well with it, at a fraction of the time of the default.
                double level = 0.0;
                sf_command(file, SFC_SET_COMPRESSION_LEVEL, &level, sizeof level);
            }
            std::vector<std::int16_t> block(static_cast<std::size_t>(kFramesPerBlock * channels));
            bool ok = true;
            for (std::int64_t first = 0; ok && first < synth.frame_count();
                 first += kFramesPerBlock) {
                const std::int64_t frames = std::min(kFramesPerBlock, synth.frame_count() - first);
                const std::span<std::int16_t> samples(block.data(),
                                                      static_cast<std::size_t>(frames * channels));
                synth.render(first, samples);
                if (sf_writef_short(file, samples.data(), frames) != frames) {
                    fill_error = sf_strerror(file);
                    ok = false;
                }
            }
            // Closing writes the sizes into the header.
            if (sf_close(file) != 0 && ok) {
                fill_error = "the file could not be completed";
                ok = false;
            }
            return ok;
        },
        error);
}

}  // namespace zrk::music
