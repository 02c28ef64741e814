#include "music/audio_device.h"

#include "host/program_modules.h"

namespace zrk::music {

std::unique_ptr<AudioDevice> open_audio_device(const AudioFormat& format, FrameSource& source,
                                               std::string& why) {
    auto open = reinterpret_cast<OpenAudioDeviceEntry>(host::module_entry_beside_program(
        kAudioModuleName, kAudioModuleEntry, "audio output", "SDL2", why));
    if (open == nullptr) return nullptr;
    // The module stays loaded to the end of the process: the device's code
    // lives in it.
    return std::unique_ptr<AudioDevice>(open(&format, &source, &why));
}

}  // namespace zrk::music
