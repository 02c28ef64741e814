#include "frontends/terminal/terminal_host.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string_view>
#include <vector>

#include "frontends/key_hints.h"
#include "frontends/pacing.h"
#include "frontends/pointer_host.h"
#include "frontends/pointer_keys.h"
#include "frontends/terminal/terminal_cells.h"
#include "frontends/terminal/terminal_input_parser.h"

// The curses macros (erase, clear, move, refresh ...) would rewrite calls of
// the same names on standard containers; the functions are enough.
#define NCURSES_NOMACROS 1
#define NCURSES_WIDECHAR 1
#include <curses.h>

namespace zrk {

namespace {

// Any-event mouse tracking, with reports in the SGR form, which has no
// limit on the cell position and says which button came up.
constexpr std::string_view kMouseOn = "\033[?1003h\033[?1006h";
constexpr std::string_view kMouseOff = "\033[?1006l\033[?1003l";

// A terminal redraw costs output, so the screen is looked at 30 times a
// second while the user works, quick enough for a pointer to follow the
// mouse, and 20 times while the program only waits.
constexpr std::chrono::milliseconds kActiveRedrawInterval{33};
constexpr std::chrono::milliseconds kIdleRedrawInterval{50};
constexpr std::chrono::milliseconds kEscapeDelay{TerminalInputParser::kEscapeDelayMs};
constexpr std::chrono::milliseconds kLongestPauseSlice{33};
// Polls follow each other within microseconds between two waits; asking the
// terminal for input on each of them would only cost system calls, as the
// waits themselves wake up for input.
constexpr std::chrono::milliseconds kInputCheckInterval{1};
constexpr std::uint8_t kInterruptKey = 3;  // Ctrl-C
constexpr std::uint8_t kSuspendKey = 26;   // Ctrl-Z
// The colour pair of the cell under the machine's pointer: black on yellow
// differs from normal and from reversed text alike.
constexpr short kPointerPair = 1;

// What the signal handlers and the exit hook need to give the terminal back.
// It is prepared while the frontend starts, because a signal handler may
// only write bytes and set the terminal modes, not build anything.
struct Restore {
    volatile std::sig_atomic_t active = 0;
    char bytes[512] = {};
    std::size_t length = 0;
    termios modes{};
};
Restore g_restore;

volatile std::sig_atomic_t g_hung_up = 0;
volatile std::sig_atomic_t g_resized = 0;
volatile std::sig_atomic_t g_stop_asked = 0;
volatile std::sig_atomic_t g_continued = 0;
int g_wake_pipe[2] = {-1, -1};

void wake_from_signal() {
    const int saved_errno = errno;
    const char byte = 1;
    if (g_wake_pipe[1] >= 0) {
        [[maybe_unused]] const ssize_t written = ::write(g_wake_pipe[1], &byte, 1);
    }
    errno = saved_errno;
}

// Only async-signal-safe calls: the bytes that switch the mouse reports,
// the attributes and the alternate screen off, and the saved modes.
void restore_terminal_now() {
    if (!g_restore.active) return;
    g_restore.active = 0;
    std::size_t done = 0;
    while (done < g_restore.length) {
        const ssize_t n = ::write(STDOUT_FILENO, g_restore.bytes + done, g_restore.length - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_restore.modes);
}

extern "C" void on_ending_signal(int signal_number) {
    restore_terminal_now();
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

extern "C" void on_hang_up(int) {
    g_hung_up = 1;
    wake_from_signal();
}

extern "C" void on_resize(int) {
    g_resized = 1;
    wake_from_signal();
}

// A stop asked for from outside (kill -TSTP) is carried out by the frontend
// itself, which gives the terminal back first.
extern "C" void on_stop_asked(int) {
    g_stop_asked = 1;
    wake_from_signal();
}

extern "C" void on_continued(int) {
    g_continued = 1;
    wake_from_signal();
}

class TerminalHost;
TerminalHost* g_live_host = nullptr;

class TerminalHost : public PointerHost {
public:
    TerminalHost() = default;
    ~TerminalHost() override { give_back(); }
    TerminalHost(const TerminalHost&) = delete;
    TerminalHost& operator=(const TerminalHost&) = delete;

    bool start(std::string& why);
    // Gives the terminal back as it was; safe to call more than once.
    void give_back();

    void before_read(Machine& machine, InputRead what) override;
    void buzzer(bool on) override;
    void pause(int loop_rounds) override;

private:
    struct SavedAction {
        int signal_number;
        struct sigaction action;
    };

    bool install_signal_handlers(std::string& why);
    void prepare_restore_bytes();
    // Reads what the terminal sent and hands it to the machine; true when
    // anything reached it.
    bool take_input(Machine* machine, PacingClock::time_point now);
    void apply(Machine& machine, const TerminalEvent& event);
    // Waits for terminal input or a signal, at most `slice`.
    void wait(std::chrono::nanoseconds slice, bool watch_input);
    void read_terminal(PacingClock::time_point now);
    void redraw_if_due(const Machine& machine, PacingClock::time_point now);
    void draw_cells(const Machine& machine);
    // Ctrl-Z: gives the terminal back, stops the job as the terminal's own
    // suspend key would, and takes the terminal again when the job goes on.
    void suspend();
    // The job went on after a stop: the terminal may have been used
    // meanwhile, so its modes are set again and everything is redrawn.
    void resume();
    void follow_resize();
    void show_too_small();
    [[noreturn]] void end_hung_up();
    [[noreturn]] void end_interrupted();

    SCREEN* screen_ = nullptr;
    std::vector<SavedAction> saved_actions_;
    bool started_ = false;
    bool hung_up_ = false;
    bool interrupted_ = false;
    bool too_small_ = false;
    bool buzzer_on_ = false;
    bool suspend_asked_ = false;
    // Started with the stop signal ignored (no job control): Ctrl-Z does
    // nothing, as in the shell that started the program.
    bool may_suspend_ = true;
    bool pointer_colour_ = false;
    // The machine of the last poll: a pause keeps its screen drawn and
    // hands it the keys that come meanwhile.
    Machine* machine_ = nullptr;
    TerminalInputParser parser_;
    std::vector<TerminalEvent> events_;
    PacingClock::time_point last_byte_{};
    PacingClock::time_point last_input_check_{};
    PacingClock::time_point last_input_{};
    bool input_ready_ = false;
    PollPacer pacer_;
    ScreenWatch watch_;
    PacingClock::time_point next_redraw_{};
    std::vector<char32_t> braille_;
    std::vector<TerminalCell> cells_;
};

extern "C" void give_back_at_exit() {
    if (g_live_host != nullptr) g_live_host->give_back();
}

bool TerminalHost::install_signal_handlers(std::string& why) {
    if (::pipe2(g_wake_pipe, O_NONBLOCK | O_CLOEXEC) != 0) {
        why = std::string("cannot make the signal pipe: ") + std::strerror(errno);
        return false;
    }
    g_hung_up = 0;
    g_resized = 0;
    auto install = [this](int signal_number, void (*handler)(int)) {
        struct sigaction action {};
        action.sa_handler = handler;
        sigemptyset(&action.sa_mask);
        // Reads and writes go on after a handler; the waits end, as they
        // should.
        action.sa_flags = SA_RESTART;
        SavedAction saved{signal_number, {}};
        if (::sigaction(signal_number, &action, &saved.action) == 0)
            saved_actions_.push_back(saved);
    };
    // Installed before curses starts, which then leaves these signals to us.
    install(SIGWINCH, on_resize);
    install(SIGHUP, on_hang_up);
    install(SIGINT, on_ending_signal);
    install(SIGTERM, on_ending_signal);
    install(SIGQUIT, on_ending_signal);
    struct sigaction inherited {};
    if (::sigaction(SIGTSTP, nullptr, &inherited) == 0 && inherited.sa_handler == SIG_IGN) {
        may_suspend_ = false;
    } else {
        install(SIGTSTP, on_stop_asked);
    }
    install(SIGCONT, on_continued);
    return true;
}

void TerminalHost::prepare_restore_bytes() {
    std::string bytes(kMouseOff);
    for (const char* capability : {"sgr0", "cnorm", "rmcup"}) {
        const char* value = ::tigetstr(capability);
        if (value != nullptr && value != reinterpret_cast<const char*>(-1)) bytes += value;
    }
    g_restore.length = std::min(bytes.size(), sizeof g_restore.bytes);
    std::memcpy(g_restore.bytes, bytes.data(), g_restore.length);
}

bool TerminalHost::start(std::string& why) {
    if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) {
        why = "the terminal frontend needs a terminal on standard input and output";
        return false;
    }
    if (g_live_host != nullptr) {
        why = "a terminal frontend is already running";
        return false;
    }
    // Wide characters need a UTF-8 character type. A process started
    // without locale settings (as in many containers) gets the C locale,
    // whose terminal is almost always UTF-8 today.
    std::setlocale(LC_CTYPE, "");
    if (std::strcmp(::nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");

    if (::tcgetattr(STDIN_FILENO, &g_restore.modes) != 0) {
        why = std::string("cannot read the terminal modes: ") + std::strerror(errno);
        return false;
    }
    if (!install_signal_handlers(why)) return false;
    screen_ = ::newterm(nullptr, stdout, stdin);
    if (screen_ == nullptr) {
        const char* term = std::getenv("TERM");
        const char* device = ::ttyname(STDOUT_FILENO);
        why = std::string("cannot open the terminal ") + (device ? device : "on standard output") +
              ": " +
              (term == nullptr || *term == '\0'
                   ? std::string("TERM is not set")
                   : "its type \"" + std::string(term) + "\" (TERM) has no terminfo entry");
        give_back();
        return false;
    }
    started_ = true;
    g_live_host = this;
    static bool exit_hook_installed = false;
    if (!exit_hook_installed) {
        std::atexit(give_back_at_exit);
        exit_hook_installed = true;
    }
    ::raw();
    ::noecho();
    ::nonl();
    ::meta(stdscr, TRUE);
    ::intrflush(stdscr, FALSE);
    ::leaveok(stdscr, TRUE);
    ::curs_set(0);
    if (::has_colors()) {
        ::start_color();
        // The rest of the screen keeps the terminal's own colours.
        ::use_default_colors();
        pointer_colour_ = ::init_pair(kPointerPair, COLOR_BLACK, COLOR_YELLOW) == OK;
    }
    prepare_restore_bytes();
    g_restore.active = 1;
    ::refresh();
    [[maybe_unused]] const ssize_t written =
        ::write(STDOUT_FILENO, kMouseOn.data(), kMouseOn.size());
    follow_resize();
    return true;
}

void TerminalHost::give_back() {
    if (started_) {
        started_ = false;
        if (g_restore.active) {
            [[maybe_unused]] const ssize_t written =
                ::write(STDOUT_FILENO, kMouseOff.data(), kMouseOff.size());
            ::endwin();
            g_restore.active = 0;
        }
        ::delscreen(screen_);
        screen_ = nullptr;
        ::tcsetattr(STDIN_FILENO, TCSADRAIN, &g_restore.modes);
        // Mouse reports already on their way would reach the shell as text.
        ::tcflush(STDIN_FILENO, TCIFLUSH);
    }
    for (auto it = saved_actions_.rbegin(); it != saved_actions_.rend(); ++it) {
        ::sigaction(it->signal_number, &it->action, nullptr);
    }
    saved_actions_.clear();
    for (int& fd : g_wake_pipe) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    if (g_live_host == this) g_live_host = nullptr;
}

void TerminalHost::end_hung_up() {
    end_host_closed(kHostGoneStatus, "the terminal hung up");
}

void TerminalHost::end_interrupted() {
    end_host_closed(kInterruptedStatus, "interrupted");
}

void TerminalHost::apply(Machine& machine, const TerminalEvent& event) {
    // The terminal is in raw mode, so Ctrl-C arrives as a byte. The dialogs
    // ignore that code, and a terminal without mouse reports could not
    // reach the EXIT button: Ctrl-C ends the run, as it would any terminal
    // program.
    if (event.kind == TerminalEvent::Kind::kKey && event.key == kInterruptKey) interrupted_ = true;
    // Ctrl-Z suspends, as in any full-screen terminal program; raw mode
    // delivers it as a byte too, and the dialogs ignore that code.
    if (event.kind == TerminalEvent::Kind::kKey && event.key == kSuspendKey) {
        suspend_asked_ = may_suspend_;
        return;
    }
    // The user cannot see what a key or a click would act on while the
    // screen does not fit.
    if (too_small_ || interrupted_) return;
    if (event.kind == TerminalEvent::Kind::kKey) {
        machine.keyboard().push(event.key);
        return;
    }
    if (event.kind == TerminalEvent::Kind::kPointerKey) {
        pointer_keys_.apply(machine, latch_, event.pointer_key);
        return;
    }
    Pointer& pointer = machine.pointer();
    if (event.kind == TerminalEvent::Kind::kMouseRelease) {
        // A release carries the place of the press; the program may have
        // moved its pointer since, and keeps it there until the mouse moves.
        latch_.release(pointer, event.button);
        return;
    }
    int x = 0;
    int y = 0;
    pixel_for_cell(event.col, event.row, x, y);
    pointer.move_to(x, y);
    if (event.kind == TerminalEvent::Kind::kMousePress) latch_.press(pointer, event.button);
}

void TerminalHost::read_terminal(PacingClock::time_point now) {
    last_input_check_ = now;
    input_ready_ = false;
    while (!hung_up_) {
        pollfd input{STDIN_FILENO, POLLIN, 0};
        if (::poll(&input, 1, 0) <= 0) break;
        if ((input.revents & POLLIN) == 0) {
            // Hang-up or error without data: the terminal is gone.
            if ((input.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) hung_up_ = true;
            break;
        }
        char bytes[4096];
        const ssize_t n = ::read(STDIN_FILENO, bytes, sizeof bytes);
        if (n > 0) {
            for (ssize_t i = 0; i < n; ++i)
                parser_.feed(static_cast<std::uint8_t>(bytes[i]), events_);
            last_byte_ = now;
        } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
            hung_up_ = true;  // end of input, or the line is gone
        }
    }
}

bool TerminalHost::take_input(Machine* machine, PacingClock::time_point now) {
    if (g_resized) {
        g_resized = 0;
        follow_resize();
    }
    if (g_hung_up) hung_up_ = true;
    if (g_stop_asked) {
        g_stop_asked = 0;
        suspend_asked_ = true;
    }
    bool fed = false;
    if (machine != nullptr) {
        events_.clear();
        if (input_ready_ || now - last_input_check_ >= kInputCheckInterval) read_terminal(now);
        if (parser_.pending() && now - last_byte_ >= kEscapeDelay) parser_.flush(events_);
        for (const TerminalEvent& event : events_) apply(*machine, event);
        fed = !events_.empty();
    }
    if (suspend_asked_ && !hung_up_ && !interrupted_) suspend();
    if (g_continued) resume();
    return fed;
}

void TerminalHost::suspend() {
    suspend_asked_ = false;
    [[maybe_unused]] const ssize_t written =
        ::write(STDOUT_FILENO, kMouseOff.data(), kMouseOff.size());
    ::endwin();
    g_restore.active = 0;
    // The whole job stops, as when the terminal sends the signal itself, so
    // that the shell sees it stopped and gives its prompt.
    struct sigaction stop_default {};
    stop_default.sa_handler = SIG_DFL;
    sigemptyset(&stop_default.sa_mask);
    struct sigaction ours {};
    ::sigaction(SIGTSTP, &stop_default, &ours);
    ::kill(0, SIGTSTP);
    // Here the job goes on (or was never stopped: a process group without
    // a shell that does job control is not stopped by the system).
    ::sigaction(SIGTSTP, &ours, nullptr);
    g_continued = 1;
}

void TerminalHost::resume() {
    g_continued = 0;
    ::reset_prog_mode();
    ::curs_set(0);
    ::refresh();
    g_restore.active = 1;
    [[maybe_unused]] const ssize_t written =
        ::write(STDOUT_FILENO, kMouseOn.data(), kMouseOn.size());
    // The terminal may have changed size while the job was stopped.
    follow_resize();
}

void TerminalHost::wait(std::chrono::nanoseconds slice, bool watch_input) {
    if (slice <= std::chrono::nanoseconds{0}) return;
    pollfd fds[2] = {{g_wake_pipe[0], POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(slice);
    const timespec timeout{static_cast<time_t>(seconds.count()),
                           static_cast<long>((slice - seconds).count())};
    const int ready = ::ppoll(fds, watch_input ? 2 : 1, &timeout, nullptr);
    // The wait has looked at the terminal itself.
    if (watch_input) last_input_check_ = PacingClock::now();
    if (ready <= 0) return;
    if ((fds[0].revents & POLLIN) != 0) {
        char drain[64];
        while (::read(g_wake_pipe[0], drain, sizeof drain) > 0) {
        }
    }
    if (watch_input && fds[1].revents != 0) input_ready_ = true;
}

void TerminalHost::before_read(Machine& machine, InputRead what) {
    machine_ = &machine;
    pointer_keys_.before_read(machine);
    auto now = PacingClock::now();
    const bool fed = take_input(&machine, now);
    if (hung_up_) end_hung_up();
    if (interrupted_) end_interrupted();
    if (fed) last_input_ = now;
    redraw_if_due(machine, now);
    if (fed || (what == InputRead::kKey && !machine.keyboard().empty())) return;
    if (latch_.holding_release()) return;
    auto [away, slice] = plan_idle_wait(pacer_, watch_, machine, now, last_input_, next_redraw_);
    if (slice <= std::chrono::nanoseconds{0}) return;
    // A lone ESC becomes the escape key when its delay is up, so the wait
    // ends then.
    if (parser_.pending())
        slice = std::min<std::chrono::nanoseconds>(slice, last_byte_ + kEscapeDelay - now);
    // What comes during the wait reaches the machine at its next read, not
    // at this one. This read may have just shown the screen the user answers,
    // and it may be the program's first look at its input before it waits,
    // which drops whatever is waiting: a key typed at once would be lost.
    wait(slice, true);
    now = PacingClock::now();
    // What the program changed meanwhile is due now, and a wait of an away
    // user is rare enough to look at the whole screen after each.
    if (away) {
        next_redraw_ = {};
        redraw_if_due(machine, now);
    }
}

void TerminalHost::buzzer(bool on) {
    if (on && !buzzer_on_ && started_) ::beep();
    buzzer_on_ = on;
}

void TerminalHost::pause(int loop_rounds) {
    const auto end = PacingClock::now() + pause_duration(loop_rounds);
    for (auto now = PacingClock::now(); now < end && !hung_up_ && !interrupted_;
         now = PacingClock::now()) {
        // Keys typed meanwhile wait in the machine's keyboard queue, as they
        // would on the machine. Before the program first asks for input the
        // frontend has no machine yet, and only waits.
        take_input(machine_, now);
        if (machine_ != nullptr) redraw_if_due(*machine_, now);
        wait(std::min<std::chrono::nanoseconds>(end - now, kLongestPauseSlice),
             machine_ != nullptr);
    }
}

void TerminalHost::follow_resize() {
    winsize size{};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
        ::resizeterm(size.ws_row, size.ws_col);
    }
    too_small_ = ::getmaxy(stdscr) < kTextRows || ::getmaxx(stdscr) < kTextColumns;
    ::erase();
    ::clearok(curscr, TRUE);
    // Everything is drawn again at the next redraw.
    watch_.forget();
    next_redraw_ = {};
    if (too_small_) show_too_small();
}

void TerminalHost::show_too_small() {
    const std::string message = "The terminal is " + std::to_string(::getmaxx(stdscr)) + "x" +
                                std::to_string(::getmaxy(stdscr)) +
                                "; the file companion needs 80x25. Make it larger to go on.";
    ::erase();
    const int width = std::max(1, ::getmaxx(stdscr));
    for (std::size_t at = 0, row = 0;
         at < message.size() && static_cast<int>(row) < ::getmaxy(stdscr);
         at += static_cast<std::size_t>(width), ++row) {
        ::mvaddnstr(static_cast<int>(row), 0, message.c_str() + at, width);
    }
    ::refresh();
}

void TerminalHost::redraw_if_due(const Machine& machine, PacingClock::time_point now) {
    // A jump of the pointer keys is shown where it lands, at the next read.
    if (now < next_redraw_ || pointer_keys_.jumping()) return;
    next_redraw_ =
        now + (now - last_input_ < kActiveSpan ? kActiveRedrawInterval : kIdleRedrawInterval);
    const ScreenWatch::Change change = watch_.look(machine, now);
    if (!change.any() || too_small_) return;
    if (change.graphics || braille_.empty()) braille_ = braille_layer(machine.graphics());
    compose_terminal_cells(machine, braille_, cells_);
    draw_cells(machine);
}

// Every cell goes into the curses window; the refresh compares the window
// with what the terminal shows and sends only the cells that differ, so a
// blinking cursor costs the bytes of its own cell. A terminal of more rows
// than the screen's shows the keys and hints in the rows under it.
void TerminalHost::draw_cells(const Machine& machine) {
    auto put = [](int row, int col, char32_t code_point, attr_t attributes, short pair) {
        const wchar_t text[2] = {static_cast<wchar_t>(code_point), L'\0'};
        cchar_t cell;
        ::setcchar(&cell, text, attributes, pair, nullptr);
        ::mvadd_wch(row, col, &cell);
    };
    for (int row = 0; row < kTextRows; ++row) {
        for (int col = 0; col < kTextColumns; ++col) {
            const TerminalCell& cell = cells_[terminal_cell_index(col, row)];
            if (cell.width == 0) continue;
            attr_t attributes = A_NORMAL;
            short pair = 0;
            if (cell.pointer && pointer_colour_) {
                attributes = A_BOLD;
                pair = kPointerPair;
            } else {
                if (cell.reverse) attributes |= A_REVERSE;
                if (cell.blink) attributes |= A_BLINK;
                // Without colours the pointer is underlined and bold on
                // top of the cell's own attributes.
                if (cell.pointer) attributes |= A_UNDERLINE | A_BOLD;
            }
            const int columns = ::wcwidth(static_cast<wchar_t>(cell.code_point));
            if (cell.width == 2) {
                // A character that the terminal's font makes narrow still
                // takes its two cells, so the row keeps its columns.
                if (columns == 2) {
                    put(row, col, cell.code_point, attributes, pair);
                } else {
                    put(row, col, columns == 1 ? cell.code_point : U' ', attributes, pair);
                    put(row, col + 1, U' ', attributes, pair);
                }
                ++col;
            } else {
                put(row, col, columns == 1 ? cell.code_point : U' ', attributes, pair);
            }
        }
    }
    const int status_rows = std::min(::getmaxy(stdscr) - kTextRows, 2);
    const std::vector<std::string> lines = terminal_status_lines(machine, status_rows);
    for (int row = 0; row < status_rows; ++row) {
        ::move(kTextRows + row, 0);
        ::clrtoeol();
        if (static_cast<std::size_t>(row) < lines.size()) {
            ::mvaddnstr(kTextRows + row, 0, lines[static_cast<std::size_t>(row)].c_str(),
                        ::getmaxx(stdscr));
        }
    }
    ::refresh();
}

}  // namespace

std::unique_ptr<MachineHost> make_terminal_host(std::string& why) {
    auto host = std::make_unique<TerminalHost>();
    if (!host->start(why)) return nullptr;
    return host;
}

}  // namespace zrk

extern "C" zrk::MachineHost* zrk_terminal_module_make_host(std::string* why) {
    return zrk::make_terminal_host(*why).release();
}
