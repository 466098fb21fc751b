// SPDX-License-Identifier: MIT
// Output files put into place whole: O_TMPFILE or locked temporary names, no-replace renames, leftovers of killed runs.
#include "core/pending_output.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <map>
#include <mutex>
#include <random>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/fsutil.h"
#include "base/pending_files.h"

namespace vur {

namespace {

constexpr char kTempPrefix[] = ".vur-";
constexpr char kTempSuffix[] = ".tmp";
constexpr size_t kTempRandom = 10;

std::atomic<bool> g_namesOnly{false};

bool Alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

}  // namespace

std::string TemporaryName() {
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string s = kTempPrefix;
    for (size_t i = 0; i < kTempRandom; ++i) s += kChars[rng() % (sizeof kChars - 1)];
    return s + kTempSuffix;
}

namespace {

// 0, or the errno of a lock on the whole file (EAGAIN: someone holds one).
int LockWholeFile(int fd, short type) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    return ::fcntl(fd, F_OFD_SETLK, &fl) == 0 ? 0 : errno;
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether the name in the folder is still the open file fd.
bool NameIsFile(int dirFd, const std::string& name, int fd) {
    struct stat byName, byFd;
    return ::fstatat(dirFd, name.c_str(), &byName, AT_SYMLINK_NOFOLLOW) == 0 && ::fstat(fd, &byFd) == 0 &&
           SameFile(byName, byFd);
}

}  // namespace

void UseTemporaryNamesOnly(bool on) { g_namesOnly.store(on); }

bool IsTemporaryName(const std::string& name) {
    const size_t pre = sizeof kTempPrefix - 1, suf = sizeof kTempSuffix - 1;
    if (name.size() != pre + kTempRandom + suf) return false;
    if (name.compare(0, pre, kTempPrefix) != 0 || name.compare(pre + kTempRandom, suf, kTempSuffix) != 0)
        return false;
    for (size_t i = pre; i < pre + kTempRandom; ++i)
        if (!Alnum(name[i])) return false;
    return true;
}

void RemoveLeftovers(int dirFd) {
    const int listFd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0) return;
    DIR* d = ::fdopendir(listFd);
    if (!d) {
        ::close(listFd);
        return;
    }
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(d))
        if (IsTemporaryName(e->d_name)) names.emplace_back(e->d_name);
    ::closedir(d);
    for (const auto& name : names) {
        const int fd = ::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st;
        // A writer that is alive holds its write lock, so the read lock fails.
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
            LockWholeFile(fd, F_RDLCK) == 0 && NameIsFile(dirFd, name, fd))
            ::unlinkat(dirFd, name.c_str(), 0);
        ::close(fd);
    }
}

namespace {

// Each folder is cleaned once a minute at most: extracting many files into
// one folder must not read it again for each.
void RemoveLeftoversNow(int dirFd) {
    struct stat dir;
    if (::fstat(dirFd, &dir) != 0) return;
    {
        static std::mutex lock;
        static std::map<std::pair<dev_t, ino_t>, std::chrono::steady_clock::time_point> seen;
        const std::lock_guard<std::mutex> guard(lock);
        const auto now = std::chrono::steady_clock::now();
        auto& at = seen[{dir.st_dev, dir.st_ino}];
        if (at.time_since_epoch().count() != 0 && now - at < std::chrono::minutes(1)) return;
        at = now;
    }
    RemoveLeftovers(dirFd);
}

}  // namespace

PendingOutput::PendingOutput(Host& host, int dirFd, std::string fullPath, std::string finalName, Replace replace)
    : host_(host), dirFd_(dirFd), fullPath_(std::move(fullPath)), finalName_(std::move(finalName)),
      replace_(replace) {
    if (replace_ == Replace::Same) {
        struct stat st;
        if (::fstatat(dirFd_, finalName_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            // A link is replaced as a name; a device, pipe or folder is never
            // replaced by an archive.
            if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
                failure_ = "Cannot create " + fullPath_ + ": not a regular file";
                return;
            }
            hadFile_ = true;
            dev_ = st.st_dev;
            ino_ = st.st_ino;
        }
    }
    fd_ = g_namesOnly.load() ? -1 : ::openat(dirFd_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd_ >= 0) {
        unnamed_ = true;
    } else if (!MakeTemporary(false)) {
        return;
    }
    stream_ = std::make_unique<FileStream>(fd_, fullPath_, false, true);
}

PendingOutput::~PendingOutput() {
    if (!committed_ && !tempName_.empty()) {
        stream_.reset();
        ::unlinkat(dirFd_, tempName_.c_str(), 0);
        ForgetPending(ticket_);
        host_.PendingFile("");
    }
    if (lockFd_ >= 0) ::close(lockFd_);
}

bool PendingOutput::Fail(int err) {
    failure_ = WithReason("Cannot create " + fullPath_, err);
    return false;
}

