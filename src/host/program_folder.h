// The programs and modules of a build are made together in one folder, and
// each finds the others there, whatever the current directory or PATH. An
// installed tree keeps the programs in its bin folder and the modules and
// inner programs in a folder of their own, found from the program's folder,
// so that the tree works wherever its prefix is moved.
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

// A module or inner program `file_name`: beside the running program when it
// is there (a build folder), else in the installed tree's parts folder
// relative to the program's folder when it is there; else the path beside
// the program, for a message that names where it was looked for. None when
// the running program's own path cannot be told.
std::optional<std::string> program_part_path(std::string_view file_name);

}  // namespace zrk::host
