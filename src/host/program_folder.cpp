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

}  // namespace zrk::host
