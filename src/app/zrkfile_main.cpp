// zrkfile: the file companion of the score editor.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include "app/command_line.h"
#include "app/guarded_main.h"
#include "app/tool_commands.h"
#include "companion/run.h"
#include "frontends/frontend_select.h"
#include "frontends/headless.h"
#include "frontends/pointer_keys.h"
#include "frontends/script.h"
#include "host/run_lock.h"
#include "host/shown_name.h"
#include "host/standard_streams.h"
#include "machine/machine.h"

namespace {

// A display or a terminal that cannot be opened is a stop with a message,
// not a fault of the command line.
constexpr int kCannotOpenFrontend = 2;

constexpr char kStatusesAndEnvironmentHelp[] =
    "Exit status: the editor's when it starts ZRK.EXE in its place; 1 started without the start\n"
    "mark; 2 a stop with a message (a start-up file unreadable, a display or terminal that cannot\n"
    "be opened, a bad drive setting); 3 a headless script ended while input is awaited; 4 the\n"
    "window was closed or the terminal hung up; 130 interrupted (Ctrl-C); 64 a bad command line.\n"
    "The file subcommands: 0 every file done, 1 any failed, 64 a bad command line.\n"
    "\n"
    "Environment:\n"
    "  ZRK_MACHINE                  the machine memory file (default: MACHINE.RAM here)\n"
    "  ZRK_DRIVE_A ... ZRK_DRIVE_P  host folders of the DOS drives (default: A: and B: here)\n"
    "  ZRK_DRIVE_<L>_READONLY       1/yes/true/on protects drive L, 0/no/false/off does not\n"
    "  ZRK_DRIVE_<L>_CAPACITY       size of drive L in bytes, with k, M or G (1024-based)\n"
    "  DISPLAY, WAYLAND_DISPLAY     the display of the window (SDL_VIDEODRIVER picks SDL's)\n"
    "  TERM                         the terminal type of the terminal frontend";

std::string current_directory() {
    std::error_code ec;
    auto path = std::filesystem::current_path(ec);
    return ec ? std::string(".") : path.string();
}

}  // namespace

namespace {

int run_main(int argc, char** argv) {
#if !ZRK_MUSIC_TOOLS
    if (argc > 1 && zrk::is_music_tool(argv[1])) return zrk::run_music_tool(argv);
#endif
    const std::string version = std::string("zrkfile ") + ZRK_VERSION;
    // The version alone is answered before the command line is built: its
    // subcommands, their options and help texts are not needed for it, nor
    // the unwinding with which the parser ends a --version.
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::fputs((version + "\n").c_str(), stdout);
        return 0;
    }
    zrk::CommandLine command_line(
        "zrkfile", "zrkfile: saves, loads and converts the score editor's scores", version);
    zrk::Command app = command_line.root();
    std::string frontend = "auto";
    std::string script_path;
    std::string dump_dir = ".";
    int scale = 0;  // as large as fits the display
    app.option("--frontend", frontend, "auto, window, terminal or headless")
        .one_of({"auto", "window", "terminal", "headless"});
    app.option("--script", script_path, "run headless with this input script");
    app.option("--dump-dir", dump_dir, "where the script's dump actions write");
    app.option("--scale", scale,
               "window scale, a whole number 1-8 (default: the largest that fits the screen)")
        .in_range(1, 8);
    std::vector<zrk::ToolCommand> tools = zrk::add_tool_commands(app, argv);
    // Set after the subcommands, which would take it over: it is about the
    // dialogs only.
    app.footer(std::string(zrk::kInteractiveKeysHelp) + "\n\n" + kStatusesAndEnvironmentHelp);
    for (zrk::ToolCommand& tool : tools) tool.command.version_flag(version);
    if (const std::optional<int> status = command_line.parse(argc, argv)) return *status;

    for (const zrk::ToolCommand& tool : tools) {
        if (!tool.command.parsed()) continue;
        // A file tool whose reader goes away ends as its own failure, so
        // that it can still remove what it was writing.
        zrk::host::fail_writes_to_closed_pipes();
        return tool.run();
    }

