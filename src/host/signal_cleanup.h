// Files that go when the process is stopped from outside: a temporary file
// the file tools are writing is removed by SIGINT, SIGTERM or SIGHUP (Ctrl-C,
// a kill, a closed terminal), so that a stopped render leaves no file of a
// gigabyte behind. Only a SIGKILL or a crash leaves one, and the next run
// that writes the same output sweeps it.
#pragma once

#include <signal.h>

#include <string>

namespace zrk::host {

// Registers `path` for removal should one of those signals end the process,
// for as long as this lives; the handlers are set the first time a file is
// registered, and a signal the process was started to ignore stays ignored.
// After the files are removed the signal ends the process as it would have
// without a handler, so the shell sees the same status. Safe to use from
// several threads at once; a path too long to keep, or more files at once
// than there are places for, are not registered and are left to the sweep.
class RemovedOnSignal {
public:
    RemovedOnSignal() = default;
    explicit RemovedOnSignal(const std::string& path);
    ~RemovedOnSignal() { release(); }
    RemovedOnSignal(const RemovedOnSignal&) = delete;
    RemovedOnSignal& operator=(const RemovedOnSignal&) = delete;
    RemovedOnSignal(RemovedOnSignal&& other) noexcept;
    RemovedOnSignal& operator=(RemovedOnSignal&& other) noexcept;

    // The file is no longer removed by a signal: it was renamed into place,
    // or removed already.
    void release();
    bool registered() const { return slot_ >= 0; }

private:
    int slot_ = -1;
};

// Holds SIGINT, SIGTERM and SIGHUP back on this thread while it lives, so
// that a temporary file made and registered in its span is never left by a
// signal that came between the two; one that came is handled at its end. The
// handlers are set when it begins.
class EndingSignalsHeld {
public:
    EndingSignalsHeld();
    ~EndingSignalsHeld();
    EndingSignalsHeld(const EndingSignalsHeld&) = delete;
    EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

private:
    sigset_t previous_{};
};

}  // namespace zrk::host
