#include "frontends/window/window_host.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#ifdef SDL_VIDEO_DRIVER_X11
#include <X11/Xutil.h>
#endif

#include "frontends/key_hints.h"
#include "frontends/pacing.h"
#include "frontends/pointer_host.h"
#include "frontends/pointer_keys.h"
#include "frontends/screen_redraw.h"
#include "frontends/screen_renderer.h"
#include "frontends/window_layout.h"
#include "host/program_modules.h"

namespace zrk {

namespace {

// The screen is looked at 60 times a second while the user works and 30
// times while the program only waits; a frame is rendered only when
// something on it changed.
constexpr std::chrono::milliseconds kActiveRedrawInterval{16};
constexpr std::chrono::milliseconds kIdleRedrawInterval{33};
constexpr std::chrono::milliseconds kLongestPauseSlice{16};
// Polls follow each other within microseconds between two waits; asking the
// display for events on each of them would only cost system calls, as the
// waits themselves wake up for events.
constexpr std::chrono::milliseconds kEventCheckInterval{1};

// The buzzer: a square wave of about 2 kHz, quiet enough not to startle.
constexpr int kToneHz = 2000;
constexpr int kAudioSampleRate = 48000;
constexpr Uint16 kAudioBufferSamples = 512;
constexpr Sint16 kToneAmplitude = 4000;

struct Tone {
    std::atomic<bool> on{false};
    int sample_rate = kAudioSampleRate;
    int phase = 0;  // in samples times the tone frequency, modulo the sample rate
};

void SDLCALL fill_audio(void* user, Uint8* stream, int length_bytes) {
    auto* tone = static_cast<Tone*>(user);
    auto* samples = reinterpret_cast<Sint16*>(stream);
    const int count = length_bytes / static_cast<int>(sizeof(Sint16));
    const bool on = tone->on.load();
    for (int i = 0; i < count; ++i) {
        if (!on) {
            samples[i] = 0;
            continue;
        }
        samples[i] = tone->phase < tone->sample_rate / 2 ? kToneAmplitude
                                                         : static_cast<Sint16>(-kToneAmplitude);
        tone->phase = (tone->phase + kToneHz) % tone->sample_rate;
    }
}

// The pointer key of a host key: Tab and Shift-Tab move the pointer, Ctrl-Space
// and F2 click.
std::optional<PointerKey> pointer_key(const SDL_Keysym& keysym) {
    switch (keysym.sym) {
        case SDLK_TAB:
            return (keysym.mod & KMOD_SHIFT) != 0 ? PointerKey::kPrevious : PointerKey::kNext;
        case SDLK_SPACE:
            if ((keysym.mod & KMOD_CTRL) != 0) return PointerKey::kClick;
            return std::nullopt;
        case SDLK_F2:
            return PointerKey::kClick;
        default:
            return std::nullopt;
    }
}

// The machine key of a host key that types no text.
std::optional<std::uint8_t> machine_key(const SDL_Keysym& keysym) {
    switch (keysym.sym) {
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
            return key::kReturn;
        case SDLK_ESCAPE:
            return key::kEscape;
        case SDLK_BACKSPACE:
            return key::kBackspace;
        case SDLK_DELETE:
            return key::kDelete;
        case SDLK_INSERT:
            return key::kInsert;
        case SDLK_RIGHT:
            return key::kRight;
        case SDLK_LEFT:
            return key::kLeft;
        case SDLK_UP:
            return key::kUp;
        case SDLK_DOWN:
            return key::kDown;
        default:
            break;
    }
    // Control with a letter gives its control code, as a terminal does; the
    // host sends no text for it.
    if ((keysym.mod & KMOD_CTRL) != 0 && keysym.sym >= SDLK_a && keysym.sym <= SDLK_z) {
        return static_cast<std::uint8_t>(keysym.sym - SDLK_a + 1);
    }
    return std::nullopt;
}

// Set by the handlers below, which may run at any moment: Ctrl-C in the
// shell that started the window, and the window or the connection to its
// display gone. The host looks at them at every poll and pause.
volatile std::sig_atomic_t g_interrupted = 0;
volatile std::sig_atomic_t g_display_lost = 0;
// The interrupt handler writes a byte here, which ends the wait for host
// events at once (see InterruptWake).
volatile std::sig_atomic_t g_wake_fd = -1;

extern "C" void on_interrupt(int) {
    g_interrupted = 1;
    const int saved_errno = errno;
    const int fd = g_wake_fd;
    if (fd >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    }
    errno = saved_errno;
}

// SDL's wait for events starts again after a signal, for the rest of its
// time, and SDL_PushEvent, which would end it, may not be called from a
// signal handler. The handler writes a byte into a pipe instead; a thread
// that sleeps on the pipe's other end pushes an event, which SDL_PushEvent
// allows from any thread, and the wait ends with it.
class InterruptWake {
public:
    InterruptWake() = default;
    ~InterruptWake() { stop(); }
    InterruptWake(const InterruptWake&) = delete;
    InterruptWake& operator=(const InterruptWake&) = delete;

