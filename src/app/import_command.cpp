// zrkfile import: Standard MIDI Files and MusicXML files to score files.
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "app/music_tool.h"
#include "app/tool_commands.h"
#include "dos/dos_names.h"
#include "dos/drive_names.h"
#include "host/host_files.h"
#include "host/output_paths.h"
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

// The names of the score files an import makes beside its inputs or in a
// folder: each one the DOS drive shows as it is (see new_short_name), among
// the names the folder holds (unless --force, which replaces a file of the
// same name) and those this run gives.
class DosOutputNames {
public:
    DosOutputNames(const std::vector<std::string>& inputs, const std::string& output_option,
                   bool force)
        : force_(force) {
        std::vector<std::string> outputs;
        std::string error;
        if (host::plan_outputs(inputs, output_option, ".ZRK", outputs, error) != 0) return;
        // The 8.3 names keep their own names, so they are taken first.
        for (const std::string& output : outputs) {
            const host::PathParts parts = host::split_path(output);
            const std::string dos = dos_name_of_host_entry(parts.name);
            if (!dos.empty()) taken_in(parts.folder).insert(dos);
        }
    }

    // The output to write instead of `output`, and whether its name was made.
    std::string name_for(const std::string& output, bool& made) {
        const host::PathParts parts = host::split_path(output);
        made = false;
        if (!dos_name_of_host_entry(parts.name).empty()) return output;
        std::string name = new_short_name(parts.name, taken_in(parts.folder));
        if (name.empty()) return output;  // every short name is taken: the long one stays
        taken_in(parts.folder).insert(name);
        made = true;
        if (parts.folder.empty()) return name;
        return parts.folder + (parts.folder.back() == '/' ? "" : "/") + name;
    }

private:
    std::set<std::string>& taken_in(const std::string& folder) {
        const auto found = taken_.find(folder);
        if (found != taken_.end()) return found->second;
        std::set<std::string>& taken = taken_[folder];
        if (!force_) {
            for (const NamedHostEntry& entry : drive_names_.names_of(folder.empty() ? "." : folder))
                taken.insert(entry.dos_name);
        }
        return taken;
    }

    bool force_;
    DriveNameCache drive_names_;
    std::map<std::string, std::set<std::string>> taken_;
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
            // Outputs beside the inputs or in a folder get names the DOS
            // drive shows; one -o names is written as it is named.
            const bool named_by_dos =
                options->output.empty() || host::names_folder(options->output);
            std::optional<DosOutputNames> dos_names;
            if (named_by_dos) dos_names.emplace(options->inputs, options->output, options->force);
            return for_each_planned_output(
                options->inputs, options->output, ".ZRK",
                [&](const std::string& input, const std::string& output) {
                    bool made = false;
                    const std::string named =
                        dos_names ? dos_names->name_for(output, made) : output;
                    if (!import_one(*options, outputs, input, named)) return false;
                    if (made) {
                        std::cerr << "zrkfile: " << host::shown_name(input) << ": written as "
                                  << host::shown_name(named) << ", a name made for the DOS drive\n";
                    }
                    return true;
                });
        }};
}

}  // namespace zrk
