#include "frontends/frontend_select.h"

#include <unistd.h>

#include <cstdlib>

#include "host/program_modules.h"

namespace zrk {

namespace {

bool display_available() {
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (wayland && *wayland);
}

// The window frontend lives in a module beside the program, loaded only
// when a window is asked for.
std::unique_ptr<MachineHost> make_window(int scale, std::string& why) {
    using MakeHost = MachineHost* (*)(int, std::string*);
    auto make_host = reinterpret_cast<MakeHost>(host::module_entry_beside_program(
        "zrkfile-window.so", "zrk_window_module_make_host", "window frontend", "SDL2", why));
    if (make_host == nullptr) return nullptr;
    // The module stays loaded to the end of the process: the host's code
    // lives in it.
    return std::unique_ptr<MachineHost>(make_host(scale, &why));
}

// The terminal frontend is a module too, so that a headless run does not
// load the terminal libraries.
std::unique_ptr<MachineHost> make_terminal(std::string& why) {
    using MakeHost = MachineHost* (*)(std::string*);
    auto make_host = reinterpret_cast<MakeHost>(
        host::module_entry_beside_program("zrkfile-terminal.so", "zrk_terminal_module_make_host",
                                          "terminal frontend", "ncursesw", why));
    if (make_host == nullptr) return nullptr;
    return std::unique_ptr<MachineHost>(make_host(&why));
}

}  // namespace

std::unique_ptr<MachineHost> make_interactive_host(const std::string& which, int scale,
                                                   std::string& why) {
    if (which == "window") return make_window(scale, why);
    if (which == "terminal") return make_terminal(why);
    if (display_available()) {
        if (auto host = make_window(scale, why)) return host;
        // The window's failure is the news when there is no terminal to
        // fall back on.
        if (!::isatty(STDIN_FILENO)) return nullptr;
    }
    if (::isatty(STDIN_FILENO)) return make_terminal(why);
    why = kNoFrontendMessage;
    return nullptr;
}

bool frontend_possible(const std::string& which) {
    return which != "auto" || display_available() || ::isatty(STDIN_FILENO) != 0;
}

}  // namespace zrk
