#include "TemporaryNames.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace encryptor {

namespace {

// Only what is safe in a signal handler is used there: lock-free atomics, unlinkat, sigaction
// and raise.
enum State : int {
    kFree,
    kFilling,     // being registered
    kHeld,        // not to be touched by a signal now
    kRegistered,  // removed by a signal
    kRemoving,    // a signal is removing it
    kGone,        // removed by a signal; freed when its owner forgets it
};

struct Slot {
    std::atomic<int> state{kFree};
    int folder = -1;
    char name[NAME_MAX + 1];
};
static_assert(std::atomic<int>::is_always_lock_free);

// Every signal that ends the process by default and is sent, not raised by a fault in the
// process's own instructions (there the handler could not defer the ending), besides the
// real-time signals. SIGIO is left to the file layer's leases.
constexpr int kSignals[] = {SIGTERM, SIGINT,    SIGHUP,  SIGQUIT, SIGUSR1,   SIGUSR2, SIGALRM,
                            SIGPIPE, SIGVTALRM, SIGPROF, SIGXCPU, SIGSTKFLT, SIGPWR,  SIGSYS};

// The signals the handler is installed for, real-time ones included.
template <typename Each>
void ForEachEndingSignal(Each each) {
    for (const int signal : kSignals) {
        each(signal);
    }
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) {
        each(signal);
    }
}

std::array<Slot, 16> slots;
std::atomic<int> deferredSignal{0};

// Removes every registered name; answers false when a held name had to be left.
bool RemoveRegistered() {
    bool all = true;
    for (Slot& slot : slots) {
        int expected = kRegistered;
        if (slot.state.compare_exchange_strong(expected, kRemoving)) {
            ::unlinkat(slot.folder, slot.name, 0);
            expected = kRemoving;
            slot.state.compare_exchange_strong(expected, kGone);
        } else if (expected == kHeld || expected == kFilling) {
            all = false;
        }
    }
    return all;
}

// Ends the process by `signal`, as it would have ended without the handler.
void EndBy(int signal) {
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    ::sigemptyset(&fallback.sa_mask);
    ::sigaction(signal, &fallback, nullptr);
    // Inside the handler the signal is blocked until the handler returns, and then ends the
    // process; elsewhere it ends it at once.
    ::raise(signal);
}

void OnSignal(int signal) {
    const int saved = errno;
    if (RemoveRegistered()) {
        EndBy(signal);
    } else {
        // The owner of the held name ends the process once it has released it.
        int none = 0;
        deferredSignal.compare_exchange_strong(none, signal);
    }
    errno = saved;
}

bool IsDefault(int signal) {
    struct sigaction current {};
    return ::sigaction(signal, nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) == 0 &&
           current.sa_handler == SIG_DFL;
}

void InstallHandlers() {
    struct sigaction handler {};
    handler.sa_handler = OnSignal;
    ::sigemptyset(&handler.sa_mask);
    ForEachEndingSignal([&](int signal) { ::sigaddset(&handler.sa_mask, signal); });
    handler.sa_flags = SA_RESTART;
    ForEachEndingSignal([&](int signal) {
        if (IsDefault(signal)) {
            ::sigaction(signal, &handler, nullptr);
        }
    });
    // A write past the file-size limit then fails (EFBIG), and the command reports it, instead
    // of ending the process.
    if (IsDefault(SIGXFSZ)) {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        ::sigemptyset(&ignore.sa_mask);
        ::sigaction(SIGXFSZ, &ignore, nullptr);
    }
}

// A signal that came while a name was held ends the process now.
void EndIfDeferred() {
    const int signal = deferredSignal.load();
    if (signal != 0 && RemoveRegistered()) {
        EndBy(signal);
    }
}

}  // namespace

void TemporaryName::RegisterHeld(int folder, const std::string& name) {
    static std::once_flag installed;
    std::call_once(installed, InstallHandlers);
    Forget();
    if (name.size() > NAME_MAX) {
        return;
    }
    for (std::size_t i = 0; i < slots.size(); ++i) {
        int expected = kFree;
        if (slots[i].state.compare_exchange_strong(expected, kFilling)) {
            slots[i].folder = folder;
            std::memcpy(slots[i].name, name.c_str(), name.size() + 1);
            slots[i].state.store(kHeld);
            slot_ = static_cast<int>(i);
            return;
        }
    }
}

void TemporaryName::Release() {
    if (slot_ < 0) {
        return;
    }
    int expected = kHeld;
    slots[slot_].state.compare_exchange_strong(expected, kRegistered);
    EndIfDeferred();
}

bool TemporaryName::Hold() {
    if (slot_ < 0) {
        return true;
    }
    int expected = kRegistered;
    return slots[slot_].state.compare_exchange_strong(expected, kHeld) || expected == kHeld;
}

void TemporaryName::Forget() {
    if (slot_ < 0) {
        return;
    }
    slots[slot_].state.store(kFree);
    slot_ = -1;
    EndIfDeferred();
}

}  // namespace encryptor
