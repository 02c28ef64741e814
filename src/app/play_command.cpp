// zrkfile play: scores and .MDC files through the sound card, one after the
// other, with the bar and the time reached on one line.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <memory>

#include "app/music_tool.h"
#include "app/tool_commands.h"
#include "host/shown_name.h"
#include "music/music_facts.h"
#include "music/performance.h"
#include "music/playback.h"

namespace zrk {

namespace {

// The status of a program stopped by Ctrl-C, as the shell reports one.
constexpr int kStoppedByInterrupt = 128 + SIGINT;

volatile std::sig_atomic_t g_interrupted = 0;

void on_interrupt(int /*signal*/) {
    g_interrupted = 1;
}

// Ctrl-C asks the player to stop, for as long as this lives; the old
// handling comes back afterwards.
class InterruptWatch {
public:
    InterruptWatch() {
        g_interrupted = 0;
        struct sigaction action {};
        action.sa_handler = on_interrupt;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGINT, &action, &old_);
    }
    ~InterruptWatch() { ::sigaction(SIGINT, &old_, nullptr); }
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;

private:
    struct sigaction old_ {};
};

struct PlayOptions : MusicToolOptions, SoundToolOptions {};

std::string progress_text(const std::string& name, const music::PlaybackProgress& p) {
    return host::shown_name(name) + "  bar " + std::to_string(p.bar) + "/" +
           std::to_string(p.bars) + "  " + music::clock_text(p.time_s) + " / " +
           music::clock_text(p.length_s);
}

// The progress of one file: on a terminal one line rewritten in place, so
// that it never scrolls; elsewhere a line for every bar reached.
class ProgressLine {
public:
    // Shown only when `shown`; else the line stays silent (-q).
    ProgressLine(std::string name, bool shown)
        : name_(std::move(name)), terminal_(::isatty(STDERR_FILENO) != 0), on_(shown) {}

    void show(const music::PlaybackProgress& p) {
        if (!on_) return;
        latest_ = progress_text(name_, p);
        if (terminal_) {
            if (latest_ == shown_) return;
            // Back to the start of the line, the text, and the rest of the
            // line cleared of anything longer before it (or an echoed ^C).
            std::cerr << "\r" << latest_ << "\x1b[K" << std::flush;
        } else {
            if (p.bar == last_bar_) return;
            std::cerr << latest_ << "\n";
        }
        shown_ = latest_;
        last_bar_ = p.bar;
    }
    // Ends the line with where the sound ended, and a word when it was
    // stopped.
    void finish(bool stopped) {
        if (!on_) return;
        const std::string end = stopped ? "  stopped" : "";
        if (terminal_) {
            std::cerr << "\r" << latest_ << end << "\x1b[K\n" << std::flush;
        } else if (stopped || latest_ != shown_) {
            std::cerr << latest_ << end << "\n";
        }
    }

private:
    std::string name_;
    bool terminal_;
    bool on_;
    std::string shown_;
    std::string latest_;
    int last_bar_ = -1;
};

int run_play(const PlayOptions& options) {
    if (const int refused = check_inputs_read_once(options.inputs)) return refused;
    const ToolMessages messages(options.verbosity);
    music::SynthOptions synth_options;
    music::BarRange bars;
    std::string error;
    if (!check_sound_options(options, 0.0, synth_options, bars, error)) {
        std::cerr << "zrkfile: " << error << "\n";
        return kToolBadCommandLine;
    }
    const InterruptWatch watch;
    int status = 0;
    for (const std::string& input : options.inputs) {
        if (g_interrupted != 0) return kStoppedByInterrupt;
        music::MusicInput music;
        int first_bar = 0;
        if (!read_music_tool_input(options, input, music) ||
            !keep_bars(bars, input, music, first_bar)) {
            status = kToolFailed;
            continue;
        }
        messages.read(input);
        const music::Performance performance = music::perform(music.steps, options.transpose);
        for (const std::string& unheard :
             music::unheard_tones(performance, synth_options.sample_rate_hz))
            messages.note(input, unheard);
        ProgressLine line(host::shown_input_name(input), !messages.quiet());
        std::string why;
        const music::PlaybackEnd end = music::play_performance(
            performance, synth_options, [] { return g_interrupted != 0; },
            [&line, first_bar](music::PlaybackProgress p) {
                // Bars are counted as in the whole piece, up to the last one played.
                p.bar += first_bar;
                p.bars += first_bar;
                line.show(p);
            },
            why);
        if (end == music::PlaybackEnd::kNoDevice) {
            // Without a device no other file can play either.
            std::cerr << "zrkfile: " << why << "\n";
            return kToolFailed;
        }
        line.finish(end == music::PlaybackEnd::kStopped);
        if (end == music::PlaybackEnd::kStopped) return kStoppedByInterrupt;
    }
    return status;
}

}  // namespace

ToolCommand add_play_command(Command& app) {
    auto options = std::make_shared<PlayOptions>();
    Command cmd = app.subcommand("play", music_tool_description("play"));
    add_music_tool_options(cmd, *options);
    add_sound_options(cmd, *options);
    return {cmd, [options] { return run_play(*options); }};
}

}  // namespace zrk
