// zrkfile export: score files to Standard MIDI Files.
#include <sys/stat.h>

#include <iostream>
#include <memory>

#include "app/music_tool.h"
#include "app/tool_commands.h"
#include "host/host_files.h"
#include "music/midi_export.h"
#include "music/midi_library.h"
#include "music/music_input.h"
#include "scorefile/score_file.h"

namespace zrk {
namespace {

// A score file of 130 full bars is about 100 KB.
constexpr std::size_t kMaxScoreFileBytes = 4 * 1024 * 1024;

struct ExportOptions {
    std::vector<std::string> inputs;
    std::string output;
    int transpose = 0;
    bool force = false;
};

bool path_exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

bool export_one(const ExportOptions& options, const std::string& input, const std::string& output) {
    const auto fail = [&](const std::string& name, const std::string& why) {
        std::cerr << "zrkfile: " << name << ": " << why << "\n";
        return false;
    };
    std::vector<std::uint8_t> bytes;
    std::string error;
    if (!music::read_input_file(input, kMaxScoreFileBytes, bytes, error)) return fail(input, error);
    Score score;
    const ScoreReadResult read = ReadScoreFile(bytes, score);
    if (read.status != ScoreReadStatus::kOk) {
        return fail(input, read.status == ScoreReadStatus::kFormatError
                               ? "is not a score file (no marker line)"
                               : "is not a complete score file (" + read.detail + ")");
    }
    if (path_exists(output) && !options.force)
        return fail(input, output + " exists; --force replaces it");
    const music::MidiExport midi = music::export_midi(score, options.transpose);
    if (!midi.error.empty()) return fail(input, midi.error);
    for (const std::string& warning : midi.warnings)
        std::cerr << "zrkfile: " << input << ": " << warning << "\n";
    if (!host::write_file_atomic(output, midi.bytes, error))
        return fail(output, "cannot be written: " + error);
    return true;
}

}  // namespace

ToolCommand add_export_command(Command& app) {
    auto options = std::make_shared<ExportOptions>();
    Command cmd = app.subcommand("export", music_tool_description("export"));
    cmd.option("IN.ZRK", options->inputs, "score files").required();
    cmd.option("-o", options->output, "output file (one input) or directory (ending in /)");
    cmd.option("--transpose", options->transpose, "shift every note by N semitones")
        .in_range(-127, 127);
    cmd.flag("--force", options->force, "replace an existing output");
    return {cmd, [options] {
                return for_each_planned_output(
                    options->inputs, options->output, ".mid",
                    [&](const std::string& input, const std::string& output) {
                        return export_one(*options, input, output);
                    });
            }};
}

}  // namespace zrk
