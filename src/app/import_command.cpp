// zrkfile import: Standard MIDI Files and MusicXML files to score files.
#include <iostream>
#include <memory>

#include "app/music_tool.h"
#include "app/tool_commands.h"
#include "host/host_files.h"
#include "host/shown_name.h"
#include "host/tool_output.h"
#include "music/midi_file_reader.h"
#include "music/midi_import.h"
#include "music/music_input.h"
#include "music/musicxml_import.h"
#include "scorefile/score_file.h"

namespace zrk {
namespace {

struct ImportOptions {
    std::vector<std::string> inputs;
    std::string output;
    music::MidiImportOptions midi;
    std::vector<int> parts;
    bool force = false;
    bool verbose = false;
};

bool import_one(const ImportOptions& options, host::ToolOutputs& outputs, const std::string& input,
                const std::string& output) {
    const auto say = [&](const std::string& what) {
        std::cerr << "zrkfile: " << host::shown_name(input) << ": " << what << "\n";
    };
    std::vector<std::uint8_t> bytes;
    std::string error;
    // The larger bound of the two kinds; each import checks its own.
    if (!music::read_input_file(input, std::max(music::kMaxMidiFileBytes, music::kMaxMusicXmlBytes),
                                bytes, error)) {
        say(error);
        return false;
    }
    std::vector<std::string> notices;
    outputs.sweep_leftovers(output, notices);
    for (const std::string& notice : notices) std::cerr << "zrkfile: " << notice << "\n";
    if (!host::output_may_be_written(output, options.force, error)) {
        say(error);
        return false;
    }
    // The kind of file is found from what it holds, not from its name.
    const bool notation = !music::looks_like_midi(bytes) && music::looks_like_musicxml(bytes);
    if (notation && (!options.midi.tracks.empty() || !options.midi.channels.empty())) {
        say("is a MusicXML file: --parts chooses its parts, --tracks and --channels are for MIDI "
            "files");
        return false;
    }
    if (!notation && !options.parts.empty()) {
        say("is not a MusicXML file: --parts is for MusicXML files");
        return false;
    }
    if (!notation && bytes.size() > music::kMaxMidiFileBytes) {
        say("is larger than " + std::to_string(music::kMaxMidiFileBytes) + " bytes");
        return false;
    }
    Score score;
    const music::MidiImport imported =
        notation ? music::import_musicxml(bytes, {options.parts, options.midi.fit}, score)
                 : music::import_midi(bytes, options.midi, score);
    if (!imported.error.empty()) {
        say(imported.error);
        return false;
    }
    for (const std::string& line : imported.choice) say(line);
    for (const std::string& notice : imported.notices) say(notice);
    if (!imported.ok) {
        // The hint only where --fit would mend every problem listed.
        const bool hint = !options.midi.fit && imported.fit_mends_all;
        say("does not fit in a score file" + std::string(hint ? " (--fit makes it fit)" : "") +
            ":");
        for (const std::string& problem : imported.problems) std::cerr << "  " << problem << "\n";
        return false;
    }
    // Every change with -v; a line a kind of change always.
    if (options.verbose) {
        for (const std::string& change : imported.changes) say(change);
    }
    for (const std::string& line : imported.summary) say(line);
    const std::string text = FormatScoreFile(score);
    if (!outputs.write_bytes(output, text, error, notices)) {
        say(error);
        return false;
    }
    return true;
}

}  // namespace

ToolCommand add_import_command(Command& app) {
    auto options = std::make_shared<ImportOptions>();
    Command cmd = app.subcommand("import", music_tool_description("import"));
    cmd.option("IN", options->inputs, "MIDI (.mid) or MusicXML (.musicxml, .xml, .mxl) files")
        .required();
    cmd.option("-o", options->output, "output score file (one input) or directory (ending in /)");
    const CommandOption tracks = cmd.option("--tracks", options->midi.tracks,
                                            "the file tracks A,B (from 1) for tracks 0 and 1")
                                     .values(1, 2, ',')
                                     .in_range(1, 65535);
    cmd.option("--channels", options->midi.channels,
               "the MIDI channels A,B (1 to 16) for tracks 0 and 1")
        .values(1, 2, ',')
        .in_range(1, 16)
        .excludes(tracks);
    cmd.option("--parts", options->parts, "MusicXML: the parts A,B (from 1) for tracks 0 and 1")
        .values(1, 2, ',')
        .in_range(1, 65535);
    cmd.flag("--fit", options->midi.fit,
             "make it fit: fold pitches by octaves, cut after bar 130, drop notes beyond 32 a "
             "bar, split bars over 5 beats; list every change");
    cmd.flag("--force", options->force, "replace an existing output");
    cmd.flag("-v,--verbose", options->verbose, "list every change --fit makes");
    return {
        cmd, [options] {
            for (const auto* list :
                 {&options->midi.tracks, &options->midi.channels, &options->parts}) {
                if (list->size() == 2 && (*list)[0] == (*list)[1]) {
                    std::cerr
                        << "zrkfile: --tracks, --channels and --parts name two different sources\n";
                    return 64;
                }
            }
            host::ToolOutputs outputs({.force = options->force});
            return for_each_planned_output(
                options->inputs, options->output, ".ZRK",
                [&](const std::string& input, const std::string& output) {
                    return import_one(*options, outputs, input, output);
                });
        }};
}

}  // namespace zrk
