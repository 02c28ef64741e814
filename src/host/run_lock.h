// One companion or stand-in editor at a time in a working directory.
//
// The lock is an exclusive flock on the directory itself: nothing is created
// for it, so it leaves no file behind, takes no room on a drive and needs no
// write access. It is taken without waiting and held for the whole run. The
// companion and the editor hand over to each other by starting the other in
// their place (exec); the lock goes along with the program started, which
// finds it through ZRK_LOCK_FD and takes it over instead of waiting for itself.
#pragma once

#include <string>

namespace zrk::host {

inline constexpr char kLockFdVariable[] = "ZRK_LOCK_FD";

class RunLock {
public:
    enum class Outcome {
        kTaken,
        kBusy,    // another process holds the lock
        kFailed,  // the directory cannot be opened or locked
    };

    RunLock() = default;
    ~RunLock();
    RunLock(const RunLock&) = delete;
    RunLock& operator=(const RunLock&) = delete;

    // Takes the lock on `dir` without waiting: the one handed on by the
    // program this one replaced when ZRK_LOCK_FD names it, else a fresh one.
    // On kBusy and kFailed, `error` is a sentence that names the lock.
    Outcome take(const std::string& dir, std::string& error);
    bool held() const { return fd_ >= 0; }

    // Lets the lock pass to the program that is about to replace this one:
    // the descriptor stays open across exec and ZRK_LOCK_FD names it.
    void hand_on_at_exec();

private:
    int fd_ = -1;
};

}  // namespace zrk::host
