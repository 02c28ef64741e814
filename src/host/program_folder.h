// The programs and modules of a build are installed together in one folder,
// and each finds the others there, whatever the current directory or PATH.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zrk::host {

// The file of the running program, as the kernel tells it; none when it
// cannot be told (no /proc, say).
std::optional<std::string> running_program_path();

// `file_name` in the folder of the running program (a module, another
// program of the build); none when the running program's own path cannot be
// told.
std::optional<std::string> path_beside_program(std::string_view file_name);

}  // namespace zrk::host
