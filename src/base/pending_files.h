// SPDX-License-Identifier: MIT
// Files being written under temporary names, removed when a signal ends the process.
#pragma once

#include <string>

namespace vur {

// Records the file name in the folder dirFd (the folder handle is
// duplicated, so the caller may close its own) as a file a fatal signal must
// remove. Record a name before the file gets it and forget it only once the
// file has left it (renamed into place or removed): in between, a signal
// removes the name or finds nothing to remove, and no moment leaves a
// temporary file behind. Returns a ticket for ForgetPending, or -1 when the
// table is full (the file is then not removed by a signal).
int RememberPending(int dirFd, const std::string& name);
// The same for a full path (dirFd = AT_FDCWD).
int RememberPendingPath(const std::string& path);
// Drops a record; -1 is ignored. Thread-safe.
void ForgetPending(int ticket);

// Removes every recorded file. Async-signal-safe.
void RemovePendingFiles();

// Handles every signal whose default action ends the process (SIGHUP, SIGINT,
// SIGQUIT, SIGTERM, SIGPIPE, SIGALRM, SIGUSR1/2, the real-time signals, the
// faults SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS, SIGTRAP, the
// resource limits SIGXCPU, SIGXFSZ, and the rest): the handler removes the
// recorded files and ends the process by the same signal, so its parent sees
// how it ended. A signal that already has a handler keeps it, and so does
// SIGHUP when it is ignored from the start (nohup). SIGKILL and SIGSTOP
// cannot be caught; what SIGKILL leaves is described in docs/ARCHITECTURE.md.
void InstallPendingCleanup();

}  // namespace vur
