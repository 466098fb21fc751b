// SPDX-License-Identifier: MIT
// PendingOutput: a file written unnamed (or under a temporary name) and put into place only when whole.
#pragma once

#include <memory>
#include <string>

#include "base/stream.h"
#include "core/host.h"

namespace vur {

// A file written without a name, or under a temporary one, in its final
// folder: linked or renamed into place by Commit, removed otherwise. Where
// the file system has O_TMPFILE the unnamed file cannot outlive the process
// even when it is killed; a named temporary file is announced to the host
// (Host::PendingFile) while it exists, so a signal handler can remove it.
//
// dirFd is the final folder, borrowed: it must stay open until the object
// goes. Ok() is false when no file could be made (nothing to clean up).
class PendingOutput {
public:
    PendingOutput(Host& host, int dirFd, std::string dirPath, std::string finalName);
    ~PendingOutput();
    PendingOutput(const PendingOutput&) = delete;
    PendingOutput& operator=(const PendingOutput&) = delete;

    bool Ok() const { return stream_ != nullptr; }
    // True when the file has no name yet (nothing to clean up if killed).
    bool Unnamed() const { return tempName_.empty(); }
    FileStream& Stream() { return *stream_; }
    // Closes the file and moves it to its final name, replacing whatever is
    // there; false when that fails (the file is then removed when the
    // object goes). Raises VurError when the last write fails.
    bool Commit();

private:
    bool Link(const std::string& name);

    Host& host_;
    int dirFd_;
    std::string dirPath_, finalName_, tempName_;
    int fd_ = -1;  // the stream's descriptor, owned by the stream
    std::unique_ptr<FileStream> stream_;
    bool committed_ = false;
};

}  // namespace vur
