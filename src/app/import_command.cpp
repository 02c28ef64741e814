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
#include "host/standard_streams.h"
#include "host/tool_output.h"
#include "music/midi_file_reader.h"
#include "music/midi_import.h"
#include "music/music_input.h"
#include "music/musicxml_import.h"
#include "music/score_of_steps.h"
#include "score/content_kind.h"
#include "score/score_file.h"

namespace zrk {
namespace {

// The values the parser fills for one run. `midi` also carries the --fit choice, which import_one
// hands on for MusicXML files too; `parts` is for MusicXML alone.
struct ImportOptions {
    std::vector<std::string> inputs;
    std::string output;
    music::MidiImportOptions midi;
    std::vector<int> parts;
    int sp = 0;  // of an .MDC input: the chord side and pair order it was made with
    int tp = 0;
    bool force = false;
    ToolVerbosity verbosity;
};

// The names of the score files an import makes beside its inputs or in a
// folder: each one the DOS drive shows as it is (see new_short_name), among
// the names the folder holds (unless --force, which replaces a file of the
// same name) and those this run gives.
class DosOutputNames {
public:
    // Plans all outputs once before any is written, only to reserve the names that are already
    // short. Without this pass, a long name early in the list could be given a made name that a
    // later input has as its own. If planning fails nothing is reserved and the error is not
    // reported from here.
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
            // A long name yields an empty DOS name and is left for name_for, which makes one when
            // its turn comes.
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
        // The folder part may or may not end in a slash: "out" and "out/" both give "out/" and the
        // name, and "/" does not get a second slash.
        return parts.folder + (parts.folder.back() == '/' ? "" : "/") + name;
    }

private:
    // The names taken in a folder, read from the disk the first time the folder is asked for and
    // kept for the run. The reference stays good while other folders are added, because std::map
    // does not move its elements.
    std::set<std::string>& taken_in(const std::string& folder) {
        const auto found = taken_.find(folder);
        if (found != taken_.end()) return found->second;
        std::set<std::string>& taken = taken_[folder];
        // With force the set starts without the folder's names, so a made name may equal that of a
        // file already there.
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

// Takes one input to one score file. After reading, finding the kind and checking the output, it
// splits: an .MDC file is rebuilt by score_of_mdc, while MIDI and MusicXML go through their
// importers and share the reporting after that. Both ways end in write_score. A false return means
// the reason has been printed.
bool import_one(const ImportOptions& options, host::ToolOutputs& outputs, const std::string& input,
                const std::string& output) {
    const ToolMessages messages(options.verbosity);
    const auto fail = [&](const std::string& why) {
        messages.failed(input, why);
        return false;
    };
    std::vector<std::uint8_t> bytes;
    std::string error;
    // The larger bound of the two kinds; each import checks its own.
    if (!music::read_input_file(input, std::max(music::kMaxMidiFileBytes, music::kMaxMusicXmlBytes),
                                bytes, error)) {
        return fail(error);
    }
    // The kind of file is found from what it holds, not from its name.
    const ContentKind kind = content_kind_of(bytes);
    if (kind == ContentKind::kOther) {
        return fail("is neither a MIDI file (no MThd header), a MusicXML file nor an .MDC file");
    }
    if (kind == ContentKind::kScore) {
        return fail("is a score file already, not a MIDI, MusicXML or .MDC file");
    }
    std::vector<std::string> notices;
    outputs.sweep_leftovers(output, notices);
    for (const std::string& notice : notices) messages.notice(notice);
    // Asked before any conversion, so an existing file that may not be replaced costs no work and
    // is left as it was.
    if (!host::output_may_be_written(output, options.force, error)) return fail(error);
    // Shared by both ways through the function. It captures `error` and `notices` by reference and
    // prints its own failure, so its result can be returned as it is.
    const auto write_score = [&](const Score& score) {
        const std::string text = FormatScoreFile(score);
        if (!outputs.write_bytes(output, text, error, notices)) {
            messages.write_failed(input, output, error);
            return false;
        }
        messages.done(input, output);
        return true;
    };
    if (kind == ContentKind::kMdc) {
        // Options that cannot apply to this kind of file are an error rather than ignored, so
        // nobody takes the result for a selection that was not made. The kind is known only here,
        // so with mixed inputs one file may fail on this while others pass.
        if (!options.midi.tracks.empty() || !options.midi.channels.empty() ||
            !options.parts.empty()) {
            return fail(
                "is an .MDC file: --tracks, --channels and --parts are for MIDI and MusicXML "
                "files; --sp and --tp say how it was made");
        }
        // The read above allowed the larger of the MIDI and MusicXML bounds, so an .MDC file is
        // held to its own bound here.
        if (bytes.size() > music::kMaxMusicInputBytes) {
            return fail(score_file_too_large());
        }
        Score score;
        music::ScoreRebuild rebuild;
        if (!music::score_of_mdc(bytes, options.sp, options.tp, score, rebuild, error))
            return fail(error);
        for (const std::string& notice : rebuild.notices) messages.note(input, notice);
        return write_score(score);
    }
    const bool notation = kind == ContentKind::kMusicXml;
    if (notation && (!options.midi.tracks.empty() || !options.midi.channels.empty())) {
        return fail(
            "is a MusicXML file: --parts chooses its parts, --tracks and --channels are for MIDI "
            "files");
    }
    if (!notation && !options.parts.empty()) {
        return fail("is not a MusicXML file: --parts is for MusicXML files");
    }
    // Needed because the common read may have let through more bytes than a MIDI file is allowed.
    if (!notation && bytes.size() > music::kMaxMidiFileBytes) {
        return fail("is larger than " + std::to_string(music::kMaxMidiFileBytes) + " bytes");
    }
    Score score;
    // Both importers fill the same result type, so the reporting below does not care which one
    // ran. --fit is stored with the MIDI options and is passed on by hand for MusicXML.
    const music::MidiImport imported =
        notation ? music::import_musicxml(bytes, {options.parts, options.midi.fit}, score)
                 : music::import_midi(bytes, options.midi, score);
    // There are three outcomes: `error` set means the import failed outright; no error but not
    // `ok` means the music breaks the limits of a score file, with each problem listed; `ok` means
    // the score can be written.
    if (!imported.error.empty()) return fail(imported.error);
    // Printed before `ok` is looked at, so the choice and the notices are seen even when the music
    // does not fit.
    for (const std::string& line : imported.choice) messages.note(input, line);
    for (const std::string& notice : imported.notices) messages.note(input, notice);
    if (!imported.ok) {
        // The hint only where --fit would mend every problem listed.
        const bool hint = !options.midi.fit && imported.fit_mends_all;
        // The result of fail is not returned at once because its message ends in a colon and the
        // problems have to follow it. They go straight to standard error, whatever the verbosity.
        fail("does not fit in a score file" + std::string(hint ? " (--fit makes it fit)" : "") +
             ":");
        for (const std::string& problem : imported.problems) std::cerr << "  " << problem << "\n";
        return false;
    }
    // Every change with -v; a line a kind of change unless -q.
    for (const std::string& change : imported.changes) messages.detail(input, change);
    for (const std::string& line : imported.summary) messages.note(input, line);
    return write_score(score);
}

}  // namespace

// Sets up the options and returns the closure that runs them; the shared pointer keeps the bound
// values alive from this call through parsing to that run.
ToolCommand add_import_command(Command& app) {
    auto options = std::make_shared<ImportOptions>();
    Command cmd = app.subcommand("import", music_tool_description("import"));
    cmd.option("IN", options->inputs,
               "MIDI (.mid), MusicXML (.musicxml, .xml, .mxl) or .MDC files; - reads one from "
               "standard input")
        .required();
    cmd.option("-o", options->output,
               "output score file (one input), directory (ending in /), or - for standard "
               "output (one input); default: beside each input, and standard output for -");
    // Kept under a name so that --channels can exclude it below. It is a copy of the small handle,
    // so it outlives the temporary the chained calls work on. The track count in a MIDI header is
    // a 16-bit number, hence 65535.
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
    cmd.option("--sp", options->sp,
               ".MDC: the chord preference SP it was made with (0 highest note first), as "
               "convert takes it");
    cmd.option("--tp", options->tp,
               ".MDC: the pair order TP it was made with (0 track 0 first), as convert takes it");
    cmd.flag("--force", options->force, "replace an existing output");
    add_verbosity_flags(cmd, options->verbosity);
    return {
        cmd, [options] {
            // The same source twice, such as "--tracks 2,2", is refused before any input is read.
            // A single value has nothing to clash with and passes.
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
            // Built once before the loop, because its constructor has to see all the inputs to
            // reserve their short names. It stays empty when -o names the output itself, and then
            // that name is used unchanged and `made` stays false.
            std::optional<DosOutputNames> dos_names;
            if (named_by_dos) dos_names.emplace(options->inputs, options->output, options->force);
            return for_each_planned_output(
                options->inputs, options->output, ".ZRK",
                [&](const std::string& input, const std::string& output) {
                    bool made = false;
                    const std::string named =
                        dos_names ? dos_names->name_for(output, made) : output;
                    // The note about a made name comes only after a successful write, so a failed
                    // import does not announce a file that is not there.
                    if (!import_one(*options, outputs, input, named)) return false;
                    if (made) {
                        ToolMessages(options->verbosity)
                            .note(input, "written as " + host::shown_output_name(named) +
                                             ", a name made for the DOS drive");
                    }
                    return true;
                });
        }};
}

}  // namespace zrk
