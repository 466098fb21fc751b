// SPDX-License-Identifier: MIT
// PendingOutput: unnamed or temporary files linked or renamed into place when complete.
#include "core/pending_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <utility>

namespace vur {

namespace {

std::string RandomSuffix() {
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string s;
    for (int i = 0; i < 10; ++i) s += kChars[rng() % (sizeof kChars - 1)];
    return s;
}

}  // namespace

PendingOutput::PendingOutput(Host& host, int dirFd, std::string dirPath, std::string finalName)
    : host_(host), dirFd_(dirFd), dirPath_(std::move(dirPath)), finalName_(std::move(finalName)) {
    fd_ = ::openat(dirFd_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd_ >= 0) {
        stream_ = std::make_unique<FileStream>(fd_, dirPath_ + "/" + finalName_, false, true);
        return;
    }
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
        tempName_ = ".vur-" + RandomSuffix() + ".tmp";
        fd_ = ::openat(dirFd_, tempName_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd_ < 0 && errno != EEXIST) break;
    }
    if (fd_ < 0) return;
    host_.PendingFile(dirPath_ + "/" + tempName_);
    stream_ = std::make_unique<FileStream>(fd_, dirPath_ + "/" + finalName_, false, true);
}

PendingOutput::~PendingOutput() {
    if (!committed_ && fd_ >= 0 && !tempName_.empty()) {
        stream_.reset();
        ::unlinkat(dirFd_, tempName_.c_str(), 0);
        host_.PendingFile("");
    }
}

bool PendingOutput::Commit() {
    if (tempName_.empty()) {
        stream_->Flush();
        if (Link(finalName_)) {
            committed_ = true;
            stream_->Close();
            return true;
        }
        // The name is taken (the user agreed to replace it): give the
        // file a temporary name, then rename it over the old one.
        if (errno != EEXIST) return false;
        for (int attempt = 0; attempt < 100 && tempName_.empty(); ++attempt) {
            const std::string name = ".vur-" + RandomSuffix() + ".tmp";
            if (Link(name)) tempName_ = name;
            else if (errno != EEXIST) return false;
        }
        if (tempName_.empty()) return false;
    }
    stream_->Close();
    if (::renameat(dirFd_, tempName_.c_str(), dirFd_, finalName_.c_str()) != 0) return false;
    committed_ = true;
    host_.PendingFile("");
    return true;
}

// Gives the unnamed file a name in the folder.
bool PendingOutput::Link(const std::string& name) {
    if (::linkat(fd_, "", dirFd_, name.c_str(), AT_EMPTY_PATH) == 0) return true;
    if (errno == EEXIST) return false;
    const std::string proc = "/proc/self/fd/" + std::to_string(fd_);
    return ::linkat(AT_FDCWD, proc.c_str(), dirFd_, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

}  // namespace vur