    // After SDL_Init. Without a pipe or a thread Ctrl-C still ends the run,
    // at the end of the wait under way.
    void start() {
        event_type_ = SDL_RegisterEvents(1);
        if (event_type_ == static_cast<Uint32>(-1)) return;
        if (::pipe2(fds_, O_CLOEXEC) != 0) return;
        // The handler must never block on a full pipe.
        ::fcntl(fds_[1], F_SETFL, ::fcntl(fds_[1], F_GETFL) | O_NONBLOCK);
        try {
            thread_ = std::thread([this] { pass_on(); });
        } catch (const std::system_error&) {
            close_pipe();
            return;
        }
        g_wake_fd = fds_[1];
    }

    // Before SDL_Quit: the thread pushes no event after this.
    void stop() {
        g_wake_fd = -1;
        if (thread_.joinable()) {
            stopping_ = true;
            const char byte = 0;
            [[maybe_unused]] const ssize_t written = ::write(fds_[1], &byte, 1);
            thread_.join();
        }
        close_pipe();
    }

    bool is_wake(const SDL_Event& event) const {
        return event_type_ != static_cast<Uint32>(-1) && event.type == event_type_;
    }

private:
    void pass_on() {
        // Ctrl-C is taken by the other threads; this one only sleeps.
        sigset_t interrupt;
        sigemptyset(&interrupt);
        sigaddset(&interrupt, SIGINT);
        ::pthread_sigmask(SIG_BLOCK, &interrupt, nullptr);
        for (;;) {
            char byte = 0;
            const ssize_t n = ::read(fds_[0], &byte, 1);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0 || stopping_) return;
            SDL_Event event{};
            event.type = event_type_;
            SDL_PushEvent(&event);
        }
    }

    void close_pipe() {
        for (int& fd : fds_) {
            if (fd >= 0) ::close(fd);
            fd = -1;
        }
    }

    Uint32 event_type_ = static_cast<Uint32>(-1);
    int fds_[2] = {-1, -1};
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

#ifdef SDL_VIDEO_DRIVER_X11
// Xlib's own handlers print a dump of the failed request or of the broken
// connection and end the process with status 1. A window destroyed from
// outside (xkill, a window manager that gives up on it) makes exactly such
// errors; they end the run as a closed window does.
constexpr int kBadWindow = 3;
constexpr int kBadDrawable = 9;

extern "C" int on_x_error(Display*, XErrorEvent* event) {
    // Errors about other resources change nothing for the run.
    if (event->error_code == kBadWindow || event->error_code == kBadDrawable) g_display_lost = 1;
    return 0;
}

extern "C" int on_x_io_error(Display*) {
    g_display_lost = 1;
    return 0;
}

extern "C" void on_x_io_error_exit(Display*, void*) {
    g_display_lost = 1;
}

// Puts the handlers in place in the Xlib that SDL loaded for the window. A
// library without the exit handler (older than 1.7) would end the process
// after the handler: the run then ends at once, with the status of a closed
// window and a message.
void take_x_errors(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return;
    void* xlib = ::dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
    if (xlib == nullptr) return;
    using SetError = int (*(*)(int (*)(Display*, XErrorEvent*)))(Display*, XErrorEvent*);
    using SetIoError = int (*(*)(int (*)(Display*)))(Display*);
    using SetIoExit = void (*)(Display*, void (*)(Display*, void*), void*);
    auto set_error = reinterpret_cast<SetError>(::dlsym(xlib, "XSetErrorHandler"));
    auto set_io_error = reinterpret_cast<SetIoError>(::dlsym(xlib, "XSetIOErrorHandler"));
    auto set_io_exit = reinterpret_cast<SetIoExit>(::dlsym(xlib, "XSetIOErrorExitHandler"));
    if (set_error != nullptr) set_error(on_x_error);
    if (set_io_exit != nullptr) {
        set_io_exit(info.info.x11.display, on_x_io_error_exit, nullptr);
        if (set_io_error != nullptr) set_io_error(on_x_io_error);
    } else if (set_io_error != nullptr) {
        set_io_error([](Display*) -> int {
            constexpr char kMessage[] = "zrkfile: the window was closed (its display went away)\n";
            [[maybe_unused]] const ssize_t n =
                ::write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
            ::_exit(4);
        });
    }
    // The library stays loaded: SDL holds it.
    ::dlclose(xlib);
}

// Puts boxes of the window's surface on the X display with plain image
// requests, which carry their pixels in the request: nothing waits for the
// display. SDL's own update of the surface waits for a reply after each
// update, as its shared memory image needs, which wakes the process once more
// for every frame, a blinking cursor's too. Large updates still go through
// SDL, whose shared memory copies nothing.
class XImageUpload {
public:
    XImageUpload() = default;
    ~XImageUpload() { release(); }
    XImageUpload(const XImageUpload&) = delete;
    XImageUpload& operator=(const XImageUpload&) = delete;

