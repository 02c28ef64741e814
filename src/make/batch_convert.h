// The batch converter: score files to .MDC files without the dialog, through
// the same reader and the same conversion as MAKE, with the same safe
// replacement of an existing output.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace zrk {

struct BatchConvertOptions {
    std::vector<std::string> inputs;
    std::string output;   // empty: beside each input; else a file (one input) or a directory
    int sp = 0;
    int tp = 0;
    bool force = false;   // replace an existing output
    bool progress = false;
    // How many files are converted at the same time: 0 for one a processor
    // of the host.
    unsigned threads = 0;
};

// Converts every input; each failure is named on `err` and the others are
// still converted. Returns 0 when every file converted, 1 when any failed,
// 64 when the options cannot work (several inputs and -o naming a file).
//
// Files are converted side by side, but whatever they print comes out in
// the order of the inputs, as one after the other would print it. Inputs
// whose files could meet (an output or a backup of one named like the input,
// output or backup of another, even in another spelling) are converted one
// after the other, in the order given, so that each sees what the ones
// before it left.
int RunBatchConvert(const BatchConvertOptions& options, std::ostream& err);

// The output path of an input: its extension replaced by ".MDC".
std::string mdc_path_for(const std::string& input);
// The backup path of a file being replaced: its name up to the first "."
// and "$$$", as the commands name their backups.
std::string backup_path_for(const std::string& path);

}  // namespace zrk
