#include "frontends/window/window_host.h"

#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "frontends/pacing.h"
#include "frontends/screen_renderer.h"

namespace zrk {

namespace {

constexpr char kWindowTitle[] = "zrkfile";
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

// The machine key of a host key that types no text.
std::optional<std::uint8_t> machine_key(const SDL_Keysym& keysym) {
    switch (keysym.sym) {
        case SDLK_RETURN:
        case SDLK_KP_ENTER: return key::kReturn;
        case SDLK_ESCAPE: return key::kEscape;
        case SDLK_BACKSPACE: return key::kBackspace;
        case SDLK_TAB: return key::kTab;
        case SDLK_DELETE: return key::kDelete;
        case SDLK_INSERT: return key::kInsert;
        case SDLK_RIGHT: return key::kRight;
        case SDLK_LEFT: return key::kLeft;
        case SDLK_UP: return key::kUp;
        case SDLK_DOWN: return key::kDown;
        default: break;
    }
    // Control with a letter gives its control code, as a terminal does; the
    // host sends no text for it.
    if ((keysym.mod & KMOD_CTRL) != 0 && keysym.sym >= SDLK_a && keysym.sym <= SDLK_z) {
        return static_cast<std::uint8_t>(keysym.sym - SDLK_a + 1);
    }
    return std::nullopt;
}

class WindowHost : public MachineHost {
public:
    explicit WindowHost(int scale) : scale_(std::max(1, scale)) {}
    ~WindowHost() override;
    WindowHost(const WindowHost&) = delete;
    WindowHost& operator=(const WindowHost&) = delete;

    bool start(std::string& why);

    void before_read(Machine& machine, InputRead what) override;
    void after_read(Machine& machine, InputRead what, int) override {
        if (what == InputRead::kButton) latch_.after_button_read(machine.pointer());
    }
    void buzzer(bool on) override;
    void pause(int loop_rounds) override;

private:
    // Handles every waiting host event; true when one reached the machine.
    bool take_events(Machine* machine);
    bool handle(Machine* machine, const SDL_Event& event);
    // Waits for a host event at most `slice` and handles it.
    bool wait(Machine* machine, std::chrono::nanoseconds slice);
    void follow_machine_pointer(const Machine& machine);
    bool host_mouse_over_window() const;
    void redraw_if_due(const Machine& machine, PacingClock::time_point now);
    void present(const std::vector<std::uint32_t>& frame);
    void open_audio();
    [[noreturn]] void end_closed();

    int scale_;
    bool video_started_ = false;
    SDL_Window* window_ = nullptr;
    Uint32 window_id_ = 0;
    bool closed_ = false;
    Machine* machine_ = nullptr;

    ScreenRenderer renderer_;
    ScreenWatch watch_;
    PollPacer pacer_;
    ButtonLatch latch_;
    PacingClock::time_point next_redraw_{};
    PacingClock::time_point last_event_check_{};
    PacingClock::time_point last_input_{};
    // The frame of each blink phase, rendered when first needed after a
    // change, so that blinking text costs no rendering while nothing else
    // changes.
    std::array<std::vector<std::uint32_t>, 2> frames_;
    std::array<bool, 2> frame_valid_{};
    bool blinking_ = false;
    int shown_frame_ = -1;
    bool exposed_ = false;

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
    if (audio_ != 0) SDL_CloseAudioDevice(audio_);
    if (window_ != nullptr) SDL_DestroyWindow(window_);
    if (video_started_) SDL_Quit();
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
    // A click on the window counts even when it only brings the window to
    // the front.
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    // The frame is copied into the window's own surface; SDL would otherwise
    // start an OpenGL context (and its threads) to find out whether that
    // could be done faster.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        why = std::string("cannot open a window: ") + SDL_GetError();
        return false;
    }
    video_started_ = true;
    // Without a display SDL falls back to drivers that draw nowhere; a
    // window nobody can see would wait for ever.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr || std::strcmp(driver, "offscreen") == 0 ||
        std::strcmp(driver, "dummy") == 0) {
        why = std::string("cannot open a window: no display (SDL offers only its \"") +
              (driver ? driver : "") + "\" video driver)";
        return false;
    }
    window_ = SDL_CreateWindow(kWindowTitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                               kScreenWidth * scale_, kScreenHeight * scale_, SDL_WINDOW_SHOWN);
    if (window_ == nullptr) {
        why = std::string("cannot open a window: ") + SDL_GetError();
        return false;
    }
    window_id_ = SDL_GetWindowID(window_);
    // The machine draws its own pointer; the host's is hidden over the window.
    SDL_ShowCursor(SDL_DISABLE);
    SDL_StartTextInput();
    return true;
}

void WindowHost::end_closed() {
    ProgramEnd end;
    end.kind = ProgramEnd::Kind::kHostClosed;
    end.status = 4;
    end.message = "the window was closed; nothing was written";
    throw end;
}

