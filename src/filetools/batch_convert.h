// The batch converter: score files to .MDC files without the dialog, through
// the same reader and the same conversion as MAKE. Each output is written
// whole under a temporary name beside it and only then takes its own.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace zrk {

struct BatchConvertOptions {
    std::vector<std::string> inputs;
    // Empty: beside each input; a folder when it ends in "/" or is one; else
    // the file of the one input; "-" standard output, for one input. An
    // input "-" is standard input, whose .MDC goes to standard output unless
    // -o names a file.
    std::string output;
    int sp = 0;
    int tp = 0;
    bool force = false;  // replace an existing output
    bool progress = false;
    bool verbose = false;  // name each input and its output on `err` once it is converted
    bool quiet = false;    // say nothing but the failures
    // How many files are converted at the same time: 0 for one a processor
    // the process may run on (a taskset or a container's share narrows it).
    unsigned threads = 0;
};

// Converts every input; each failure is named on `err` and the others are
// still converted. Returns 0 when every file converted, 1 when any failed.
// A plan of outputs that cannot hold is refused before anything is read or
// written: 64 for several inputs and -o naming no folder, two inputs with
// one output, standard input named twice or put in a folder; 1 for an
// output that is an input, or a folder that does not exist.
//
// Files are converted side by side, but whatever they print comes out in
// the order of the inputs, as one after the other would print it. Inputs
// whose files could meet (an output or a backup of one named like the input,
// output or backup of another, even in another spelling) are converted one
// after the other, in the order given, so that each sees what the ones
// before it left.
int RunBatchConvert(const BatchConvertOptions& options, std::ostream& err);

}  // namespace zrk
