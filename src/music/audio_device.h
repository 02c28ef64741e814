// The host's sound output as the player uses it. The device lives in a
// module beside the program, loaded only when something is played, so that
// every other run of the program neither loads the audio libraries nor pays
// their memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace zrk::music {

struct AudioFormat {
    int rate_hz = 44100;
    int channels = 2;  // interleaved 16-bit samples
};

// What a device plays. `fill` is called on the device's own thread, block
// after block, for `frames` interleaved frames; it must not wait.
class FrameSource {
public:
    virtual ~FrameSource() = default;
    virtual void fill(std::int16_t* out, std::size_t frames) = 0;
};

// An open device, silent until started. Destroying it stops the sound at
// once and gives the device back.
class AudioDevice {
public:
    virtual ~AudioDevice() = default;
    virtual void start() = 0;
    // The frames a device holds between a fill and the speaker.
    virtual std::size_t buffered_frames() const = 0;
};

// Opens the default output device in that format, reading from `source`
// (which must outlive the device). Returns nothing, with the reason in
// `why`, when there is no device or no audio module.
std::unique_ptr<AudioDevice> open_audio_device(const AudioFormat& format, FrameSource& source,
                                               std::string& why);

// The module's one entry: opens a device as above, or returns nothing with
// the reason.
using OpenAudioDeviceEntry = AudioDevice* (*)(const AudioFormat* format, FrameSource* source,
                                              std::string* why);
inline constexpr char kAudioModuleEntry[] = "zrk_audio_module_open";
inline constexpr char kAudioModuleName[] = "zrkfile-audio.so";

}  // namespace zrk::music
