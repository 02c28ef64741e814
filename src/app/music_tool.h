// What the music subcommands (render, play, info) share: their options, the
// reading of a score or .MDC input, and the way each names a file it could
// not handle, as convert does.
#pragma once

#include <CLI/CLI.hpp>

#include <iostream>
#include <string>
#include <vector>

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

inline void add_music_tool_options(CLI::App& cmd, MusicToolOptions& options) {
    cmd.add_option("IN", options.inputs, "score (.ZRK) or .MDC files")->required();
    cmd.add_option("--sp", options.sp,
                   "chord preference SP of the conversion (0 highest note first)");
    cmd.add_option("--tp", options.tp, "pair order TP of the conversion (0 track 0 first)");
    cmd.add_option("--transpose", options.transpose, "shift every pitch by N semitones")
        ->check(CLI::Range(-kMostTransposeSemitones, kMostTransposeSemitones));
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

}  // namespace zrk
