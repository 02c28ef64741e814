// zrkfile export: score files to Standard MIDI Files or to MusicXML.
#include <ctime>
#include <iostream>
#include <memory>
#include <optional>

#include "app/music_tool.h"
#include "app/tool_commands.h"
#include "host/host_files.h"
#include "host/shown_name.h"
#include "host/standard_streams.h"
#include "host/tool_output.h"
#include "music/midi_export.h"
#include "music/midi_library.h"
#include "music/music_input.h"
#include "music/musicxml_container.h"
#include "music/musicxml_export.h"
#include "music/score_of_steps.h"
#include "score/content_kind.h"
#include "score/score_file.h"

namespace zrk {
namespace {

// The values the parser fills for one run. `program` stays text because it may be "none"; the
// closure in add_export_command checks it before export_one turns it into a number.
struct ExportOptions {
    std::vector<std::string> inputs;
    std::string output;
    std::string format;  // "midi", "musicxml" or "mxl"; empty: from -o
    int transpose = 0;
    bool exact = false;
    std::string program = std::to_string(music::kSquareLeadProgram);
    int sp = 0;  // of an .MDC input: the chord side and pair order it was made with
    int tp = 0;
    bool force = false;
    ToolVerbosity verbosity;
};

// Compares with lower-case extensions that have no dot. An empty result means an unknown
// extension, which choose_format reports as an error.
std::string format_of_extension(const std::string& ext) {
    if (ext == "mid" || ext == "midi") return "midi";
    if (ext == "musicxml" || ext == "xml") return "musicxml";
    if (ext == "mxl") return "mxl";
    return "";
}

// Whatever is not "midi" or "mxl" gets .musicxml, so a further format would need its own case here
// as well as in format_of_extension.
std::string extension_of_format(const std::string& format) {
    return format == "midi" ? ".mid" : format == "mxl" ? ".mxl" : ".musicxml";
}

// The kind of output: given by --format, else by the extension of the file
// -o names; a folder, standard output or no -o at all makes MIDI.
bool choose_format(const ExportOptions& options, std::string& format, std::string& error) {
    // Only a real file name has an extension to judge by; for standard output or a folder
    // from_name stays empty without that being an error.
    const bool to_file = !options.output.empty() && !host::is_standard_stream(options.output) &&
                         !host::names_folder(options.output);
    const std::string from_name =
        to_file ? format_of_extension(lower_extension(options.output)) : "";
    // This holds even when --format is given: "-o tune.txt --format midi" is refused, because the
    // extension is looked at first.
    if (to_file && from_name.empty()) {
        error = "-o " + host::shown_name(options.output) +
                ": the output must end in .mid, .musicxml, .xml or .mxl";
        return false;
    }
    // Both were given, so they must name the same format. "--format mxl -o tune.xml" compares
    // "mxl" with "musicxml" and is refused, while "--format musicxml -o tune.xml" passes.
    if (!options.format.empty() && to_file && options.format != from_name) {
        error = "--format " + host::shown_name(options.format) + " and -o " +
                host::shown_name(options.output) + " disagree";
        return false;
    }
    format = !options.format.empty() ? options.format : to_file ? from_name : "midi";
    if (options.exact && format == "midi") {
        error = "--exact is for MusicXML output (.musicxml, .xml or .mxl)";
        return false;
    }
    return true;
}

// The local date as YYYY-MM-DD, ten characters and the terminator in a buffer of sixteen. If the
// time cannot be broken down or formatted the result is empty, and the export goes on with an
// empty date.
std::string today() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    char text[16] = "";
    if (::localtime_r(&now, &local) == nullptr ||
        std::strftime(text, sizeof text, "%Y-%m-%d", &local) == 0)
        return "";
    return text;
}

// Takes one input through reading, rebuilding or parsing the score, conversion and writing. Each
// false return comes after a message about that input, so the caller has nothing more to print.
// The output is written last, so a conversion that fails writes no output file.
bool export_one(const ExportOptions& options, host::ToolOutputs& outputs, const std::string& format,
                const std::string& input, const std::string& output) {
    const ToolMessages messages(options.verbosity);
    const auto fail = [&](const std::string& why) {
        messages.failed(input, why);
        return false;
    };
    std::vector<std::uint8_t> bytes;
    std::string error;
    if (!music::read_score_sized_input(input, bytes, error)) return fail(error);
    // The bytes decide the kind, not the file's name, so standard input works the same way as a
    // named file.
    const ContentKind kind = content_kind_of(bytes);
    // Kept apart from the test below, which names the kind that was found; here there is no known
    // kind to name.
    if (kind == ContentKind::kOther) {
        return fail("is neither a score file (no marker line) nor an .MDC file (no .MDC header)");
    }
    if (kind != ContentKind::kScore && kind != ContentKind::kMdc) {
        return fail(std::string("is ") + content_kind_name(kind) + ", not a score or an .MDC file");
    }
    Score score;
    if (kind == ContentKind::kMdc) {
        // The score the player's text comes from, as import rebuilds it.
        music::ScoreRebuild rebuild;
        if (!music::score_of_mdc(bytes, options.sp, options.tp, score, rebuild, error))
            return fail(error);
        for (const std::string& notice : rebuild.notices) messages.note(input, notice);
    } else {
        // Only a fully read score goes on; with any other status the score may be partly filled
        // and is not used.
        const ScoreReadResult read = ReadScoreFile(bytes, score);
        if (read.status != ScoreReadStatus::kOk) {
            return fail("is not a complete score file (" + read.detail + ")");
        }
    }
    std::vector<std::string> notices;
    outputs.sweep_leftovers(output, notices);
    for (const std::string& notice : notices) messages.notice(notice);
    // Asked before the conversion, so an output that may not be replaced is refused without that
    // work.
    if (!host::output_may_be_written(output, options.force, error)) return fail(error);
    // What standard input holds has no name to take a title from.
    const std::string title = host::is_standard_stream(input) ? "" : title_of(input);
    std::vector<std::uint8_t> file;
    std::vector<std::string> warnings;
    if (format == "midi") {
        music::MidiExportOptions midi_options;
        midi_options.transpose_semitones = options.transpose;
        midi_options.title = title;
        // std::stoi cannot throw here, because the closure has already let through only "none" or
        // one to three digits from 1 to 128. No value at all stands for "none".
        midi_options.program = options.program == "none"
                                   ? std::nullopt
                                   : std::optional<int>(std::stoi(options.program));
        music::MidiExport midi = music::export_midi(score, midi_options);
        if (!midi.error.empty()) return fail(midi.error);
        file = std::move(midi.bytes);
        warnings = std::move(midi.warnings);
    } else {
        music::MusicXmlExport xml =
            music::export_musicxml(score, {.title = title,
                                           .date = today(),
                                           .exact = options.exact,
                                           .transpose_semitones = options.transpose});
        if (!xml.error.empty()) return fail(xml.error);
        warnings = std::move(xml.warnings);
        // An .mxl file is the same MusicXML text packed in a container; the other format writes
        // the text's bytes as they are.
        if (format == "mxl") {
            if (!music::pack_mxl(xml.xml, file, error)) return fail(error);
        } else {
            file.assign(xml.xml.begin(), xml.xml.end());
        }
    }
    for (const std::string& warning : warnings) messages.note(input, warning);
    // A view into `file`, not a copy, so `file` must not change or go away before write_bytes
    // returns.
    const std::string_view held(reinterpret_cast<const char*>(file.data()), file.size());
    if (!outputs.write_bytes(output, held, error, notices)) {
        messages.write_failed(input, output, error);
        return false;
    }
    messages.done(input, output);
    return true;
}

}  // namespace

