// The subcommands of zrkfile that work on files without the dialog. Each lives
// in a file of its own and adds itself to the command line; zrkfile runs the
// one that was parsed.
#pragma once

#include <CLI/CLI.hpp>

#include <functional>
#include <vector>

namespace zrk {

struct ToolCommand {
    CLI::App* command = nullptr;
    // Runs the parsed subcommand and gives the exit status.
    std::function<int()> run;
};

ToolCommand add_convert_command(CLI::App& app);
ToolCommand add_export_command(CLI::App& app);
ToolCommand add_import_command(CLI::App& app);
ToolCommand add_render_command(CLI::App& app);
ToolCommand add_play_command(CLI::App& app);
ToolCommand add_info_command(CLI::App& app);

// Every tool subcommand, in the order --help lists them.
inline std::vector<ToolCommand> add_tool_commands(CLI::App& app) {
    return {
        add_convert_command(app),
        add_export_command(app),
        add_import_command(app),
        add_render_command(app),
        add_play_command(app),
        add_info_command(app),
    };
}

}  // namespace zrk
