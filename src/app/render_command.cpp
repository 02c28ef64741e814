// zrkfile render: scores and .MDC files as the sound the player makes (.wav,
// .flac, .ogg) or as a piano roll (.png).
#include <sys/stat.h>

#include <iostream>
#include <memory>

#include "app/music_tool.h"
#include "app/tool_commands.h"
#include "host/shown_name.h"
#include "music/performance.h"
#include "music/piano_roll.h"
#include "music/square_synth.h"
#include "music/wav_writer.h"

namespace zrk {

namespace {

struct RenderOptions : MusicToolOptions, SoundToolOptions {
    std::string output;
    std::string format;  // "wav", "flac", "ogg" or "png"; empty: from -o
    std::string layout;  // "wrap" or "line"; empty: wrap
    bool force = false;
};

const std::vector<std::string> kRenderFormats = {"wav", "flac", "ogg", "png"};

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
// -o names; a folder or no -o at all makes a .wav file.
bool choose_format(const RenderOptions& options, std::string& format, std::string& error) {
    const bool to_file = !options.output.empty() && !host::names_folder(options.output);
    const std::string from_name = to_file ? lower_extension(options.output) : "";
    if (to_file && std::find(kRenderFormats.begin(), kRenderFormats.end(), from_name) ==
                       kRenderFormats.end()) {
        error = "-o " + host::shown_name(options.output) +
                ": the output must end in .wav, .flac, .ogg or .png";
        return false;
    }
    if (!options.format.empty() && to_file && options.format != from_name) {
        error = "--format " + host::shown_name(options.format) + " and -o " +
                host::shown_name(options.output) + " disagree";
        return false;
    }
    format = !options.format.empty() ? options.format : to_file ? from_name : "wav";
    const SoundToolOptions sound_defaults;
    const bool shapes_sound = options.mono || options.rate_hz != sound_defaults.rate_hz ||
                              options.gain_db != sound_defaults.gain_db ||
                              options.width != sound_defaults.width;
    if (shapes_sound && !music::sound_file_kind(format)) {
        error = "--mono, --rate, --gain and --width are for sound (.wav, .flac, .ogg) output";
        return false;
    }
    if (!options.layout.empty() && format != "png") {
        error = "--layout is for a piano roll (.png)";
        return false;
    }
    return true;
}

int run_render(const RenderOptions& options) {
    std::string format;
    std::string error;
    music::SynthOptions synth_options;
    music::BarRange bars;
    if (!choose_format(options, format, error) ||
        !check_sound_options(options, synth_options, bars, error)) {
        std::cerr << "zrkfile: " << error << "\n";
        return kToolBadCommandLine;
    }
    const std::optional<music::SoundFileKind> sound_kind = music::sound_file_kind(format);
    return for_each_planned_output(
        options.inputs, options.output, "." + format,
        [&](const std::string& input, const std::string& output) {
            music::MusicInput music;
            int first_bar = 0;
            if (!read_music_tool_input(options, input, music) ||
                !keep_bars(bars, input, music, first_bar)) {
                return false;
            }
            struct stat st {};
            if (!options.force && ::lstat(output.c_str(), &st) == 0) {
                std::cerr << "zrkfile: " << host::shown_name(input) << ": "
                          << host::shown_name(output) << " exists; --force replaces it\n";
                return false;
            }
            bool written = false;
            if (sound_kind) {
                music::SquareSynth synth(music::perform(music.steps, options.transpose),
                                         synth_options);
                written = music::write_sound_file(output, synth, *sound_kind, error);
            } else {
                written = music::write_piano_roll_png(
                    output, music.steps, music.score ? &*music.score : nullptr,
                    {.transpose = options.transpose,
                     .first_bar = first_bar,
                     .arrangement = options.layout == "line" ? music::RollArrangement::kLine
                                                             : music::RollArrangement::kWrap},
                    error);
            }
            if (!written) {
                std::cerr << "zrkfile: " << host::shown_name(input) << ": "
                          << host::shown_name(output) << ": " << error << "\n";
            }
            return written;
        });
}

}  // namespace

ToolCommand add_render_command(Command& app) {
    auto options = std::make_shared<RenderOptions>();
    Command cmd = app.subcommand("render", music_tool_description("render"));
    add_music_tool_options(cmd, *options);
    cmd.option("-o", options->output,
               "output .wav, .flac, .ogg or .png file (one input) or folder");
    cmd.option("--format", options->format,
               "wav, flac, ogg or png, for outputs beside the inputs or in a folder")
        .one_of(kRenderFormats);
    add_sound_options(cmd, *options);
    cmd.option("--layout", options->layout,
               "piano roll in rows (wrap, the default) or one timeline with a keyboard (line)")
        .one_of({"wrap", "line"});
    cmd.flag("--force", options->force, "replace an existing output");
    return {cmd, [options] { return run_render(*options); }};
}

}  // namespace zrk
