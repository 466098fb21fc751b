// SPDX-License-Identifier: MIT
// A fixed table of pending files that a signal handler can walk without locks or allocation.
#include "base/pending_files.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace vur {

namespace {

constexpr int kSlots = 64;
enum : int { kFree = 0, kBusy = 1, kReady = 2 };

struct TSlot {
    std::atomic<int> State{kFree};
    int DirFd = -1;
    char Name[PATH_MAX];
};

TSlot g_slots[kSlots];

int Remember(int dirFd, const std::string& name) {
    if (name.empty() || name.size() >= PATH_MAX) return -1;
    for (int i = 0; i < kSlots; ++i) {
        int expected = kFree;
        if (!g_slots[i].State.compare_exchange_strong(expected, kBusy)) continue;
        TSlot& s = g_slots[i];
        s.DirFd = dirFd == AT_FDCWD ? AT_FDCWD : ::fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
        if (s.DirFd == -1) {
            s.State.store(kFree);
            return -1;
        }
        std::memcpy(s.Name, name.c_str(), name.size() + 1);
        s.State.store(kReady);
        return i;
    }
    return -1;
}

extern "C" void OnFatalSignal(int sig) {
    const int saved = errno;
    RemovePendingFiles();
    errno = saved;
    // SA_RESETHAND has restored the default action; the signal stays blocked
    // until the handler returns and then ends the process (a fault is raised
    // again by the instruction that caused it).
    ::raise(sig);
}

}  // namespace

int RememberPending(int dirFd, const std::string& name) { return Remember(dirFd, name); }

int RememberPendingPath(const std::string& path) { return Remember(AT_FDCWD, path); }

void ForgetPending(int ticket) {
    if (ticket < 0 || ticket >= kSlots) return;
    TSlot& s = g_slots[ticket];
    s.State.store(kBusy);
    if (s.DirFd != AT_FDCWD && s.DirFd >= 0) ::close(s.DirFd);
    s.DirFd = -1;
    s.State.store(kFree);
}

void RemovePendingFiles() {
    for (auto& s : g_slots)
        if (s.State.load() == kReady) ::unlinkat(s.DirFd, s.Name, 0);
}

void InstallPendingCleanup() {
    static const int kFatal[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGILL,    SIGTRAP, SIGABRT, SIGBUS,  SIGFPE,
                                 SIGUSR1, SIGSEGV, SIGUSR2, SIGPIPE,   SIGALRM, SIGTERM, SIGSTKFLT,
                                 SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS};
    auto install = [](int sig) {
        struct sigaction old {};
        // A signal another part of the program handles is left to it, and a
        // hang-up ignored from the start (nohup) stays ignored. Other ignored
        // signals are taken back: a shell script's background job starts
        // with SIGINT and SIGQUIT ignored, yet "kill -INT" must stop it cleanly.
        if (::sigaction(sig, nullptr, &old) != 0) return;
        if (old.sa_flags & SA_SIGINFO) return;
        if (old.sa_handler != SIG_DFL && (old.sa_handler != SIG_IGN || sig == SIGHUP)) return;
        struct sigaction sa {};
        sa.sa_handler = OnFatalSignal;
        sigfillset(&sa.sa_mask);
        sa.sa_flags = SA_RESETHAND;
        ::sigaction(sig, &sa, nullptr);
    };
    for (int sig : kFatal) install(sig);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) install(sig);
}

}  // namespace vur
