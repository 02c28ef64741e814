/*
 * Loads a module from the program's parts and returns the address of its entry, or null with the
 * reason of the failed step in why.
 */
#include "host/program_modules.h"

#include <dlfcn.h>

#include <filesystem>
#include <optional>

#include "host/program_folder.h"

namespace zrk::host {

void* module_entry_beside_program(const char* file_name, const char* entry_name, const char* what,
                                  const char* built_on, std::string& why) {
    const std::optional<std::string> module = program_part_path(file_name);
    std::error_code ec;
    // A path can come back with no file at it, so existence is tested again.
    if (!module || !std::filesystem::exists(*module, ec)) {
        why = std::string("this build has no ") + what + " (" + module.value_or(file_name) +
              " is missing; " + built_on + " was not found when it was built)";
        return nullptr;
    }
    // RTLD_NOW makes an unresolved function fail here, not at its first call.
    void* handle = ::dlopen(module->c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        why = std::string("the ") + what + " cannot be loaded: " + ::dlerror();
        return nullptr;
    }
    void* entry = ::dlsym(handle, entry_name);
    if (entry == nullptr) why = std::string("the ") + what + " module has no entry";
    return entry;
}

}  // namespace zrk::host
