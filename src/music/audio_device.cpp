#include "music/audio_device.h"

#include <dlfcn.h>

#include <filesystem>

namespace zrk::music {

std::unique_ptr<AudioDevice> open_audio_device(const AudioFormat& format, FrameSource& source,
                                               std::string& why) {
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    const std::string module = (self.parent_path() / kAudioModuleName).string();
    if (ec || !std::filesystem::exists(module, ec)) {
        why = "this build has no audio output (" + module +
              " is missing; SDL2 was not found when it was built)";
        return nullptr;
    }
    void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        why = std::string("the audio output cannot be loaded: ") + ::dlerror();
        return nullptr;
    }
    auto open = reinterpret_cast<OpenAudioDeviceEntry>(::dlsym(handle, kAudioModuleEntry));
    if (open == nullptr) {
        why = "the audio module has no entry";
        return nullptr;
    }
    // The module stays loaded to the end of the process: the device's code
    // lives in it.
    return std::unique_ptr<AudioDevice>(open(&format, &source, &why));
}

}  // namespace zrk::music