ToolCommand add_export_command(Command& app) {
    auto options = std::make_shared<ExportOptions>();
    Command cmd = app.subcommand("export", music_tool_description("export"));
    cmd.option("IN", options->inputs, "score or .MDC files; - reads one from standard input")
        .required();
    cmd.option("-o", options->output,
               "output .mid, .musicxml, .xml or .mxl file (one input), directory (ending in /), "
               "or - for standard output (one input); default: beside each input, and standard "
               "output for -");
    cmd.option("--format", options->format,
               "midi, musicxml or mxl, for outputs beside the inputs, in a folder or on standard "
               "output")
        .one_of({"midi", "musicxml", "mxl"});
    // MIDI note numbers run from 0 to 127, so a shift of more than 127 either way could not leave
    // any note in range.
    cmd.option("--transpose", options->transpose, "shift every note by N semitones")
        .in_range(-127, 127);
    cmd.flag("--exact", options->exact,
             "MusicXML: every length as the score holds it (else a one-step gap before the "
             "next note of a voice is closed)");
    cmd.option("--program", options->program,
               "MIDI: the General MIDI program of both voices, 1 to 128 (default 81, Lead 1 "
               "(square)), or none");
    cmd.option("--sp", options->sp,
               ".MDC: the chord preference SP it was made with (0 highest note first), as "
               "convert takes it");
    cmd.option("--tp", options->tp,
               ".MDC: the pair order TP it was made with (0 track 0 first), as convert takes it");
    cmd.flag("--force", options->force, "replace an existing output");
    add_verbosity_flags(cmd, options->verbosity);
    return {cmd, [options] {
                std::string format;
                std::string error;
                // These checks compare several options with each other, so they wait until parsing
                // is over. They come before the loop over the inputs, so a bad combination stops
                // the run before any score is read.
                if (!choose_format(*options, format, error)) {
                    std::cerr << "zrkfile: " << error << "\n";
                    return kToolBadCommandLine;
                }
                if (options->program != "none") {
                    const std::string& p = options->program;
                    // At most three digits are let through before std::stoi is called, so it can
                    // neither throw nor overflow. "081" is taken as 81, "0" and "129" fail the
                    // range test, and "+5" and an empty value fail the digit test.
                    const bool digits = !p.empty() && p.size() <= 3 &&
                                        p.find_first_not_of("0123456789") == std::string::npos;
                    if (!digits || std::stoi(p) < 1 || std::stoi(p) > 128) {
                        std::cerr << "zrkfile: --program takes 1 to 128 or none, not " << p << "\n";
                        return kToolBadCommandLine;
                    }
                }
                // One object serves every input of the run. The function below holds it and
                // `format` by reference, which is sound only while this closure is still running.
                host::ToolOutputs outputs({.force = options->force});
                return for_each_planned_output(
                    options->inputs, options->output, extension_of_format(format),
                    [&](const std::string& input, const std::string& output) {
                        return export_one(*options, outputs, format, input, output);
                    });
            }};
}

}  // namespace zrk
