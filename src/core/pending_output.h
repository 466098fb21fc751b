// SPDX-License-Identifier: MIT
// Output files written without a name or under a temporary one, put into place only when whole.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

#include "base/stream.h"
#include "core/host.h"

namespace vur {

// Temporary names are ".vur-" + 10 letters or digits + ".tmp". While a
// writer uses one it holds a lock (an open-file-description lock, fcntl
// F_OFD_SETLK) on the file, so a later run can tell a file whose writer was
// killed from one still being written.
bool IsTemporaryName(const std::string& name);
// A fresh random temporary name (for any short-lived file or link that takes
// the place of an output only when whole).
std::string TemporaryName();

// Removes what killed runs left in the folder: files with a temporary name,
// owned by this user, that no writer holds locked. On file systems without
// such locks nothing is removed. Quiet. A PendingOutput that needs a
// temporary name cleans its folder first (once a minute at most).
void RemoveLeftovers(int dirFd);

// Tests: behave as on a file system without O_TMPFILE, where every output
// has a temporary name until it is put into place.
void UseTemporaryNamesOnly(bool on);

// One output file in its final folder. Where the file system has O_TMPFILE
// the file has no name until Commit, so it cannot outlive the process even
// when it is killed; elsewhere it has a temporary name, recorded for the
// signal handlers (base/pending_files.h) before the file takes it.
class PendingOutput {
public:
    // What Commit may do when finalName is taken by then.
    enum class Replace {
        No,    // fail with "File exists": nothing is replaced that the user was not asked about
        Any,   // replace it (the user agreed, or the folder is the program's own)
        Same,  // replace only the regular file that is there now, when the output is made
    };

    // dirFd stays open until the object goes; fullPath names the file in messages.
    PendingOutput(Host& host, int dirFd, std::string fullPath, std::string finalName, Replace replace);
    ~PendingOutput();
    PendingOutput(const PendingOutput&) = delete;
    PendingOutput& operator=(const PendingOutput&) = delete;

    // False when the file could not be made; Failure() says why.
    bool Ok() const { return stream_ != nullptr; }
    // True when the file has no name yet (nothing to clean up if killed).
    bool Unnamed() const { return unnamed_; }
    FileStream& Stream() { return *stream_; }

    // Closes the file and gives it its final name. durable: the file and then
    // its folder are flushed to the disk first and after, so that success
    // means the file survives a power cut. False when it cannot be put into
    // place; Failure() says why. Raises the stream's error when the last
    // writes fail.
    bool Commit(bool durable = false);

    // "Cannot create " + full path + the system's reason.
    const std::string& Failure() const { return failure_; }

private:
    bool Fail(int err);
    bool MakeTemporary(bool link);
    bool MayReplace();
    bool PutInPlace();

    Host& host_;
    int dirFd_;
    std::string fullPath_, finalName_, tempName_, failure_;
    Replace replace_;
    dev_t dev_ = 0;
    ino_t ino_ = 0;
    bool hadFile_ = false;  // Replace::Same: a file was there at the start
    int fd_ = -1;           // the stream's descriptor (owned by stream_)
    int lockFd_ = -1;       // keeps the lock while the stream is closed before the rename
    int ticket_ = -1;
    bool unnamed_ = false;
    bool committed_ = false;
    std::unique_ptr<FileStream> stream_;
};

}  // namespace vur
