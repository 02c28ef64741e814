// What the music subcommands (render, play, info) share: their options, the
// reading of a score or .MDC input, and the way each names a file it could
// not handle, as convert does.
#pragma once

#include <iostream>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "host/output_paths.h"
#include "music/music_input.h"

namespace zrk {

struct MusicToolOptions {
    std::vector<std::string> inputs;
    int sp = 0;
    int tp = 0;
    int transpose = 0;
};

// A transposition beyond four octaves takes the highest notes past what a
// sample rate of 44,100 Hz can carry and the lowest below hearing.
inline constexpr int kMostTransposeSemitones = 48;

inline void add_music_tool_options(Command& cmd, MusicToolOptions& options) {
    cmd.option("IN", options.inputs, "score (.ZRK) or .MDC files").required();
    cmd.option("--sp", options.sp, "chord preference SP of the conversion (0 highest note first)");
    cmd.option("--tp", options.tp, "pair order TP of the conversion (0 track 0 first)");
    cmd.option("--transpose", options.transpose, "shift every pitch by N semitones")
        .in_range(-kMostTransposeSemitones, kMostTransposeSemitones);
}

// Reads one input; on failure names it on stderr and returns false.
inline bool read_music_tool_input(const MusicToolOptions& options, const std::string& input,
                                  music::MusicInput& out) {
    std::string error;
    if (music::read_music_input(input, options.sp, options.tp, out, error)) return true;
    std::cerr << "zrkfile: " << input << ": " << error << "\n";
    return false;
}

inline constexpr int kToolFailed = 1;
inline constexpr int kToolBadCommandLine = 64;

// Plans one output a input (see host::plan_outputs) and hands each pair to
// `one`, which names its own failures. Returns the plan's status when it is
// refused, else 0 when every file was done and kToolFailed when any was not.
template <typename OneFile>
int for_each_planned_output(const std::vector<std::string>& inputs,
                            const std::string& output_option, const std::string& extension,
                            OneFile&& one) {
    std::vector<std::string> outputs;
    std::string error;
    if (const int planned = host::plan_outputs(inputs, output_option, extension, outputs, error)) {
        std::cerr << "zrkfile: " << error << "\n";
        return planned;
    }
    int status = 0;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        if (!one(inputs[i], outputs[i])) status = kToolFailed;
    }
    return status;
}

}  // namespace zrk
