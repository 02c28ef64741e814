// "-" names standard input as an input and standard output as an output in
// every file tool. These are the routines that read and write them, that plan
// which input goes to standard output, and that tell a reader who went away
// (a closed pipe) from a failed write.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/host_files.h"

namespace zrk::host {

inline constexpr char kStandardStream[] = "-";

constexpr bool is_standard_stream(std::string_view name) {
    return name == kStandardStream;
}

// A name as messages give it: the standard streams by what they are, any
// other name as host::shown_name shows it.
std::string shown_input_name(const std::string& name);
std::string shown_output_name(const std::string& name);

// Reads standard input on to its end, keeping at most `max_bytes`, so that a
// pipe that never ends does not take the host's memory.
ReadStatus read_standard_input(std::uint64_t max_bytes, std::vector<std::uint8_t>& out,
                               std::string& error);

// Where each input's output goes, as plan_outputs says, with the standard
// streams: standard input can be named once only, and its output goes to
// standard output unless -o names a file (a folder gives it no name to take);
// "-o -" sends the output of the one input to standard output. Refuses with 64
// standard input named twice, "-o -" for several inputs, and standard input
// into a folder; otherwise the status and the message of plan_outputs.
int plan_outputs_with_streams(const std::vector<std::string>& inputs,
                              const std::string& output_option, const std::string& extension,
                              std::vector<std::string>& outputs, std::string& error,
                              std::vector<char>* input_links = nullptr);

// Refuses (64, with a message) standard input named more than once among
// inputs that write no files.
int check_standard_input_once(const std::vector<std::string>& inputs, std::string& error);

// Whether standard output leads to a pipe or socket whose reader has gone:
// a write to it fails, and the program ends without a word, as programs of a
// pipeline do when the one after them has read what it wanted.
bool standard_output_closed();

// A failed write to standard output ends the write with EPIPE instead of
// killing the program, so that its temporary files still go. Set by the
// file tools before they run; a program started in place of this one
// (exec) inherits the setting, so the dialogs, which start the editor, never
// set it.
void fail_writes_to_closed_pipes();

}  // namespace zrk::host
