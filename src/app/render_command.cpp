// zrkfile render: scores and .MDC files as the sound the player makes (.wav)
// or as a piano roll (.png).
#include <sys/stat.h>

#include <iostream>
#include <memory>

#include "app/music_tool.h"
#include "app/tool_commands.h"
#include "music/performance.h"
#include "music/piano_roll.h"
#include "music/square_synth.h"
#include "music/wav_writer.h"

namespace zrk {

namespace {

// Holds what only this command adds to the shared music tool options. An empty output or format
// means the option was not given, and choose_format settles what that leads to.
struct RenderOptions : MusicToolOptions {
    std::string output;
    std::string format;  // "wav" or "png"; empty: from -o
    bool mono = false;
    bool force = false;
};

// A dot before the last slash belongs to a folder name, so "out.d/song" gives an empty string,
// while "out.d/Song.WAV" gives "wav". A name ending in a dot also gives an empty string.
std::string lower_extension(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    const std::size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string ext = path.substr(dot + 1);
    for (char& c : ext) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return ext;
}

// The kind of output: given by --format, else by the extension of the file
// -o names; a folder or no -o at all makes sound.
bool choose_format(const RenderOptions& options, std::string& format, std::string& error) {
    const bool to_file = !options.output.empty() && !host::names_folder(options.output);
    const std::string from_name = to_file ? lower_extension(options.output) : "";
    if (to_file && from_name != "wav" && from_name != "png") {
        error = "-o " + options.output + ": the output must end in .wav or .png";
        return false;
    }
    // Both sides are lower case by now, so --format wav agrees with -o SONG.WAV, while --format
    // png with the same name is refused rather than one silently winning.
    if (!options.format.empty() && to_file && options.format != from_name) {
        error = "--format " + options.format + " and -o " + options.output + " disagree";
        return false;
    }
    format = !options.format.empty() ? options.format : to_file ? from_name : "wav";
    // Tested against the settled format, so --mono is also refused when png came only from the
    // name after -o.
    if (options.mono && format != "wav") {
        error = "--mono is for sound (.wav) output";
        return false;
    }
    return true;
}

// Settles the format once for all inputs, so contradictory options end the run before an input is
// read. Each input is then rendered by the callback, which prints its own failures and returns
// false for them.
int run_render(const RenderOptions& options) {
    std::string format;
    std::string error;
    if (!choose_format(options, format, error)) {
        std::cerr << "zrkfile: " << error << "\n";
        return kToolBadCommandLine;
    }
    return for_each_planned_output(
        options.inputs, options.output, "." + format,
        [&](const std::string& input, const std::string& output) {
            music::MusicInput music;
            if (!read_music_tool_input(options, input, music)) return false;
            struct stat st {};
            // lstat looks at the name itself, so even a symbolic link whose target is gone counts
            // as existing. The test comes before the synthesis, so a refused output costs no
            // rendering.
            if (!options.force && ::lstat(output.c_str(), &st) == 0) {
                std::cerr << "zrkfile: " << input << ": " << output
                          << " exists; --force replaces it\n";
                return false;
            }
            bool written = false;
            if (format == "wav") {
                music::SquareSynth synth(music::perform(music.steps, options.transpose),
                                         {.mono = options.mono});
                written = music::write_wav(output, synth, error);
            } else {
                // The roll is drawn from the steps; the score goes along as a pointer, null when
                // the input brought none. It points into music, which lives until the callback
                // returns.
                written = music::write_piano_roll_png(output, music.steps,
                                                      music.score ? &*music.score : nullptr,
                                                      options.transpose, error);
            }
            if (!written) {
                std::cerr << "zrkfile: " << input << ": " << output << ": " << error << "\n";
            }
            return written;
        });
}

}  // namespace

ToolCommand add_render_command(Command& app) {
    // Parsing fills these fields after this function has returned, so the options live on the heap
    // and the run callback shares their ownership.
    auto options = std::make_shared<RenderOptions>();
    Command cmd = app.subcommand("render", music_tool_description("render"));
    add_music_tool_options(cmd, *options);
    cmd.option("-o", options->output, "output .wav or .png file (one input) or folder");
    cmd.option("--format", options->format,
               "wav or png, for outputs beside the inputs or in a folder")
        .one_of({"wav", "png"});
    cmd.flag("--mono", options->mono,
             "both voices in one channel (else voice 1 left, voice 2 right)");
    cmd.flag("--force", options->force, "replace an existing output");
    return {cmd, [options] { return run_render(*options); }};
}

}  // namespace zrk
