// What the file subcommands say on standard error, and how much: -q keeps
// them to failures, -v adds each input and its output as it is done. Every
// line names the program first and then the file it is about, with the
// standard streams named as what they are.
#pragma once

#include <iostream>
#include <string>

#include "app/command_line.h"
#include "host/standard_streams.h"

namespace zrk {

struct ToolVerbosity {
    bool quiet = false;    // -q: failures only
    bool verbose = false;  // -v: each input and output as well
};

inline void add_verbosity_flags(Command& cmd, bool& quiet, bool& verbose) {
    const CommandOption quiet_flag =
        cmd.flag("-q,--quiet", quiet, "say nothing on standard error but failures");
    cmd.flag("-v,--verbose", verbose,
             "name each input and its output on standard error as it is done")
        .excludes(quiet_flag);
}
inline void add_verbosity_flags(Command& cmd, ToolVerbosity& verbosity) {
    add_verbosity_flags(cmd, verbosity.quiet, verbosity.verbose);
}

class ToolMessages {
public:
    explicit ToolMessages(const ToolVerbosity& verbosity, std::ostream& err = std::cerr)
        : verbosity_(verbosity), err_(err) {}

    bool quiet() const { return verbosity_.quiet; }
    bool verbose() const { return verbosity_.verbose; }

    // A file could not be done: always said.
    void failed(const std::string& name, const std::string& why) const { say(name, why); }
    // A file was done with something to know about it (a change, a warning, a
    // summary): said unless -q.
    void note(const std::string& name, const std::string& what) const {
        if (!verbosity_.quiet) say(name, what);
    }
    // One of many details that -v asks for.
    void detail(const std::string& name, const std::string& what) const {
        if (verbosity_.verbose) say(name, what);
    }
    // -v: the input read and the output written from it.
    void done(const std::string& input, const std::string& output) const {
        if (verbosity_.verbose) {
            err_ << "zrkfile: " << host::shown_input_name(input) << " -> "
                 << host::shown_output_name(output) << "\n";
        }
    }
    // -v: an input read by a tool that writes no file.
    void read(const std::string& input) const {
        if (verbosity_.verbose) err_ << "zrkfile: " << host::shown_input_name(input) << "\n";
    }
    // A line that names what it is about itself (a leftover removed):
    // said unless -q.
    void notice(const std::string& text) const {
        if (!verbosity_.quiet) err_ << "zrkfile: " << text << "\n";
    }
    // An output could not be written, `why` naming it: said about the input,
    // except when the output was standard output and its reader has gone,
    // which ends a pipeline's writer without a word.
    void write_failed(const std::string& input, const std::string& output,
                      const std::string& why) const {
        if (host::is_standard_stream(output) && host::standard_output_closed()) return;
        say(input, why);
    }

private:
    void say(const std::string& name, const std::string& what) const {
        err_ << "zrkfile: " << host::shown_input_name(name) << ": " << what << "\n";
    }

    ToolVerbosity verbosity_;
    std::ostream& err_;
};

}  // namespace zrk