    // Gets ready for this surface of the window; false (and unused) when the
    // window is not an X window or its pixels are laid out otherwise than
    // an X image of its visual.
    bool prepare(SDL_Window* window, const SDL_Surface* surface) {
        release();
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11)
            return false;
        if (!calls_.load()) return false;
        display_ = info.info.x11.display;
        xwindow_ = info.info.x11.window;
        XWindowAttributes attributes{};
        if (calls_.get_window_attributes(display_, xwindow_, &attributes) == 0) return false;
        const SDL_PixelFormat* format = surface->format;
        image_ = calls_.create_image(
            display_, attributes.visual, static_cast<unsigned>(attributes.depth), ZPixmap, 0,
            static_cast<char*>(surface->pixels), static_cast<unsigned>(surface->w),
            static_cast<unsigned>(surface->h), 32, surface->pitch);
        if (image_ == nullptr) return false;
        // The surface holds its pixels in the host's byte order; the library
        // turns them round for a display that wants the other one.
        image_->byte_order = SDL_BYTEORDER == SDL_LIL_ENDIAN ? LSBFirst : MSBFirst;
        if (image_->bits_per_pixel != 8 * format->BytesPerPixel ||
            image_->red_mask != format->Rmask || image_->green_mask != format->Gmask ||
            image_->blue_mask != format->Bmask) {
            release();
            return false;
        }
        // The screen's default context belongs to the connection, which
        // frees it; it serves a window of the screen's own depth.
        if (attributes.screen == nullptr || attributes.depth != attributes.screen->root_depth) {
            release();
            return false;
        }
        gc_ = attributes.screen->default_gc;
        return gc_ != nullptr;
    }

    // Sends the boxes of the surface to the window; false when not ready.
    bool put(const std::vector<SDL_Rect>& boxes) {
        if (gc_ == nullptr || g_display_lost != 0) return false;
        for (const SDL_Rect& box : boxes) {
            calls_.put_image(display_, xwindow_, gc_, image_, box.x, box.y, box.x, box.y,
                             static_cast<unsigned>(box.w), static_cast<unsigned>(box.h));
        }
        calls_.flush(display_);
        return true;
    }

    void release() {
        if (image_ != nullptr) {
            // The pixels are the surface's.
            image_->data = nullptr;
            XDestroyImage(image_);
            image_ = nullptr;
        }
        gc_ = nullptr;
    }

private:
    // The library's calls, from the copy SDL loaded.
    struct Calls {
        decltype(&::XGetWindowAttributes) get_window_attributes = nullptr;
        decltype(&::XCreateImage) create_image = nullptr;
        decltype(&::XPutImage) put_image = nullptr;
        decltype(&::XFlush) flush = nullptr;

        bool load() {
            if (flush != nullptr) return true;
            void* xlib = ::dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
            if (xlib == nullptr) return false;
            auto find = [xlib](auto& call, const char* name) {
                call =
                    reinterpret_cast<std::remove_reference_t<decltype(call)>>(::dlsym(xlib, name));
                return call != nullptr;
            };
            const bool found = find(get_window_attributes, "XGetWindowAttributes") &&
                               find(create_image, "XCreateImage") && find(put_image, "XPutImage") &&
                               find(flush, "XFlush");
            // The library stays loaded: SDL holds it.
            ::dlclose(xlib);
            if (!found) flush = nullptr;
            return found;
        }
    };

    Calls calls_;
    Display* display_ = nullptr;
    Window xwindow_ = 0;
    XImage* image_ = nullptr;
    GC gc_ = nullptr;
};
#else
void take_x_errors(SDL_Window*) {}

// Without X the window's surface goes through SDL alone.
class XImageUpload {
public:
    bool prepare(SDL_Window*, const SDL_Surface*) { return false; }
    bool put(const std::vector<SDL_Rect>&) { return false; }
    void release() {}
};
#endif

// Updates of at most this many window pixels go to an X display as image
// requests: a few text cells at any scale, up to a few rows of them.
constexpr int kMostDirectPixels = 64 * 1024;

// The display a window would open on, for messages: the X display, else the
// Wayland one.
std::string display_description() {
    const char* x = std::getenv("DISPLAY");
    if (x != nullptr && *x != '\0') return std::string("the display \"") + x + "\" (DISPLAY)";
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (wayland != nullptr && *wayland != '\0') {
        return std::string("the Wayland display \"") + wayland + "\" (WAYLAND_DISPLAY)";
    }
    return "the display SDL_VIDEODRIVER names";
}

class WindowHost : public PointerHost {
public:
    explicit WindowHost(int scale) : requested_scale_(std::max(0, scale)) {}
    ~WindowHost() override;
    WindowHost(const WindowHost&) = delete;
    WindowHost& operator=(const WindowHost&) = delete;

    bool start(std::string& why);

