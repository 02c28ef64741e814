#include "host/signal_cleanup.h"

#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstring>
#include <mutex>
#include <utility>

namespace zrk::host {

namespace {

// A place for one path. Its state moves free -> filling -> armed, and back
// to free when the file is released; the handler takes an armed place for
// good before it reads the path, so that no thread writes a new path into it
// while the handler removes the old one.
enum SlotState : int { kFree = 0, kFilling = 1, kArmed = 2, kTaken = 3 };

struct Slot {
    std::atomic<int> state{kFree};
    char path[PATH_MAX];
};

// A batch converts on one thread a processor, each with one file open at a
// time; far fewer than this.
constexpr std::size_t kSlots = 128;
std::array<Slot, kSlots> slots;

static_assert(std::atomic<int>::is_always_lock_free,
              "the handler may only use atomics that take no lock");

constexpr std::array<int, 3> kEndingSignals = {SIGINT, SIGTERM, SIGHUP};

extern "C" void remove_registered_files(int signal_number) {
    for (Slot& slot : slots) {
        int armed = kArmed;
        if (slot.state.compare_exchange_strong(armed, kTaken)) ::unlink(slot.path);
    }
    // The handler was set with SA_RESETHAND, so the signal's own action is
    // back: raised again, it ends the process as it would have ended it.
    ::raise(signal_number);
}

void install_handlers() {
    for (const int signal_number : kEndingSignals) {
        struct sigaction current {};
        if (::sigaction(signal_number, nullptr, &current) != 0) continue;
        // A signal ignored from the start (nohup) or handled by the program
        // itself keeps what it has.
        if (current.sa_handler != SIG_DFL || (current.sa_flags & SA_SIGINFO) != 0) continue;
        struct sigaction action {};
        action.sa_handler = remove_registered_files;
        sigemptyset(&action.sa_mask);
        for (const int other : kEndingSignals) sigaddset(&action.sa_mask, other);
        action.sa_flags = SA_RESETHAND;
        ::sigaction(signal_number, &action, nullptr);
    }
}

void install_handlers_once() {
    static std::once_flag installed;
    std::call_once(installed, install_handlers);
}

}  // namespace

EndingSignalsHeld::EndingSignalsHeld() {
    install_handlers_once();
    sigset_t ending;
    sigemptyset(&ending);
    for (const int signal_number : kEndingSignals) sigaddset(&ending, signal_number);
    ::pthread_sigmask(SIG_BLOCK, &ending, &previous_);
}

EndingSignalsHeld::~EndingSignalsHeld() {
    ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

RemovedOnSignal::RemovedOnSignal(const std::string& path) {
    if (path.empty() || path.size() >= PATH_MAX) return;
    install_handlers_once();
    for (std::size_t i = 0; i < kSlots; ++i) {
        int free = kFree;
        if (!slots[i].state.compare_exchange_strong(free, kFilling)) continue;
        std::memcpy(slots[i].path, path.c_str(), path.size() + 1);
        slots[i].state.store(kArmed);
        slot_ = static_cast<int>(i);
        return;
    }
}

RemovedOnSignal::RemovedOnSignal(RemovedOnSignal&& other) noexcept
    : slot_(std::exchange(other.slot_, -1)) {}

RemovedOnSignal& RemovedOnSignal::operator=(RemovedOnSignal&& other) noexcept {
    if (this != &other) {
        release();
        slot_ = std::exchange(other.slot_, -1);
    }
    return *this;
}

void RemovedOnSignal::release() {
    if (slot_ < 0) return;
    int armed = kArmed;
    // A place the handler has taken stays taken: the process is ending.
    slots[static_cast<std::size_t>(slot_)].state.compare_exchange_strong(armed, kFree);
    slot_ = -1;
}

}  // namespace zrk::host
