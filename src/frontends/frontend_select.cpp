#include "frontends/frontend_select.h"

#include <unistd.h>

#include <cstdlib>

#ifdef ZRK_HAVE_WINDOW
#include "frontends/window/window_host.h"
#endif
#ifdef ZRK_HAVE_TERMINAL
#include "frontends/terminal/terminal_host.h"
#endif

namespace zrk {

namespace {

bool display_available() {
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (wayland && *wayland);
}

std::unique_ptr<MachineHost> make_window(int scale, std::string& why) {
#ifdef ZRK_HAVE_WINDOW
    return make_window_host(scale, why);
#else
    (void)scale;
    why = "this build has no window frontend (SDL2 was not found when it was built)";
    return nullptr;
#endif
}

std::unique_ptr<MachineHost> make_terminal(std::string& why) {
#ifdef ZRK_HAVE_TERMINAL
    return make_terminal_host(why);
#else
    why = "this build has no terminal frontend (ncursesw was not found when it was built)";
    return nullptr;
#endif
}

}  // namespace

std::unique_ptr<MachineHost> make_interactive_host(const std::string& which, int scale, std::string& why) {
    if (which == "window") return make_window(scale, why);
    if (which == "terminal") return make_terminal(why);
    if (display_available()) {
        if (auto host = make_window(scale, why)) return host;
    }
    if (::isatty(STDIN_FILENO)) return make_terminal(why);
    why = "no display and standard input is not a terminal: pass --script FILE to run headless, "
          "or --frontend window|terminal";
    return nullptr;
}

}  // namespace zrk