    void before_read(Machine& machine, InputRead what) override;
    void buzzer(bool on) override;
    void pause(int loop_rounds) override;

private:
    // Handles every waiting host event; true when one reached the machine.
    bool take_events(Machine* machine);
    bool handle(Machine* machine, const SDL_Event& event);
    // Waits for a host event at most `slice` and handles it.
    bool wait(Machine* machine, std::chrono::nanoseconds slice);
    // Waits for a host event at most `slice` and leaves it for the next
    // take_events; true when one came.
    bool wait_for_event(std::chrono::nanoseconds slice);
    void follow_machine_pointer(const Machine& machine);
    bool host_mouse_over_window() const;
    void redraw_if_due(const Machine& machine, PacingClock::time_point now);
    // Puts the boxes of the frame that were drawn again into the window, or
    // the whole frame.
    void present(const std::vector<PixelRect>& boxes, bool whole);
    // Copies a box of the frame, scaled, into the window's surface and
    // returns the window pixels it covers, clipped to the surface.
    SDL_Rect copy_to_surface(SDL_Surface* surface, const PixelRect& box);
    // Opens the window at the asked scale, or at the largest that fits the
    // display's usable area, frame included.
    bool open_window(std::string& why);
    void toggle_full_screen();
    void open_audio();
    [[noreturn]] void end_closed();
    [[noreturn]] void end_interrupted();
    // Ends the run when the window was closed or lost, or Ctrl-C came.
    void end_if_over();
    bool over() const { return closed_ || g_display_lost != 0 || g_interrupted != 0; }

    // 0: as large as fits the display.
    int requested_scale_;
    // Where the screen stands in the window; follows the window's size.
    WindowLayout layout_;
    // Full screen granted by the window manager, or a frameless window over
    // the whole display.
    enum class FullScreen { kOff, kGranted, kCovering };
    FullScreen full_screen_ = FullScreen::kOff;
    SDL_Rect windowed_{};  // the window's size before it covered the display
    bool video_started_ = false;
    SDL_Window* window_ = nullptr;
    Uint32 window_id_ = 0;
    bool closed_ = false;
    bool interrupt_taken_ = false;
    struct sigaction interrupt_before_ {};
    // The machine of the last poll: a pause keeps its screen drawn and
    // hands it the input that comes meanwhile.
    Machine* machine_ = nullptr;

    ScreenRenderer renderer_;
    ScreenWatch watch_;
    PollPacer pacer_;
    std::string title_;
    PacingClock::time_point next_redraw_{};
    PacingClock::time_point last_event_check_{};
    PacingClock::time_point last_input_{};
    // The frame, drawn again only where the screen changed.
    ScreenRedraw redraw_;
    bool blinking_ = false;
    bool phase_shown_ = true;
    bool exposed_ = false;
    SDL_Surface* surface_ = nullptr;
    int surface_width_ = 0;
    int surface_height_ = 0;
    XImageUpload upload_;
    bool upload_ready_ = false;
    std::vector<SDL_Rect> window_boxes_;
    std::vector<Uint32> scaled_row_;
    InterruptWake wake_;

    // The last machine pointer position this host knows of: a different one
    // means the program moved the pointer itself.
    int pointer_x_ = -1;
    int pointer_y_ = -1;
    // Where the last warp put the host mouse, until the window system has
    // reported it.
    std::optional<std::pair<int, int>> warp_echo_;