    std::vector<zrk::ScriptAction> actions;
    if (!script_path.empty()) {
        std::ifstream in(script_path, std::ios::binary);
        if (!in) {
            std::cerr << "zrkfile: cannot read the script " << zrk::host::shown_name(script_path)
                      << "\n";
            return zrk::kBadCommandLine;
        }
        // A script may come through a pipe, so any kind of file is read, but
        // only up to a size no script reaches: a device that never ends is
        // refused instead of filling memory.
        constexpr std::size_t kScriptMaxBytes = 16u * 1024 * 1024;
        std::string text;
        char chunk[65536];
        while (text.size() <= kScriptMaxBytes && in.read(chunk, sizeof chunk).gcount() > 0) {
            text.append(chunk, static_cast<std::size_t>(in.gcount()));
        }
        if (text.size() > kScriptMaxBytes) {
            std::cerr << "zrkfile: the script " << zrk::host::shown_name(script_path)
                      << " is larger than 16 MiB\n";
            return zrk::kBadCommandLine;
        }
        std::string error;
        if (!zrk::parse_script(text, actions, error)) {
            std::cerr << "zrkfile: " << zrk::host::shown_name(script_path) << ": " << error << "\n";
            return zrk::kBadCommandLine;
        }
        if (frontend == "auto") frontend = "headless";
        if (frontend != "headless") {
            std::cerr << "zrkfile: --script runs the headless frontend only\n";
            return zrk::kBadCommandLine;
        }
    }

    const std::string cwd = current_directory();
    // One companion at a time in a directory, for the whole run; a second
    // one stops before it reads or writes anything.
    zrk::host::RunLock lock;
    if (std::string why; lock.take(cwd, why) != zrk::host::RunLock::Outcome::kTaken) {
        std::cerr << "zrkfile: " << why << "; nothing was touched\n";
        return 2;
    }
    std::string error;
    std::optional<zrk::DriveMap> drives = zrk::DriveMap::from_environment(cwd, error);
    if (!drives) {
        std::cerr << "zrkfile: " << error << "\n";
        return 2;
    }
    zrk::Machine machine(std::move(*drives), cwd);
    const std::string memory_path = zrk::machine_memory_path(cwd);
    if (!machine.memory().load_file(memory_path, error)) {
        std::cerr << "zrkfile: " << error << "\n";
        return 2;
    }
    machine.fill_device_code_table();

    // Started by hand, the companion has nothing to show but its message:
    // no window opens and the terminal is left as it is. Headless, the
    // machine's screen shows it as it would on the machine.
    if (frontend != "headless" && !zrk::started_by_editor(machine)) {
        return zrk::finish_run(zrk::started_by_hand_end(memory_path));
    }

    std::unique_ptr<zrk::MachineHost> host;
    if (frontend == "headless") {
        host = std::make_unique<zrk::HeadlessHost>(std::move(actions), dump_dir);
    } else {
        if (!zrk::frontend_possible(frontend)) {
            std::cerr << "zrkfile: " << zrk::kNoFrontendMessage << "\n";
            return zrk::kBadCommandLine;
        }
        std::string why;
        host = zrk::make_interactive_host(frontend, scale, why);
        if (!host) {
            std::cerr << "zrkfile: " << why << "\n";
            return kCannotOpenFrontend;
        }
    }
    machine.attach_host(host.get());
    const zrk::ProgramEnd end = zrk::run_companion(machine, memory_path);
    machine.attach_host(nullptr);
    host.reset();  // an interactive frontend gives the terminal back here
    // The editor started in this program's place goes on under the lock.
    if (end.kind == zrk::ProgramEnd::Kind::kStartProgram) lock.hand_on_at_exec();
    return zrk::finish_run(end);
}

}  // namespace

int main(int argc, char** argv) {
    return zrk::guarded_main(argc, argv, run_main);
}
