// zrkfile's entries of the music tools: it lists them, and when one is asked
// for it becomes zrkfile-music, from its own folder, with the same arguments.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>

#include "app/tool_commands.h"

namespace zrk {

bool is_music_tool(const char* name) {
    for (const MusicTool& tool : kMusicTools) {
        if (std::strcmp(tool.name, name) == 0) return true;
    }
    return false;
}

int run_music_tool(char** argv) {
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    const std::string program = (self.parent_path() / kMusicProgramName).string();
    if (!ec) ::execv(program.c_str(), argv);
    // Only a failed start comes back.
    std::cerr << "zrkfile: cannot start " << program << ": " << std::strerror(ec ? ENOENT : errno)
              << "\n";
    return 2;
}

std::vector<ToolCommand> add_music_tool_entries(CLI::App& app, char** argv) {
    std::vector<ToolCommand> entries;
    for (const MusicTool& tool : kMusicTools) {
        CLI::App* cmd = app.add_subcommand(tool.name, tool.description);
        // Whatever follows is the music program's to read.
        cmd->allow_extras();
        cmd->prefix_command();
        // Reached when options of zrkfile's own come before the tool's name.
        entries.push_back({cmd, [argv] { return run_music_tool(argv); }});
    }
    return entries;
}

}  // namespace zrk