    bool audio_tried_ = false;
    SDL_AudioDeviceID audio_ = 0;
    Tone tone_;
};

WindowHost::~WindowHost() {
    // The handler goes first, so that it never writes into a closed pipe.
    if (interrupt_taken_) ::sigaction(SIGINT, &interrupt_before_, nullptr);
    interrupt_taken_ = false;
    wake_.stop();
    upload_.release();
    if (audio_ != 0) SDL_CloseAudioDevice(audio_);
    // A window destroyed from outside cannot be destroyed again: the request
    // would fail once SDL has put Xlib's own handlers back, which end the
    // process. The process ends next; the display server has let go of
    // everything already.
    if (g_display_lost == 0) {
        if (window_ != nullptr) SDL_DestroyWindow(window_);
        if (video_started_) SDL_Quit();
    }
}

bool WindowHost::start(std::string& why) {
    // Without a display server there is nothing to open, unless the user
    // named an SDL video driver (a console one, say).
    auto set = [](const char* name) {
        const char* value = std::getenv(name);
        return value != nullptr && *value != '\0';
    };
    if (!set("DISPLAY") && !set("WAYLAND_DISPLAY") && !set("SDL_VIDEODRIVER")) {
        why = "cannot open a window: no display (DISPLAY and WAYLAND_DISPLAY are not set)";
        return false;
    }
    // SDL would try every driver it has in turn; one that cannot connect
    // prints lines of its own (the Wayland library's "XDG_RUNTIME_DIR", say).
    // Only the kind of display that is named is tried, unless the user chose.
    if (!set("SDL_VIDEODRIVER") && set("DISPLAY") != set("WAYLAND_DISPLAY")) {
        SDL_SetHint(SDL_HINT_VIDEODRIVER, set("DISPLAY") ? "x11" : "wayland");
    }
    // SDL would turn Ctrl-C and the end signal into a quit event, which is
    // what a closed window gives: Ctrl-C ends the run as interrupted, and the
    // end signal ends the process as for any program. A shell that started
    // the companion in the background has Ctrl-C ignored; it stays so.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    g_interrupted = 0;
    g_display_lost = 0;
    if (::sigaction(SIGINT, nullptr, &interrupt_before_) == 0 &&
        interrupt_before_.sa_handler != SIG_IGN) {
        struct sigaction action {};
        action.sa_handler = on_interrupt;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        interrupt_taken_ = ::sigaction(SIGINT, &action, nullptr) == 0;
    }
    // A click on the window counts even when it only brings the window to
    // the front.
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    // The frame is copied into the window's own surface; SDL would otherwise
    // start an OpenGL context (and its threads) to find out whether that
    // could be done faster.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // A dialog may wait for its user for hours; the screen saver may come.
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        why = "cannot open a window: " + display_description() + " cannot be reached (" +
              SDL_GetError() + ")";
        return false;
    }
    video_started_ = true;
    if (interrupt_taken_) wake_.start();
    // Without a display SDL falls back to drivers that draw nowhere; a
    // window nobody can see would wait for ever.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr || std::strcmp(driver, "offscreen") == 0 ||
        std::strcmp(driver, "dummy") == 0) {
        why = std::string("cannot open a window: no display (SDL offers only its \"") +
              (driver ? driver : "") + "\" video driver)";
        return false;
    }
    if (!open_window(why)) return false;
    take_x_errors(window_);
    window_id_ = SDL_GetWindowID(window_);
    // The machine draws its own pointer; the host's is hidden over the window.
    SDL_ShowCursor(SDL_DISABLE);
    SDL_StartTextInput();
    return true;
}

bool WindowHost::open_window(std::string& why) {
    SDL_Rect usable{};
    const bool have_usable = SDL_GetDisplayUsableBounds(0, &usable) == 0;
    int scale = requested_scale_;
    if (scale == 0) scale = have_usable ? largest_scale(usable.w, usable.h) : 1;
    // The title names the keys from the start; it follows the pointer and
    // the drives' refusals once the program runs.
    title_ = "zrkfile - " + pointer_keys_hint(HintFrontend::kWindow);
    window_ = SDL_CreateWindow(title_.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                               kScreenWidth * scale, kScreenHeight * scale,
                               SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE);
    if (window_ == nullptr) {
        why = std::string("cannot open a window: ") + SDL_GetError();
        return false;
    }
    // Below the screen's own size the picture would be cut.
    SDL_SetWindowMinimumSize(window_, kScreenWidth, kScreenHeight);
    // The window manager's frame is known only once the window is there; a
    // window that fits the usable area only without it is made smaller.
    int frame_top = 0;
    int frame_left = 0;
    int frame_bottom = 0;
    int frame_right = 0;
    if (requested_scale_ == 0 && have_usable &&
        SDL_GetWindowBordersSize(window_, &frame_top, &frame_left, &frame_bottom, &frame_right) ==
            0) {
        const int fitting =
            largest_scale(usable.w - frame_left - frame_right, usable.h - frame_top - frame_bottom);
        if (fitting < scale) {
            SDL_SetWindowSize(window_, kScreenWidth * fitting, kScreenHeight * fitting);
            SDL_SetWindowPosition(window_, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
        }
    }
    int width = 0;
    int height = 0;
    SDL_GetWindowSize(window_, &width, &height);
    layout_ = layout_for(width, height);
    return true;
}

void WindowHost::toggle_full_screen() {
    exposed_ = true;
    switch (full_screen_) {
        case FullScreen::kOff:
            break;
        case FullScreen::kGranted:
            SDL_SetWindowFullscreen(window_, 0);
            full_screen_ = FullScreen::kOff;
            return;
        case FullScreen::kCovering:
            SDL_SetWindowBordered(window_, SDL_TRUE);
            // Its size comes back, in the middle of the display: where it
            // stood is not reliably known without a window manager.
            SDL_SetWindowSize(window_, windowed_.w, windowed_.h);
            SDL_SetWindowPosition(window_, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
            full_screen_ = FullScreen::kOff;
            return;
    }
    // Full screen is the window manager's to grant, and a window manager
    // frames the window. A window without a frame has none to ask (a bare
    // X server): it covers the display itself, without a frame.
    int top = 0;
    int left = 0;
    int bottom = 0;
    int right = 0;
    const bool framed = SDL_GetWindowBordersSize(window_, &top, &left, &bottom, &right) == 0 &&
                        (top | left | bottom | right) != 0;
    SDL_Rect bounds{};
    const bool have_bounds = SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(window_), &bounds) == 0;
    if (framed || !have_bounds) {
        // The desktop's own mode: no mode switch, the screen is scaled into
        // it.
        SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP);
        full_screen_ = FullScreen::kGranted;
        return;
    }
    SDL_GetWindowSize(window_, &windowed_.w, &windowed_.h);
    SDL_SetWindowBordered(window_, SDL_FALSE);
    SDL_SetWindowPosition(window_, bounds.x, bounds.y);
    SDL_SetWindowSize(window_, bounds.w, bounds.h);
    full_screen_ = FullScreen::kCovering;
}

