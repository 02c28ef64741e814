/*
 * Turns "-" into the process's standard streams, for messages, for reading and for planning
 * outputs. The planner first refuses a repeated "-", then settles "-o -", and only then hands the
 * real files to plan_outputs and puts standard input's entry back among the results. The last two
 * functions deal with a reader that goes away, one by asking, the other by changing how the
 * process takes SIGPIPE.
 */
#include "host/standard_streams.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>

#include "host/output_paths.h"
#include "host/shown_name.h"

namespace zrk::host {

namespace {

// Must stay non-zero: the planner takes 0 from the check as leave to go on.
constexpr int kBadCommandLine = 64;

}  // namespace

std::string shown_input_name(const std::string& name) {
    return is_standard_stream(name) ? std::string("standard input") : shown_name(name);
}

std::string shown_output_name(const std::string& name) {
    return is_standard_stream(name) ? std::string("standard output") : shown_name(name);
}

ReadStatus read_standard_input(std::uint64_t max_bytes, std::vector<std::uint8_t>& out,
                               std::string& error) {
    return read_open_stream(STDIN_FILENO, max_bytes, out, error);
}

int check_standard_input_once(const std::vector<std::string>& inputs, std::string& error) {
    if (std::count(inputs.begin(), inputs.end(), kStandardStream) > 1) {
        error = "standard input (-) can be read once only";
        return kBadCommandLine;
    }
    return 0;
}

int plan_outputs_with_streams(const std::vector<std::string>& inputs,
                              const std::string& output_option, const std::string& extension,
                              std::vector<std::string>& outputs, std::string& error,
                              std::vector<char>* input_links) {
    // Emptied before any check, so a refusal here leaves no entries of an earlier plan.
    outputs.clear();
    if (input_links != nullptr) input_links->clear();
    if (const int status = check_standard_input_once(inputs, error)) return status;
    if (is_standard_stream(output_option)) {
        if (inputs.size() != 1) {
            error = "-o - writes standard output for one input only";
            return kBadCommandLine;
        }
        outputs.emplace_back(kStandardStream);
        if (input_links != nullptr) input_links->assign(1, 0);
        return 0;
    }
    const auto stdin_at = std::find(inputs.begin(), inputs.end(), kStandardStream);
    if (stdin_at == inputs.end()) {
        return plan_outputs(inputs, output_option, extension, outputs, error, input_links);
    }
    if (names_folder(output_option)) {
        error = "standard input has no name to take into the folder " + output_option +
                "; name a file with -o";
        return kBadCommandLine;
    }
    // Only a single file name can get this far, and several outputs cannot share it.
    if (inputs.size() > 1 && !output_option.empty()) {
        error = "-o must name a folder (ending in /) when several files are given";
        return kBadCommandLine;
    }
    // The files are planned without standard input, whose output is no file
    // beside it: a name "-" would otherwise meet an input "-.ZRK" of the
    // same plan.
    std::vector<std::string> files(inputs.begin(), stdin_at);
    // Empty when standard input is the only input.
    files.insert(files.end(), stdin_at + 1, inputs.end());
    std::vector<char> file_links;
    if (const int status =
            plan_outputs(files, output_option, extension, outputs, error, &file_links)) {
        return status;
    }
    // The position among all inputs: for a, -, b the files are a, b and "at" is 1, so the
    // insertions below put outputs and link marks back in input order.
    const auto at = stdin_at - inputs.begin();
    // A non-empty option here means standard input is the sole input, so the named file is its
    // output.
    outputs.insert(outputs.begin() + at, output_option.empty() ? kStandardStream : output_option);
    if (input_links != nullptr) {
        *input_links = std::move(file_links);
        input_links->insert(input_links->begin() + at, 0);
    }
    return 0;
}

bool standard_output_closed() {
    // The write end of a pipe whose readers are all gone polls as an error,
    // a socket whose peer has shut down as hung up.
    pollfd out{STDOUT_FILENO, POLLOUT, 0};
    // The zero timeout makes this a look, not a wait. POLLERR and POLLHUP are reported without
    // being asked for, and a failed poll counts as not closed.
    return ::poll(&out, 1, 0) == 1 && (out.revents & (POLLERR | POLLHUP)) != 0;
}

void fail_writes_to_closed_pipes() {
    // Holds for the whole process, so writes to other pipes and sockets are affected too.
    std::signal(SIGPIPE, SIG_IGN);
}

}  // namespace zrk::host