bool WindowHost::handle(Machine* machine, const SDL_Event& event) {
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
        pointer.move_to(window_x / scale_, window_y / scale_);
        pointer_x_ = pointer.x();
        pointer_y_ = pointer.y();
    };
    auto machine_button = [](Uint8 button) {
        return button == SDL_BUTTON_LEFT ? 1 : button == SDL_BUTTON_RIGHT ? 2 : 0;
    };
    switch (event.type) {
        case SDL_TEXTINPUT:
            for (const std::uint8_t code : machine_keys_for_text(event.text.text)) {
                machine->keyboard().push(code);
            }
            return true;
        case SDL_KEYDOWN:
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
    const int x = pointer_x_ * scale_ + scale_ / 2;
    const int y = pointer_y_ * scale_ + scale_ / 2;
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
    follow_machine_pointer(machine);
    const auto now = PacingClock::now();
    bool fed = false;
    if (now - last_event_check_ >= kEventCheckInterval) {
        last_event_check_ = now;
        fed = take_events(&machine);
    }
    if (closed_) end_closed();
    if (fed) last_input_ = now;
    redraw_if_due(machine, now);
    if (fed || (what == InputRead::kKey && !machine.keyboard().empty())) return;
    auto slice = pacer_.on_idle_poll(now);
    if (slice <= std::chrono::nanoseconds{0}) return;
    if (now - last_input_ < kActiveSpan) slice = std::min<std::chrono::nanoseconds>(slice, next_redraw_ - now);
    const bool woken_by_input = wait(&machine, slice);
    // The wait has fetched the host's events itself.
    last_event_check_ = PacingClock::now();
    if (woken_by_input) last_input_ = last_event_check_;
    if (closed_) end_closed();
}

void WindowHost::redraw_if_due(const Machine& machine, PacingClock::time_point now) {
    if (now < next_redraw_ && !exposed_) return;
    next_redraw_ = now + (now - last_input_ < kActiveSpan ? kActiveRedrawInterval : kIdleRedrawInterval);
    if (watch_.look(machine, now).any()) {
        frame_valid_ = {false, false};
        blinking_ = screen_has_blinking_text(machine.text());
    }
    const bool phase_on = !blinking_ || blink_phase_on(now);
    const int which = phase_on ? 0 : 1;
    const auto index = static_cast<std::size_t>(which);
    bool fresh = false;
    if (!frame_valid_[index]) {
        renderer_.render(machine, phase_on, frames_[index]);
        frame_valid_[index] = true;
        fresh = true;
    }
    if (fresh || which != shown_frame_ || exposed_) {
        present(frames_[index]);
        shown_frame_ = which;
        exposed_ = false;
    }
}

void WindowHost::present(const std::vector<std::uint32_t>& frame) {
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (surface == nullptr) return;
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
    const Uint32 format = surface->format->format;
    const bool direct = surface->format->BytesPerPixel == 4 &&
                        (format == SDL_PIXELFORMAT_RGB888 || format == SDL_PIXELFORMAT_ARGB8888);
    const Uint32 opaque = format == SDL_PIXELFORMAT_ARGB8888 ? 0xFF000000u : 0;
    const int width = std::min(surface->w, kScreenWidth * scale_);
    const int height = std::min(surface->h, kScreenHeight * scale_);
    std::vector<Uint32> row(static_cast<std::size_t>(width));
    auto* pixels = static_cast<Uint8*>(surface->pixels);
    for (int y = 0; y < height; ++y) {
        const int source_y = y / scale_;
        if (y % scale_ == 0) {
            for (int x = 0; x < width; ++x) {
                const std::uint32_t rgb = frame[frame_index(x / scale_, source_y)];
                row[static_cast<std::size_t>(x)] =
                    direct ? (rgb | opaque)
                           : SDL_MapRGB(surface->format, static_cast<Uint8>(rgb >> 16),
                                        static_cast<Uint8>(rgb >> 8), static_cast<Uint8>(rgb));
            }
        }
        Uint8* out = pixels + static_cast<std::ptrdiff_t>(y) * surface->pitch;
        const int bytes_per_pixel = surface->format->BytesPerPixel;
        if (bytes_per_pixel == 4) {
            std::memcpy(out, row.data(), static_cast<std::size_t>(width) * sizeof(Uint32));
        } else {
            // Narrower surfaces take the low bytes of each mapped pixel.
            for (int x = 0; x < width; ++x) {
                const Uint32 value = row[static_cast<std::size_t>(x)];
                std::memcpy(out + x * bytes_per_pixel, &value, static_cast<std::size_t>(bytes_per_pixel));
            }
        }
    }
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    SDL_UpdateWindowSurface(window_);
}

// Sound libraries report a missing sound card on standard error; for the
// buzzer that is no news worth printing, so standard error points to
// /dev/null while the sound device is opened.
class QuietStandardError {
public:
    QuietStandardError() {
        const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null_fd < 0) return;
        std::fflush(stderr);
        saved_ = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
        if (saved_ >= 0) ::dup2(null_fd, STDERR_FILENO);
        ::close(null_fd);
    }
    ~QuietStandardError() {
        if (saved_ < 0) return;
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
    }
    QuietStandardError(const QuietStandardError&) = delete;
    QuietStandardError& operator=(const QuietStandardError&) = delete;

private:
    int saved_ = -1;
};

void WindowHost::open_audio() {
    audio_tried_ = true;
    const QuietStandardError quiet;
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
    // A paused device only plays silence, so nothing is computed between beeps.
    if (audio_ != 0) SDL_PauseAudioDevice(audio_, on ? 0 : 1);
}

void WindowHost::pause(int loop_rounds) {
    const auto end = PacingClock::now() + pause_duration(loop_rounds);
    for (auto now = PacingClock::now(); now < end && !closed_; now = PacingClock::now()) {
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
