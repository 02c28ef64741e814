#include "music/wav_writer.h"

#include <sndfile.h>
#include <unistd.h>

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

void put_le(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// The canonical 44-byte header of 16-bit PCM, its sizes known before the
// first sample: the piece's length is, so nothing is written twice.
std::vector<std::uint8_t> wav_header(int channels, int rate_hz, std::int64_t frames) {
    const auto data_bytes = static_cast<std::uint32_t>(frames * channels * kBytesPerSample);
    const auto block_bytes = static_cast<std::uint32_t>(channels * kBytesPerSample);
    std::vector<std::uint8_t> out;
    out.reserve(kWavHeaderBytes);
    const auto put_text = [&out](const char* text) { out.insert(out.end(), text, text + 4); };
    put_text("RIFF");
    put_le(out, static_cast<std::uint32_t>(kWavHeaderBytes - 8) + data_bytes, 4);
    put_text("WAVE");
    put_text("fmt ");
    put_le(out, 16, 4);  // the size of the format chunk
    put_le(out, 1, 2);   // PCM
    put_le(out, static_cast<std::uint32_t>(channels), 2);
    put_le(out, static_cast<std::uint32_t>(rate_hz), 4);
    put_le(out, static_cast<std::uint32_t>(rate_hz) * block_bytes, 4);
    put_le(out, block_bytes, 2);
    put_le(out, 8 * kBytesPerSample, 2);
    put_text("data");
    put_le(out, data_bytes, 4);
    return out;
}

// A .wav file to a descriptor that cannot seek (a pipe): the header first,
// then the samples as they are rendered, little-endian.
bool write_wav_stream(int fd, SquareSynth& synth, const SoundProgress& progress,
                      std::string& error) {
    const int channels = synth.channels();
    const std::vector<std::uint8_t> header =
        wav_header(channels, synth.sample_rate_hz(), synth.frame_count());
    if (!host::write_all(fd, header.data(), header.size(), error)) return false;
    std::vector<std::int16_t> block(static_cast<std::size_t>(kFramesPerBlock * channels));
    std::vector<std::uint8_t> bytes(block.size() * kBytesPerSample);
    for (std::int64_t first = 0; first < synth.frame_count(); first += kFramesPerBlock) {
        const std::int64_t frames = std::min(kFramesPerBlock, synth.frame_count() - first);
        const auto count = static_cast<std::size_t>(frames * channels);
        synth.render(first, std::span<std::int16_t>(block.data(), count));
        for (std::size_t i = 0; i < count; ++i) {
            const auto sample = static_cast<std::uint16_t>(block[i]);
            bytes[2 * i] = static_cast<std::uint8_t>(sample & 0xFF);
            bytes[2 * i + 1] = static_cast<std::uint8_t>(sample >> 8);
        }
        if (!host::write_all(fd, bytes.data(), count * kBytesPerSample, error)) return false;
        if (progress) progress(first + frames);
    }
    return true;
}

// A descriptor that cannot seek as the library's file, for the formats that
// stream (.flac, .ogg): bytes go out in order as they come. The library goes
// back to the start at the end to fill in what it did not know at first (the
// length); those bytes are gone already and are dropped, which leaves the
// values a stream of unknown length has.
struct ForwardOnlyOutput {
    int fd = -1;
    sf_count_t position = 0;  // where the library believes it writes
    sf_count_t sent = 0;      // bytes written to the descriptor
    std::string error;        // the reason of the first write that failed

    static sf_count_t length(void* self) { return static_cast<ForwardOnlyOutput*>(self)->sent; }
    static sf_count_t seek(sf_count_t offset, int whence, void* self) {
        auto& out = *static_cast<ForwardOnlyOutput*>(self);
        const sf_count_t from = whence == SEEK_CUR   ? out.position
                                : whence == SEEK_END ? out.sent
                                                     : 0;
        out.position = std::max<sf_count_t>(0, from + offset);
        return out.position;
    }
    static sf_count_t read(void* /*ptr*/, sf_count_t /*count*/, void* /*self*/) { return 0; }
    static sf_count_t write(const void* ptr, sf_count_t count, void* self) {
        auto& out = *static_cast<ForwardOnlyOutput*>(self);
        const sf_count_t skipped = std::clamp<sf_count_t>(out.sent - out.position, 0, count);
        const sf_count_t fresh = count - skipped;
        if (fresh > 0) {
            if (out.position + skipped != out.sent) return 0;  // a hole cannot be sent
            if (!host::write_all(out.fd, static_cast<const std::uint8_t*>(ptr) + skipped,
                                 static_cast<std::size_t>(fresh), out.error)) {
                return 0;
            }
            out.sent += fresh;
        }
        out.position += count;
        return count;
    }
    static sf_count_t tell(void* self) { return static_cast<ForwardOnlyOutput*>(self)->position; }
};

}  // namespace

// Part minutes are cut off, not rounded: 24,347 s is 405 whole minutes, giving "6 h 45 min".
std::string hours_and_minutes(double seconds) {
    const auto minutes = static_cast<long>(seconds / 60.0);
    return std::to_string(minutes / 60) + " h " + std::to_string(minutes % 60) + " min";
}

std::int64_t most_wav_frames(int channels) {
    // The division rounds down to whole frames: 1,073,741,812 for two channels, 2,147,483,625 for
    // one.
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

double encoding_overshoot_db(SoundFileKind kind) {
    // Measured up to 1.55 times the peak (3.8 dB) on the demo and the
    // largest score at kVorbisQuality; kept a little above that.
    return kind == SoundFileKind::kOgg ? 4.5 : 0.0;
}

bool write_sound_file(int fd, SquareSynth& synth, SoundFileKind kind, const SoundProgress& progress,
                      std::string& error) {
    if (!fits_in_sound_file(synth, kind, error)) return false;
    // A pipe cannot be gone back on: its .wav header is written first, with
    // the sizes the piece's length gives.
    const bool streaming = ::lseek(fd, 0, SEEK_CUR) < 0 && errno == ESPIPE;
    if (streaming && kind == SoundFileKind::kWav)
        return write_wav_stream(fd, synth, progress, error);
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
    SF_VIRTUAL_IO forward_only{ForwardOnlyOutput::length, ForwardOnlyOutput::seek,
                               ForwardOnlyOutput::read, ForwardOnlyOutput::write,
                               ForwardOnlyOutput::tell};
    ForwardOnlyOutput stream;
    stream.fd = fd;
    errno = 0;
    SNDFILE* file = streaming ? sf_open_virtual(&forward_only, SFM_WRITE, &info, &stream)
                              : sf_open_fd(fd, SFM_WRITE, &info, SF_FALSE);
    if (file == nullptr) {
        // A header that could not be written: the system's reason says why.
        error = errno != 0 ? host::errno_text(errno) : sf_strerror(nullptr);
        return false;
    }
    if (kind == SoundFileKind::kFlac) {
        // The quickest compression: square waves shrink nearly as well with
        // it, at a fraction of the time of the default.
        double level = 0.0;
        sf_command(file, SFC_SET_COMPRESSION_LEVEL, &level, sizeof level);
    }
    if (kind == SoundFileKind::kOgg) {
        // Named here rather than left to the library, whose default may
        // change, since the overshoot the level allows for was measured at
        // this quality.
        double quality = kVorbisQuality;
        sf_command(file, SFC_SET_VBR_ENCODING_QUALITY, &quality, sizeof quality);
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
    if (!stream.error.empty()) {
        error = stream.error;
        ok = false;
    }
    return ok;
}

}  // namespace zrk::music
