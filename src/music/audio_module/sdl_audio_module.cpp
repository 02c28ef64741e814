// The audio output module: an SDL2 audio device that pulls its frames from
// the player's source on SDL's audio thread.
#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "host/program_modules.h"
#include "music/audio_device.h"

namespace zrk::music {

namespace {

// Frames of one block the device asks for: about 23 ms at 44,100 Hz, short
// enough that a stop is heard at once.
constexpr Uint16 kBlockFrames = 1024;

// What the audio thread needs to turn a block of bytes into frames.
struct Pull {
    FrameSource* source = nullptr;
    std::size_t bytes_per_frame = 0;
};

void SDLCALL pull_frames(void* userdata, Uint8* stream, int length_bytes) {
    const auto* pull = static_cast<const Pull*>(userdata);
    pull->source->fill(reinterpret_cast<std::int16_t*>(stream),
                       static_cast<std::size_t>(length_bytes) / pull->bytes_per_frame);
}

class SdlAudioDevice final : public AudioDevice {
public:
    SdlAudioDevice(std::unique_ptr<Pull> pull, SDL_AudioDeviceID id, std::size_t block_frames)
        : pull_(std::move(pull)), id_(id), block_frames_(block_frames) {}
    ~SdlAudioDevice() override {
        // Closing waits for a block being filled, so the source is not used
        // after this.
        SDL_CloseAudioDevice(id_);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    SdlAudioDevice(const SdlAudioDevice&) = delete;
    SdlAudioDevice& operator=(const SdlAudioDevice&) = delete;

    void start() override { SDL_PauseAudioDevice(id_, 0); }
    std::size_t buffered_frames() const override { return block_frames_; }

private:
    std::unique_ptr<Pull> pull_;
    SDL_AudioDeviceID id_;
    std::size_t block_frames_;
};

}  // namespace

}  // namespace zrk::music

extern "C" __attribute__((visibility("default"))) zrk::music::AudioDevice* zrk_audio_module_open(
    const zrk::music::AudioFormat* format, zrk::music::FrameSource* source, std::string* why) {
    using namespace zrk::music;
    // The player handles Ctrl-C itself: SDL must not turn it into an event
    // nobody reads.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    const zrk::host::QuietStandardError quiet;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        *why = std::string("no audio device: ") + SDL_GetError();
        return nullptr;
    }
    auto pull = std::make_unique<Pull>();
    pull->source = source;
    pull->bytes_per_frame = sizeof(std::int16_t) * static_cast<std::size_t>(format->channels);
    SDL_AudioSpec want{};
    want.freq = format->rate_hz;
    want.format = AUDIO_S16SYS;
    want.channels = static_cast<Uint8>(format->channels);
    want.samples = kBlockFrames;
    want.callback = pull_frames;
    want.userdata = pull.get();
    SDL_AudioSpec have{};
    // No changes allowed: SDL converts to whatever the device takes.
    const SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (id == 0) {
        *why = std::string("no audio device: ") + SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    return new SdlAudioDevice(std::move(pull), id, have.samples);
}
