/*
 * Finds files from the folder of the running executable, each lookup building on the one before it
 * and giving nothing when the kernel's link cannot be read.
 */
#include "host/program_folder.h"

#include <filesystem>

namespace zrk::host {

std::optional<std::string> running_program_path() {
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::nullopt;
    return self.string();
}

std::optional<std::string> path_beside_program(std::string_view file_name) {
    const std::optional<std::string> self = running_program_path();
    if (!self) return std::nullopt;
    return (std::filesystem::path(*self).parent_path() / file_name).string();
}

std::optional<std::string> program_part_path(std::string_view file_name) {
    std::optional<std::string> beside = path_beside_program(file_name);
    if (!beside) return std::nullopt;
    std::error_code ec;
    // With an error_code the check does not throw: a path that cannot be examined counts as absent
    // and the search goes on.
    if (std::filesystem::exists(*beside, ec)) return beside;
    const std::filesystem::path installed =
        std::filesystem::path(*beside).parent_path() / ZRK_PARTS_FROM_PROGRAM / file_name;
    if (std::filesystem::exists(installed, ec)) return installed.lexically_normal().string();
    return beside;
}

}  // namespace zrk::host
