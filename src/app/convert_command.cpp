// zrkfile convert: score files to .MDC files without the dialog.
#include <unistd.h>

#include <iostream>
#include <memory>

#include "app/tool_commands.h"
#include "app/tool_messages.h"
#include "filetools/batch_convert.h"

namespace zrk {

ToolCommand add_convert_command(Command& app) {
    // Shared with the returned closure: the parser writes into these options after this function
    // has returned, and the closure reads them later still.
    auto options = std::make_shared<BatchConvertOptions>();
    Command cmd = app.subcommand("convert", "convert score files to .MDC without the dialog");
    cmd.option("IN.ZRK", options->inputs, "score files; - reads one from standard input")
        .required();
    cmd.option("-o", options->output,
               "output file (one input), folder (ends in / or is one; it must exist), "
               "or - for standard output (one input); default: beside each input, and "
               "standard output for -");
    cmd.option("--sp", options->sp, "chord preference SP (0 highest note first)");
    cmd.option("--tp", options->tp, "pair order TP (0 track 0 first)");
    cmd.flag("--force", options->force, "replace an existing output");
    add_verbosity_flags(cmd, options->quiet, options->verbose);
    cmd.footer(
        "An output is never one of the inputs, and no two inputs write the same output: such a "
        "command is refused before anything is written.\n"
        "Exit status: 0 every file converted; 1 any failed (each named on standard error); "
        "64 a bad command line.");
    return {cmd, [options] {
                // Worked out when the command runs, since the number of inputs and the flags are
                // known only after parsing. Progress needs at least two inputs, neither verbosity
                // flag, and standard error on a terminal, so a log that standard error is
                // redirected to gets none of it.
                options->progress = options->inputs.size() > 1 && !options->verbose &&
                                    !options->quiet && ::isatty(STDERR_FILENO);
                return RunBatchConvert(*options, std::cerr);
            }};
}

}  // namespace zrk
