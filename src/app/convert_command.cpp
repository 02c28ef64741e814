// zrkfile convert: score files to .MDC files without the dialog.
#include <unistd.h>

#include <iostream>
#include <memory>

#include "app/tool_commands.h"
#include "make/batch_convert.h"

namespace zrk {

ToolCommand add_convert_command(CLI::App& app) {
    auto options = std::make_shared<BatchConvertOptions>();
    auto* cmd = app.add_subcommand("convert", "convert score files to .MDC without the dialog");
    cmd->add_option("IN.ZRK", options->inputs, "score files")->required();
    cmd->add_option("-o", options->output, "output file (one input) or directory");
    cmd->add_option("--sp", options->sp, "chord preference SP (0 highest note first)");
    cmd->add_option("--tp", options->tp, "pair order TP (0 track 0 first)");
    cmd->add_flag("--force", options->force, "replace an existing output");
    return {cmd, [options] {
                options->progress = options->inputs.size() > 1 && ::isatty(STDERR_FILENO);
                return RunBatchConvert(*options, std::cerr);
            }};
}

}  // namespace zrk