void WindowHost::end_if_over() {
    if (g_interrupted != 0) end_interrupted();
    if (closed_ || g_display_lost != 0) end_closed();
}

void WindowHost::end_interrupted() {
    end_host_closed(kInterruptedStatus, "interrupted");
}

void WindowHost::end_closed() {
    end_host_closed(kHostGoneStatus, "the window was closed");
}

bool WindowHost::handle(Machine* machine, const SDL_Event& event) {
    // The interrupt's own event only ends the wait; the flag says the rest.
    if (wake_.is_wake(event)) return false;
    switch (event.type) {
        case SDL_QUIT:
            closed_ = true;
            return false;
        case SDL_WINDOWEVENT:
            if (event.window.windowID != window_id_) return false;
            if (event.window.event == SDL_WINDOWEVENT_CLOSE) closed_ = true;
            if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
                event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
                exposed_ = true;
            }
            return false;
        default:
            break;
    }
    if (machine == nullptr) return false;
    Pointer& pointer = machine->pointer();
    auto move = [&](int window_x, int window_y) {
        // Outside the picture the pointer stops at the screen's edge.
        pointer.move_to((window_x - layout_.left) / layout_.scale,
                        (window_y - layout_.top) / layout_.scale);
        pointer_x_ = pointer.x();
        pointer_y_ = pointer.y();
    };
    auto machine_button = [](Uint8 button) {
        return button == SDL_BUTTON_LEFT ? 1 : button == SDL_BUTTON_RIGHT ? 2 : 0;
    };
    switch (event.type) {
        case SDL_TEXTINPUT:
            // Ctrl-Space clicks; an input method may still send its blank.
            if (std::strcmp(event.text.text, " ") == 0 && (SDL_GetModState() & KMOD_CTRL) != 0)
                return false;
            for (const std::uint8_t code : machine_keys_for_text(event.text.text)) {
                machine->keyboard().push(code);
            }
            return true;
        case SDL_KEYDOWN:
            if (event.key.keysym.sym == SDLK_F11) {
                toggle_full_screen();
                return false;
            }
            if (const auto key = pointer_key(event.key.keysym)) {
                pointer_keys_.apply(*machine, latch_, *key);
                return true;
            }
            if (const auto code = machine_key(event.key.keysym)) {
                machine->keyboard().push(*code);
                return true;
            }
            return false;
        case SDL_MOUSEMOTION:
            if (event.motion.windowID != window_id_) return false;
            if (warp_echo_ && warp_echo_->first == event.motion.x &&
                warp_echo_->second == event.motion.y) {
                warp_echo_.reset();
                return false;
            }
            warp_echo_.reset();
            move(event.motion.x, event.motion.y);
            return true;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            if (event.button.windowID != window_id_) return false;
            const int button = machine_button(event.button.button);
            if (event.type == SDL_MOUSEBUTTONDOWN) {
                // The press is judged where it was made.
                move(event.button.x, event.button.y);
                if (button != 0) latch_.press(pointer, button);
            } else if (button != 0) {
                // A release carries the place of the press; the program may
                // have moved its pointer since, and the host mouse with it.
                latch_.release(pointer, button);
            }
            return true;
        }
        default:
            return false;
    }
}

bool WindowHost::take_events(Machine* machine) {
    bool fed = false;
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) fed = handle(machine, event) || fed;
    return fed;
}

bool WindowHost::wait(Machine* machine, std::chrono::nanoseconds slice) {
    // SDL waits in whole milliseconds; the pacer's clock makes up for the
    // rounding on the next polls.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(slice).count();
    if (ms <= 0) return false;
    SDL_Event event;
    if (SDL_WaitEventTimeout(&event, static_cast<int>(ms)) == 0) return false;
    const bool fed = handle(machine, event);
    return take_events(machine) || fed;
}

bool WindowHost::wait_for_event(std::chrono::nanoseconds slice) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(slice).count();
    if (ms <= 0) return false;
    // Without an event to fill in, SDL leaves the event in its queue.
    return SDL_WaitEventTimeout(nullptr, static_cast<int>(ms)) != 0;
}

void WindowHost::follow_machine_pointer(const Machine& machine) {
    const Pointer& pointer = machine.pointer();
    if (pointer.x() == pointer_x_ && pointer.y() == pointer_y_) return;
    const bool first_look = pointer_x_ < 0;
    pointer_x_ = pointer.x();
    pointer_y_ = pointer.y();
    // The program moved its pointer: the host mouse goes there too, so that
    // the next motion starts from where the user sees the pointer. The
    // mouse is left alone when it is elsewhere on the desktop, and at the
    // start, when the machine's pointer has not been placed by the program.
    if (first_look || !host_mouse_over_window()) return;
    const int x = layout_.left + pointer_x_ * layout_.scale + layout_.scale / 2;
    const int y = layout_.top + pointer_y_ * layout_.scale + layout_.scale / 2;
    SDL_WarpMouseInWindow(window_, x, y);
    // The window system reports the warp later as a motion of its own; by
    // then the program may have moved its pointer again, so that report is
    // not taken as the user's.
    warp_echo_ = {x, y};
}

