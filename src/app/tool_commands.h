// The subcommands of zrkfile that work on files without the dialog. Each lives
// in a file of its own and adds itself to the command line; zrkfile runs the
// one that was parsed.
#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "app/command_line.h"

namespace zrk {

struct ToolCommand {
    Command command;
    // Runs the parsed subcommand and gives the exit status.
    std::function<int()> run;
};

ToolCommand add_convert_command(Command& app);

// The tools of the score as music live in a program of their own beside
// zrkfile, `zrkfile-music`, which zrkfile becomes (exec) when one of them is
// asked for: their sound, MIDI and JSON libraries then never load into a
// dialog run, which stays as small as the machine it emulates.
struct MusicTool {
    const char* name;
    const char* description;
};
inline constexpr MusicTool kMusicTools[] = {
    {"export", "write score or .MDC files as Standard MIDI Files (format 1) or MusicXML"},
    {"import", "make score files from Standard MIDI Files, MusicXML or .MDC files"},
    {"render", "render scores or .MDC files as sound (.wav, .flac, .ogg) or a piano roll (.png)"},
    {"play", "play scores or .MDC files through the sound card (Ctrl-C stops)"},
    {"info", "tell what is in scores or .MDC files"},
};
// The description of a music tool, the same in both programs' --help.
constexpr const char* music_tool_description(std::string_view name) {
    for (const MusicTool& tool : kMusicTools) {
        if (name == tool.name) return tool.description;
    }
    return "";
}
inline constexpr char kMusicProgramName[] = "zrkfile-music";

#if ZRK_MUSIC_TOOLS
ToolCommand add_export_command(Command& app);
ToolCommand add_import_command(Command& app);
ToolCommand add_render_command(Command& app);
ToolCommand add_play_command(Command& app);
ToolCommand add_info_command(Command& app);
#else
// The music tools as zrkfile's --help lists them; each runs in zrkfile-music,
// started with the program's own arguments `argv`.
std::vector<ToolCommand> add_music_tool_entries(Command& app, char** argv);
// Whether argv[1] names a music tool; zrkfile becoming zrkfile-music with the
// same arguments (it returns only when that cannot start, with status 2).
bool is_music_tool(const char* name);
int run_music_tool(char** argv);
#endif

// Every tool subcommand, in the order --help lists them.
// `argv` are the program's arguments, which a music tool is started with.
inline std::vector<ToolCommand> add_tool_commands(Command& app, [[maybe_unused]] char** argv) {
#if ZRK_MUSIC_TOOLS
    return {
        add_convert_command(app), add_export_command(app), add_import_command(app),
        add_render_command(app),  add_play_command(app),   add_info_command(app),
    };
#else
    std::vector<ToolCommand> tools{add_convert_command(app)};
    for (ToolCommand& entry : add_music_tool_entries(app, argv)) tools.push_back(std::move(entry));
    return tools;
#endif
}

}  // namespace zrk