// Gives the file a temporary name: a new file (link false) or a name for the
// unnamed one (link true). The name is recorded for the signal handlers
// before the file takes it, and locked while it has it.
bool PendingOutput::MakeTemporary(bool link) {
    RemoveLeftoversNow(dirFd_);
    if (link) LockWholeFile(fd_, F_WRLCK);  // unnamed: nobody else can hold it
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = TemporaryName();
        const int ticket = RememberPending(dirFd_, name);
        int err = 0;
        if (link) {
            if (::linkat(fd_, "", dirFd_, name.c_str(), AT_EMPTY_PATH) != 0) {
                // Without the right to link by descriptor, through /proc.
                const std::string proc = "/proc/self/fd/" + std::to_string(fd_);
                if (errno == EEXIST ||
                    ::linkat(AT_FDCWD, proc.c_str(), dirFd_, name.c_str(), AT_SYMLINK_FOLLOW) != 0)
                    err = errno;
            }
        } else {
            const int fd = ::openat(dirFd_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (fd < 0) {
                err = errno;
            } else if (LockWholeFile(fd, F_WRLCK) == EAGAIN || !NameIsFile(dirFd_, name, fd)) {
                // A run cleaning up leftovers took the new file for one; it
                // removes it.
                ::close(fd);
                ForgetPending(ticket);
                continue;
            } else {
                fd_ = fd;
            }
        }
        if (err != 0) {
            ForgetPending(ticket);
            if (err == EEXIST) continue;
            return Fail(err);
        }
        tempName_ = name;
        ticket_ = ticket;
        host_.PendingFile(DirName(fullPath_) + "/" + name);
        return true;
    }
    return Fail(EEXIST);
}

// Whether the file now at the final name may be replaced.
bool PendingOutput::MayReplace() {
    switch (replace_) {
        case Replace::Any: return true;
        case Replace::No: return false;
        case Replace::Same: {
            if (!hadFile_) return false;
            struct stat st;
            if (::fstatat(dirFd_, finalName_.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
            return st.st_dev == dev_ && st.st_ino == ino_;
        }
    }
    return false;
}

// Renames the temporary file to the final name, never over a file that may
// not be replaced.
bool PendingOutput::PutInPlace() {
    const char* from = tempName_.c_str();
    const char* to = finalName_.c_str();
    if (replace_ == Replace::No || (replace_ == Replace::Same && !hadFile_)) {
        if (::renameat2(dirFd_, from, dirFd_, to, RENAME_NOREPLACE) == 0) return true;
        if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return Fail(errno);
        // No RENAME_NOREPLACE on this file system: a hard link fails the same
        // way when the name is taken.
        if (::linkat(dirFd_, from, dirFd_, to, 0) == 0) {
            ::unlinkat(dirFd_, from, 0);
            return true;
        }
        if (errno == EEXIST) return Fail(EEXIST);
        // Neither (FAT): look, then rename.
        struct stat st;
        if (::fstatat(dirFd_, to, &st, AT_SYMLINK_NOFOLLOW) == 0) return Fail(EEXIST);
    } else if (!MayReplace()) {
        return Fail(EEXIST);
    }
    if (::renameat(dirFd_, from, dirFd_, to) == 0) return true;
    return Fail(errno);
}

bool PendingOutput::Commit(bool durable) {
    stream_->Flush();
    if (durable && ::fsync(fd_) != 0) {
        const int err = errno;
        throw VurError(WithReason("Cannot write " + fullPath_, err));
    }
    auto syncFolder = [&] {
        if (durable && ::fsync(dirFd_) != 0) {
            const int err = errno;
            throw VurError(WithReason("Cannot write " + fullPath_, err));
        }
    };
    if (unnamed_ && tempName_.empty()) {
        if (::linkat(fd_, "", dirFd_, finalName_.c_str(), AT_EMPTY_PATH) == 0 ||
            (errno != EEXIST &&
             ::linkat(AT_FDCWD, ("/proc/self/fd/" + std::to_string(fd_)).c_str(), dirFd_, finalName_.c_str(),
                      AT_SYMLINK_FOLLOW) == 0)) {
            committed_ = true;
            stream_->Close();
            syncFolder();
            return true;
        }
        if (errno != EEXIST) return Fail(errno);
        // The name is taken: when it may be replaced, give the file a
        // temporary name and rename it over the old one.
        if (!MayReplace()) return Fail(EEXIST);
        if (!MakeTemporary(true)) return false;
    }
    // The lock must outlive the stream's descriptor until the rename, or a
    // run cleaning up could take the closed file for a leftover.
    lockFd_ = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    stream_->Close();
    if (!PutInPlace()) return false;
    committed_ = true;
    ForgetPending(ticket_);
    ticket_ = -1;
    host_.PendingFile("");
    syncFolder();
    return true;
}

}  // namespace vur