bool WindowHost::host_mouse_over_window() const {
    int mouse_x = 0;
    int mouse_y = 0;
    SDL_GetGlobalMouseState(&mouse_x, &mouse_y);
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    SDL_GetWindowPosition(window_, &left, &top);
    SDL_GetWindowSize(window_, &width, &height);
    return mouse_x >= left && mouse_x < left + width && mouse_y >= top && mouse_y < top + height;
}

void WindowHost::before_read(Machine& machine, InputRead what) {
    machine_ = &machine;
    // A jump of the pointer keys lands before the host mouse follows the
    // pointer, so that the mouse goes only where the jump lands.
    pointer_keys_.before_read(machine);
    follow_machine_pointer(machine);
    const auto now = PacingClock::now();
    bool fed = false;
    if (now - last_event_check_ >= kEventCheckInterval) {
        last_event_check_ = now;
        fed = take_events(&machine);
    }
    end_if_over();
    if (fed) last_input_ = now;
    redraw_if_due(machine, now);
    if (fed || (what == InputRead::kKey && !machine.keyboard().empty())) return;
    if (latch_.holding_release()) return;
    auto [away, slice] = plan_idle_wait(pacer_, watch_, machine, now, last_input_, next_redraw_);
    if (slice <= std::chrono::nanoseconds{0}) return;
    // An away user's wait also ends when blinking text changes its phase.
    if (away && blinking_) {
        // SDL waits in whole milliseconds: one more keeps the wait from
        // ending just before the phase changes.
        slice = std::min<std::chrono::nanoseconds>(
            slice, next_blink_change(now) - now + std::chrono::milliseconds{1});
    }
    // What comes during the wait reaches the machine at its next read, not
    // at this one. This read may have just shown the screen the user answers,
    // and it may be the program's first look at its input before it waits,
    // which drops whatever is waiting: a key typed at once would be lost.
    const bool event_waiting = wait_for_event(slice);
    const auto after_wait = PacingClock::now();
    last_event_check_ = event_waiting ? PacingClock::time_point{} : after_wait;
    // What the program changed meanwhile is due now, and a wait of an away
    // user is rare enough to look at the whole screen after each.
    if (away) {
        next_redraw_ = {};
        redraw_if_due(machine, after_wait);
    }
}

void WindowHost::redraw_if_due(const Machine& machine, PacingClock::time_point now) {
    // A jump of the pointer keys is shown where it lands, at the next read.
    if ((now < next_redraw_ && !exposed_) || pointer_keys_.jumping()) return;
    next_redraw_ =
        now + (now - last_input_ < kActiveSpan ? kActiveRedrawInterval : kIdleRedrawInterval);
    const ScreenWatch::Change change = watch_.look(machine, now);
    const bool changed = change.any();
    if (changed) {
        blinking_ = screen_has_blinking_text(machine.text());
        // The title says where the pointer stands and what may help after
        // a drive refused; the window manager is told only of a change.
        if (std::string title = window_title(machine); title != title_) {
            title_ = std::move(title);
            SDL_SetWindowTitle(window_, title_.c_str());
        }
    }
    const bool phase_on = !blinking_ || blink_phase_on(now);
    if (!changed && phase_on == phase_shown_ && !exposed_) return;
    phase_shown_ = phase_on;
    // The redraw compares only what the look found changed.
    present(redraw_.update(machine, phase_on, change), exposed_);
    exposed_ = false;
}

void WindowHost::present(const std::vector<PixelRect>& boxes, bool whole) {
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (surface == nullptr) return;
    if (surface != surface_ || surface->w != surface_width_ || surface->h != surface_height_) {
        // A new or resized window surface: the screen takes its place in it
        // afresh, with black around.
        surface_ = surface;
        surface_width_ = surface->w;
        surface_height_ = surface->h;
        layout_ = layout_for(surface->w, surface->h);
        upload_ready_ = upload_.prepare(window_, surface);
        whole = true;
    }
    if (!whole && boxes.empty()) return;
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
    window_boxes_.clear();
    int pixels = 0;
    if (whole) {
        SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
        copy_to_surface(surface, {0, 0, kScreenWidth, kScreenHeight});
    } else {
        for (const PixelRect& box : boxes) {
            const SDL_Rect out = copy_to_surface(surface, box);
            if (out.w <= 0 || out.h <= 0) continue;
            window_boxes_.push_back(out);
            pixels += out.w * out.h;
        }
    }
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    if (whole) {
        SDL_UpdateWindowSurface(window_);
    } else if (window_boxes_.empty()) {
        return;
    } else if (pixels > kMostDirectPixels || !upload_ready_ || !upload_.put(window_boxes_)) {
        SDL_UpdateWindowSurfaceRects(window_, window_boxes_.data(),
                                     static_cast<int>(window_boxes_.size()));
    }
}

