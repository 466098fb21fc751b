// SPDX-License-Identifier: MIT
// Every signal that ends the process removes the recorded files and still ends it by that signal.
#include "base/pending_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "../test_util.h"

namespace vur {
namespace {

namespace fs = std::filesystem;

// Runs body in a child process; returns its wait status.
int InChild(const std::function<void()>& body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        const struct rlimit noCore {0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);  // the faults must not leave core files
        body();
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

// Records a new file in dir, then raises sig.
void WriteAndRaise(const std::string& dir, int sig, bool ignoreHangUp) {
    ::signal(SIGHUP, ignoreHangUp ? SIG_IGN : SIG_DFL);  // whatever the test run was started with
    InstallPendingCleanup();
    const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    RememberPending(dirFd, "partial.tmp");
    ::close(::openat(dirFd, "partial.tmp", O_WRONLY | O_CREAT | O_EXCL, 0600));
    ::raise(sig);
}

TEST(PendingFiles, EverySignalThatEndsTheProcessRemovesThem) {
    std::vector<int> signals = {SIGHUP, SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT,   SIGBUS,  SIGFPE,
                                SIGUSR1, SIGSEGV, SIGUSR2, SIGPIPE, SIGALRM, SIGTERM,   SIGXCPU, SIGXFSZ,
                                SIGVTALRM, SIGPROF, SIGIO, SIGPWR,  SIGSYS,  SIGSTKFLT, SIGRTMIN, SIGRTMAX};
    for (const int sig : signals) {
        SCOPED_TRACE(strsignal(sig));
        // A sanitizer's own handler for the faults stays in charge of them.
        struct sigaction current {};
        ::sigaction(sig, nullptr, &current);
        if ((current.sa_flags & SA_SIGINFO) || (current.sa_handler != SIG_DFL && current.sa_handler != SIG_IGN))
            continue;
        test::ScratchDir d;
        const int status = InChild([&] { WriteAndRaise(d.path().string(), sig, false); });
        ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
        EXPECT_EQ(WTERMSIG(status), sig);
        EXPECT_TRUE(fs::is_empty(d.path()));
    }
}

TEST(PendingFiles, IgnoredHangUpStaysIgnored) {
    test::ScratchDir d;
    const int status = InChild([&] { WriteAndRaise(d.path().string(), SIGHUP, true); });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_TRUE(fs::exists(d.path() / "partial.tmp"));
}

TEST(PendingFiles, ForgottenFilesStay) {
    test::ScratchDir d;
    const int status = InChild([&] {
        InstallPendingCleanup();
        const int dirFd = ::open(d.path().c_str(), O_RDONLY | O_DIRECTORY);
        const int ticket = RememberPending(dirFd, "done.bin");
        ::close(::openat(dirFd, "done.bin", O_WRONLY | O_CREAT | O_EXCL, 0600));
        ForgetPending(ticket);
        ::raise(SIGTERM);
    });
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_TRUE(fs::exists(d.path() / "done.bin"));
}

}  // namespace
}  // namespace vur
