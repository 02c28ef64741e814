// How a run ends. Routines that "never return" end the run through the
// machine's services, which throw a ProgramEnd; the program's entry catches it
// and carries it out (starting the editor in its place, or stopping with a
// status). Tests catch it the same way.
#pragma once

#include <csignal>
#include <string>
#include <utility>

namespace zrk {

struct ProgramEnd {
    enum class Kind {
        kStartProgram,  // replace the process by `program`
        kStop,          // a stop with a message: status 2
        kByHand,        // started without the start mark: status 1
        kNoMoreInput,   // the headless script ended while input is awaited: status 3
        kHostClosed,    // the window was closed or the terminal hung up
    };
    Kind kind = Kind::kStop;
    int status = 2;
    std::string message;      // for standard error (every kind but kStartProgram)
    std::string stdout_text;  // UTF-8 text for standard output (kByHand)
    std::string program;      // host path of the program to start (kStartProgram)
};

// Statuses of a run whose host went away under it: the window was closed or
// lost, or the terminal hung up; or Ctrl-C came (128 + the signal, as a shell
// reports it).
inline constexpr int kHostGoneStatus = 4;
inline constexpr int kInterruptedStatus = 128 + SIGINT;

// Ends the run because its host went away, with that status and message.
[[noreturn]] inline void end_host_closed(int status, std::string message) {
    ProgramEnd end;
    end.kind = ProgramEnd::Kind::kHostClosed;
    end.status = status;
    end.message = std::move(message);
    throw end;
}

}  // namespace zrk