SDL_Rect WindowHost::copy_to_surface(SDL_Surface* surface, const PixelRect& box) {
    const std::vector<std::uint32_t>& frame = redraw_.frame();
    const Uint32 format = surface->format->format;
    const int bytes_per_pixel = surface->format->BytesPerPixel;
    const bool direct = bytes_per_pixel == 4 &&
                        (format == SDL_PIXELFORMAT_RGB888 || format == SDL_PIXELFORMAT_ARGB8888);
    const Uint32 opaque = format == SDL_PIXELFORMAT_ARGB8888 ? 0xFF000000u : 0;
    // Window pixels of the box, clipped to the surface.
    const int scale = layout_.scale;
    const int out_left = std::max(0, layout_.left + box.left * scale);
    const int out_top = std::max(0, layout_.top + box.top * scale);
    const int out_right = std::min(surface->w, layout_.left + (box.left + box.width) * scale);
    const int out_bottom = std::min(surface->h, layout_.top + (box.top + box.height) * scale);
    if (out_right <= out_left || out_bottom <= out_top) return SDL_Rect{0, 0, 0, 0};
    scaled_row_.resize(static_cast<std::size_t>(out_right - out_left));
    auto* pixels = static_cast<Uint8*>(surface->pixels);
    for (int y = out_top; y < out_bottom; ++y) {
        // Each screen row is scaled once and copied to the rows it covers.
        if (y == out_top || (y - layout_.top) % scale == 0) {
            const int source_y = (y - layout_.top) / scale;
            for (int x = out_left; x < out_right; ++x) {
                const std::uint32_t rgb = frame[frame_index((x - layout_.left) / scale, source_y)];
                scaled_row_[static_cast<std::size_t>(x - out_left)] =
                    direct ? (rgb | opaque)
                           : SDL_MapRGB(surface->format, static_cast<Uint8>(rgb >> 16),
                                        static_cast<Uint8>(rgb >> 8), static_cast<Uint8>(rgb));
            }
        }
        Uint8* out = pixels + static_cast<std::ptrdiff_t>(y) * surface->pitch +
                     static_cast<std::ptrdiff_t>(out_left) * bytes_per_pixel;
        if (bytes_per_pixel == 4) {
            std::memcpy(out, scaled_row_.data(), scaled_row_.size() * sizeof(Uint32));
        } else {
            // Narrower surfaces take the low bytes of each mapped pixel.
            for (std::size_t x = 0; x < scaled_row_.size(); ++x) {
                std::memcpy(out + static_cast<std::ptrdiff_t>(x) * bytes_per_pixel, &scaled_row_[x],
                            static_cast<std::size_t>(bytes_per_pixel));
            }
        }
    }
    return SDL_Rect{out_left, out_top, out_right - out_left, out_bottom - out_top};
}

void WindowHost::open_audio() {
    audio_tried_ = true;
    const host::QuietStandardError quiet;
    // A machine without sound stays silent: the buzzer is never worth a
    // failure.
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return;
    SDL_AudioSpec wanted{};
    wanted.freq = kAudioSampleRate;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = 1;
    wanted.samples = kAudioBufferSamples;
    wanted.callback = fill_audio;
    wanted.userdata = &tone_;
    SDL_AudioSpec obtained{};
    audio_ = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (audio_ != 0) tone_.sample_rate = obtained.freq > 0 ? obtained.freq : kAudioSampleRate;
}

void WindowHost::buzzer(bool on) {
    if (on && !audio_tried_) open_audio();
    tone_.on = on;
    // Between beeps the device is paused: it plays silence without asking
    // for samples.
    if (audio_ != 0) SDL_PauseAudioDevice(audio_, on ? 0 : 1);
}

void WindowHost::pause(int loop_rounds) {
    const auto end = PacingClock::now() + pause_duration(loop_rounds);
    for (auto now = PacingClock::now(); now < end && !over(); now = PacingClock::now()) {
        // Keys and clicks made meanwhile wait in the machine, as they would
        // on the machine. Before the program first asks for input the
        // frontend has no machine yet, and keeps only the window alive.
        if (machine_ != nullptr) redraw_if_due(*machine_, now);
        wait(machine_, std::min<std::chrono::nanoseconds>(end - now, kLongestPauseSlice));
    }
}

}  // namespace

std::unique_ptr<MachineHost> make_window_host(int scale, std::string& why) {
    auto host = std::make_unique<WindowHost>(scale);
    if (!host->start(why)) return nullptr;
    return host;
}

}  // namespace zrk

extern "C" zrk::MachineHost* zrk_window_module_make_host(int scale, std::string* why) {
    return zrk::make_window_host(scale, *why).release();
}
