#include "host/signal_cleanup.h"

#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

namespace zrk::host {

namespace {

// A place for one path, copied to the heap when it is registered. The handler
// takes the path out of its place before it removes the file, and a release
// takes it out before it frees it: whichever comes first has it, so the
// handler never reads a path that is being freed or replaced. A batch
// converts on one thread a processor, each with a few dozen files staged at
// a time; far fewer than this.
constexpr std::size_t kSlots = 4096;
std::array<std::atomic<char*>, kSlots> slots{};

static_assert(std::atomic<char*>::is_always_lock_free,
              "the handler may only use atomics that take no lock");

constexpr std::array<int, 3> kEndingSignals = {SIGINT, SIGTERM, SIGHUP};

extern "C" void remove_registered_files(int signal_number) {
    for (std::atomic<char*>& slot : slots) {
        // Not freed: the process is ending.
        if (const char* path = slot.exchange(nullptr)) ::unlink(path);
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
    char* copy = ::strdup(path.c_str());
    if (copy == nullptr) return;
    for (std::size_t i = 0; i < kSlots; ++i) {
        char* empty = nullptr;
        if (slots[i].compare_exchange_strong(empty, copy)) {
            slot_ = static_cast<int>(i);
            return;
        }
    }
    std::free(copy);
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
    // Nothing to free when the handler took the path: the process is ending.
    std::free(slots[static_cast<std::size_t>(slot_)].exchange(nullptr));
    slot_ = -1;
}

}  // namespace zrk::host
