// zrkfile info: what is in scores and .MDC files, as text or as JSON.
#include <iostream>
#include <memory>

#include "app/music_tool.h"
#include "app/tool_commands.h"
#include "host/standard_streams.h"
#include "music/import_sources.h"
#include "music/midi_import.h"
#include "music/music_facts.h"
#include "music/music_input.h"
#include "music/musicxml_import.h"
#include "score/content_kind.h"

namespace zrk {

namespace {

// Reports on each input in turn, printing to standard output either text blocks or one JSON object
// a line. An input is read whole, its kind is judged from its bytes, and it then takes one of
// three paths: MIDI and MusicXML list their sources, anything else is converted to steps and
// described by its facts. An input that fails is named, sets the exit status and does not stop the
// ones after it. The command is registered with options that the parser fills in before the run
// begins.
struct InfoOptions : MusicToolOptions {
    bool json = false;
};

int run_info(const InfoOptions& options) {
    // Runs before any input is opened, because standard input can be consumed only once: naming it
    // twice ends the run with nothing printed.
    if (const int refused = check_inputs_read_once(options.inputs)) return refused;
    const ToolMessages messages(options.verbosity);
    int status = 0;
    // Stays true until an input has printed, so failed inputs leave no stray blank line: if the
    // first of three fails, the second starts the output and only the third is preceded by a blank
    // line.
    bool first = true;
    for (const std::string& input : options.inputs) {
        std::vector<std::uint8_t> bytes;
        std::string error;
        // The bytes are fetched once and handed to whichever branch applies, since standard input
        // could not be read a second time.
        if (!music::read_score_sized_input(input, bytes, error)) {
            messages.failed(input, error);
            status = kToolFailed;
            continue;
        }
        messages.read(input);
        // The facts show the name themselves, the way each kind of output
        // shows a name.
        const std::string shown =
            host::is_standard_stream(input) ? std::string("standard input") : input;
        if (content_kind_of(bytes) == ContentKind::kMidi) {
            // A file the import reads: its sources and the ones it would take.
            const music::MidiFileSummary midi = music::summarise_midi_file(bytes);
            if (!midi.error.empty()) {
                messages.failed(input, midi.error);
                status = kToolFailed;
                continue;
            }
            if (options.json) {
                std::cout << music::sources_info_json(
                                 shown, "midi",
                                 {{"format", std::to_string(midi.format)},
                                  {"tracks", std::to_string(midi.tracks)},
                                  {"ticks_per_quarter", std::to_string(midi.ticks_per_quarter)}},
                                 midi.sources)
                          << "\n";
            } else {
                // Format 1 with 3 tracks and 480 ticks gives "MIDI file, format 1, 3 tracks, 480
                // ticks a quarter note".
                const std::string description =
                    "MIDI file, format " + std::to_string(midi.format) + ", " +
                    std::to_string(midi.tracks) + (midi.tracks == 1 ? " track, " : " tracks, ") +
                    std::to_string(midi.ticks_per_quarter) + " ticks a quarter note";
                std::cout << (first ? "" : "\n")
                          << music::sources_info_text(shown, description, midi.sources,
                                                      midi.by_track ? "--tracks" : "--channels");
            }
            first = false;
            continue;
        }
        if (content_kind_of(bytes) == ContentKind::kMusicXml) {
            // Its parts and the ones the import would take, as the import
            // reads them.
            Score scratch;
            // The import needs a score to fill, but only its sources and error are used here. It
            // runs with default options, so --sp, --tp and --transpose do not affect this listing.
            const music::MidiImport imported = music::import_musicxml(bytes, {}, scratch);
            if (!imported.error.empty()) {
                messages.failed(input, imported.error);
                status = kToolFailed;
                continue;
            }
            const std::size_t parts = imported.sources.size();
            if (options.json) {
                std::cout << music::sources_info_json(shown, "musicxml",
                                                      {{"parts_with_notes", std::to_string(parts)}},
                                                      imported.sources)
                          << "\n";
            } else {
                std::cout << (first ? "" : "\n")
                          << music::sources_info_text(shown,
                                                      "MusicXML file, " + std::to_string(parts) +
                                                          (parts == 1 ? " part" : " parts") +
                                                          " with notes",
                                                      imported.sources, "--parts");
            }
            first = false;
            continue;
        }
        music::MusicInput music;
        // The only branch where --sp and --tp count.
        if (!music::music_input_of_bytes(bytes, options.sp, options.tp, music, error)) {
            messages.failed(input, error);
            status = kToolFailed;
            continue;
        }
        // The score pointer is null when the input yielded steps alone; it points into `music`, so
        // it must not outlive this pass of the loop.
        const music::MusicFacts facts =
            music::facts_of(music.steps, music.score ? &*music.score : nullptr, options.transpose);
        if (options.json) {
            std::cout << music::facts_json(shown, facts) << "\n";
        } else {
            // A blank line between files.
            std::cout << (first ? "" : "\n") << music::facts_text(shown, facts);
        }
        first = false;
        // A reader that has gone wants no more.
        if (!std::cout.good()) break;
    }
    // Flushing here brings out write errors still hidden by buffering, so a run whose inputs all
    // succeeded can still return failure.
    const int written = standard_output_status();
    return written != 0 ? written : status;
}

}  // namespace

ToolCommand add_info_command(Command& app) {
    // Shared ownership, because the parser's references and the returned action both use the
    // options after this function has returned.
    auto options = std::make_shared<InfoOptions>();
    Command cmd = app.subcommand("info", music_tool_description("info"));
    add_music_tool_options(cmd, *options);
    cmd.flag("--json", options->json, "one JSON object a file, one a line");
    return {cmd, [options] { return run_info(*options); }};
}

}  // namespace zrk
