// zrkfile info: what is in scores and .MDC files, as text or as JSON.
#include <iostream>
#include <memory>

#include "app/music_tool.h"
#include "app/tool_commands.h"
#include "music/music_facts.h"

namespace zrk {

namespace {

struct InfoOptions : MusicToolOptions {
    bool json = false;
};

// A file that cannot be read sets the status to 1 and is skipped; later files are still shown, and
// their success does not clear the status.
int run_info(const InfoOptions& options) {
    int status = 0;
    bool first = true;
    for (const std::string& input : options.inputs) {
        music::MusicInput music;
        if (!read_music_tool_input(options, input, music)) {
            status = kToolFailed;
            continue;
        }
        const music::MusicFacts facts =
            music::facts_of(music.steps, music.score ? &*music.score : nullptr, options.transpose);
        if (options.json) {
            std::cout << music::facts_json(input, facts) << "\n";
        } else {
            // A blank line between files.
            std::cout << (first ? "" : "\n") << music::facts_text(input, facts);
        }
        // Cleared only after a file has been shown, so an unreadable first input does not leave a
        // blank line at the top of the text output.
        first = false;
    }
    std::cout << std::flush;
    return status;
}

}  // namespace

ToolCommand add_info_command(Command& app) {
    auto options = std::make_shared<InfoOptions>();
    Command cmd = app.subcommand("info", music_tool_description("info"));
    add_music_tool_options(cmd, *options);
    cmd.flag("--json", options->json, "one JSON object a file, one a line");
    return {cmd, [options] { return run_info(*options); }};
}

}  // namespace zrk
