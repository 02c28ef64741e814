// What the music subcommands (render, play, info) share: their options, the
// reading of a score or .MDC input, and the way each names a file it could
// not handle, as convert does.
#pragma once

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <limits>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/tool_messages.h"
#include "host/host_files.h"
#include "host/output_paths.h"
#include "host/shown_name.h"
#include "host/standard_streams.h"
#include "music/music_input.h"
#include "music/musical_reading.h"
#include "music/square_synth.h"

namespace zrk {

struct MusicToolOptions {
    std::vector<std::string> inputs;
    int sp = 0;
    int tp = 0;
    int transpose = 0;
    ToolVerbosity verbosity;
};

// A transposition beyond four octaves takes the highest notes past what a
// sample rate of 44,100 Hz can carry and the lowest below hearing.
inline constexpr int kMostTransposeSemitones = 48;

inline void add_music_tool_options(Command& cmd, MusicToolOptions& options) {
    cmd.option("IN", options.inputs, "score (.ZRK) or .MDC files; - reads one from standard input")
        .required();
    cmd.option("--sp", options.sp, "chord preference SP of the conversion (0 highest note first)");
    cmd.option("--tp", options.tp, "pair order TP of the conversion (0 track 0 first)");
    cmd.option("--transpose", options.transpose, "shift every pitch by N semitones")
        .in_range(-kMostTransposeSemitones, kMostTransposeSemitones);
    add_verbosity_flags(cmd, options.verbosity);
}

// The extension of a path's last part, in lower case, without its dot;
// empty when it has none.
inline std::string lower_extension(const std::string& path) {
    const host::PathParts parts = host::split_path(path);
    const std::size_t dot = parts.name.find_last_of('.');
    if (dot == std::string::npos) return "";
    std::string ext = parts.name.substr(dot + 1);
    for (char& c : ext) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return ext;
}

// The work title a file's name gives: its last part without the extension.
inline std::string title_of(const std::string& path) {
    std::string name = host::split_path(path).name;
    const std::size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    return name;
}

// How render and play shape the sound, and which bars they take.
struct SoundToolOptions {
    bool mono = false;
    int rate_hz = music::kSampleRateHz;
    // Not a number until --gain is given: 0 dB, or less where the output
    // needs it to stay clear of clipping.
    double gain_db = std::numeric_limits<double>::quiet_NaN();
    double width = 1;
    std::string bars;  // empty: all of them
    bool gain_given() const { return !std::isnan(gain_db); }
};

inline void add_bars_option(Command& cmd, SoundToolOptions& options) {
    cmd.option("--bars", options.bars, "only bars A-B (also A, A- or -B), numbered from 1");
}

inline void add_sound_options(Command& cmd, SoundToolOptions& options) {
    const CommandOption mono = cmd.flag(
        "--mono", options.mono, "both voices in one channel (else voice 1 left, voice 2 right)");
    cmd.option("--rate", options.rate_hz, "samples a second (default 44100)")
        .in_range(music::kLowestSampleRateHz, music::kHighestSampleRateHz);
    cmd.option("--gain", options.gain_db,
               "level in dB (default 0, less for .ogg --mono; refused where it would clip)")
        .in_range(-96.0, 24.0);
    cmd.option("--width", options.width,
               "stereo width from 0 (both voices in the middle) to 1 (default: voice 1 "
               "left, voice 2 right)")
        .in_range(0.0, 1.0)
        .excludes(mono);
    add_bars_option(cmd, options);
}

// Checks the options together (a gain that would clip, a malformed bar
// range) and gives what the synth takes; false with `error` saying why.
// `headroom_db` is what the output's encoding adds to the peak (a lossy
// encoding of square waves overshoots them); without --gain the level is
// 0 dB or as much less as that needs.
inline bool check_sound_options(const SoundToolOptions& options, double headroom_db,
                                music::SynthOptions& synth, music::BarRange& bars,
                                std::string& error) {
    const double most = music::most_gain_db(options.mono) - headroom_db;
    if ((options.gain_given() && !std::isfinite(options.gain_db)) ||
        !std::isfinite(options.width)) {
        error = "--gain and --width take numbers";
        return false;
    }
    const double gain_db = options.gain_given() ? options.gain_db : std::min(0.0, most);
    if (gain_db > most) {
        // The most is named rounded down to a tenth, so that it is accepted.
        const auto tenths = [](double db) {
            char text[32];
            std::snprintf(text, sizeof text, "%+.1f", db);
            return std::string(text);
        };
        error = "--gain " + tenths(gain_db) + " dB would clip: " +
                (options.mono ? "two voices in one channel take" : "the voices take") +
                " at most " + tenths(std::floor(most * 10.0) / 10.0) + " dB" +
                (headroom_db > 0 ? " in this format, whose encoding overshoots their peak" : "");
        return false;
    }
    synth = {.mono = options.mono,
             .sample_rate_hz = options.rate_hz,
             .gain_db = gain_db,
             .width = options.width};
    bars = {};
    return options.bars.empty() || music::parse_bar_range(options.bars, bars, error);
}

// Keeps only the bars of `range` of a read input; on failure names the input
// on stderr and returns false. `first_bar` is then the index of the first
// bar kept in the whole piece.
inline bool keep_bars(const music::BarRange& range, const std::string& input,
                      music::MusicInput& music, int& first_bar) {
    first_bar = 0;
    if (range == music::BarRange{}) return true;
    int last = 0;
    std::string error;
    if (!music::resolve_bar_range(range, static_cast<int>(music.steps.bars.size()), first_bar, last,
                                  error)) {
        std::cerr << "zrkfile: " << host::shown_input_name(input) << ": " << error << "\n";
        return false;
    }
    music.steps = music::bars_of_stream(music.steps, first_bar, last);
    return true;
}

// Reads one input; on failure names it on stderr and returns false.
inline bool read_music_tool_input(const MusicToolOptions& options, const std::string& input,
                                  music::MusicInput& out) {
    std::string error;
    if (music::read_music_input(input, options.sp, options.tp, out, error)) return true;
    ToolMessages(options.verbosity).failed(input, error);
    return false;
}

inline constexpr int kToolFailed = 1;
inline constexpr int kToolBadCommandLine = 64;

// Whether an output of a tool is to be left alone: it exists and --force was
// not given. Standard output is always written.
inline bool output_in_the_way(const std::string& output, bool force) {
    struct stat st {};
    return !force && !host::is_standard_stream(output) && ::lstat(output.c_str(), &st) == 0;
}

// Plans one output a input (see host::plan_outputs_with_streams) and hands
// each pair to `one`, which names its own failures. Returns the plan's status
// when it is refused, else 0 when every file was done and kToolFailed when
// any was not.
template <typename OneFile>
int for_each_planned_output(const std::vector<std::string>& inputs,
                            const std::string& output_option, const std::string& extension,
                            OneFile&& one) {
    std::vector<std::string> outputs;
    std::string error;
    if (const int planned =
            host::plan_outputs_with_streams(inputs, output_option, extension, outputs, error)) {
        std::cerr << "zrkfile: " << error << "\n";
        return planned;
    }
    int status = 0;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        if (!one(inputs[i], outputs[i])) status = kToolFailed;
    }
    return status;
}

// Standard input, as one input of a tool that writes no files: refused when
// named twice, with the status of a bad command line.
inline int check_inputs_read_once(const std::vector<std::string>& inputs) {
    std::string error;
    const int status = host::check_standard_input_once(inputs, error);
    if (status != 0) std::cerr << "zrkfile: " << error << "\n";
    return status;
}

// Text a tool wrote to standard output reached it: else the status of a
// failed file, said only when the reader is still there.
inline int standard_output_status() {
    errno = 0;
    std::cout.flush();
    if (std::cout.good()) return 0;
    // The stream keeps no reason of its own; the failed write left the
    // system's in errno.
    const int err = errno;
    if (!host::standard_output_closed()) {
        std::cerr << "zrkfile: standard output: "
                  << (err != 0 ? host::errno_text(err) : std::string("a write failed")) << "\n";
    }
    return kToolFailed;
}

}  // namespace zrk
