// zrkfile's entries of the music tools: it lists them, and when one is asked
// for it becomes zrkfile-music, from its own folder, with the same arguments.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>

#include "app/tool_commands.h"
#include "host/program_folder.h"

namespace zrk {

bool is_music_tool(const char* name) {
    for (const MusicTool& tool : kMusicTools) {
        if (std::strcmp(tool.name, name) == 0) return true;
    }
    return false;
}

int run_music_tool(char** argv) {
    const std::optional<std::string> program = host::program_part_path(kMusicProgramName);
    if (program) ::execv(program->c_str(), argv);
    // Only a failed start comes back.
    std::cerr << "zrkfile: cannot start " << program.value_or(kMusicProgramName) << ": "
              << std::strerror(program ? errno : ENOENT) << "\n";
    return 2;
}

std::vector<ToolCommand> add_music_tool_entries(Command& app, char** argv) {
    std::vector<ToolCommand> entries;
    for (const MusicTool& tool : kMusicTools) {
        Command cmd = app.subcommand(tool.name, tool.description);
        // Whatever follows is the music program's to read.
        cmd.leave_the_rest();
        // Reached when options of zrkfile's own come before the tool's name.
        entries.push_back({cmd, [argv] { return run_music_tool(argv); }});
    }
    return entries;
}

}  // namespace zrk
