// SPDX-License-Identifier: MIT
// Entry scratch space: memory first, an unnamed temporary file beside the archive for large entries.
#include "core/scratch.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "base/error.h"

namespace vur {

namespace {

// pread may return fewer bytes than asked, so this loops. EINTR is retried, and an end of file
// before n bytes is a read error just like a failure.
void PreadAll(int fd, int64_t pos, void* dst, size_t n, const std::string& name) {
    auto* p = static_cast<uint8_t*>(dst);
    while (n > 0) {
        const ssize_t got = ::pread(fd, p, n, pos);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) throw VurError("Read error in " + name);
        p += got;
        n -= static_cast<size_t>(got);
        pos += got;
    }
}

// A zero-byte write is treated as an error, so the loop cannot spin without progress.
void PwriteAll(int fd, int64_t pos, const void* src, size_t n, const std::string& name) {
    const auto* p = static_cast<const uint8_t*>(src);
    while (n > 0) {
        const ssize_t put = ::pwrite(fd, p, n, pos);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) throw VurError("Write error in " + name);
        p += put;
        n -= static_cast<size_t>(put);
        pos += put;
    }
}

}  // namespace

// The moved-from fragment keeps fd -1 and size 0, so its destructor closes nothing.
TFragment::TFragment(TFragment&& o) noexcept
    : memory_(std::move(o.memory_)), fd_(std::exchange(o.fd_, -1)), size_(std::exchange(o.size_, 0)) {}

// This closes its own file before taking the other's. A move to itself changes nothing.
TFragment& TFragment::operator=(TFragment&& o) noexcept {
    if (this != &o) {
        if (fd_ >= 0) ::close(fd_);
        memory_ = std::move(o.memory_);
        fd_ = std::exchange(o.fd_, -1);
        size_ = std::exchange(o.size_, 0);
    }
    return *this;
}

TFragment::~TFragment() {
    if (fd_ >= 0) ::close(fd_);
}

// A memory fragment is written in one call. A file fragment is copied through the caller's buffer:
// 10 MiB with a 4 MiB buffer goes as 4, 4 and 2 MiB. bufferSize must be non-zero, or the loop
// makes no progress.
void TFragment::CopyTo(ByteStream& out, uint8_t* buffer, size_t bufferSize) const {
    if (fd_ < 0) {
        out.Write(memory_.data(), memory_.size());
        return;
    }
    for (int64_t at = 0; at < size_;) {
        const size_t n = static_cast<size_t>(std::min<int64_t>(size_ - at, static_cast<int64_t>(bufferSize)));
        PreadAll(fd_, at, buffer, n, out.Name());
        out.Write(buffer, n);
        at += static_cast<int64_t>(n);
    }
}

ScratchStream::ScratchStream(int dirFd, std::string dirPath, int64_t memoryLimit)
    : ByteStream(dirPath, true, true), dirFd_(dirFd), dirPath_(std::move(dirPath)), memoryLimit_(memoryLimit) {}

ScratchStream::~ScratchStream() {
    if (fd_ >= 0) ::close(fd_);
}

// Flush comes first, so buffered bytes are in memory_ or the file before the size is taken. The
// descriptor passes to the fragment, and the stream starts again empty and in memory.
TFragment ScratchStream::Take() {
    Flush();
    TFragment f;
    if (fd_ >= 0) {
        f.size_ = RawSize();
        f.fd_ = std::exchange(fd_, -1);
    } else {
        f.size_ = static_cast<int64_t>(memory_.size());
        f.memory_ = std::move(memory_);
        memory_.clear();
    }
    Truncate(0);
    return f;
}

// Whichever call creates the file, it has no name in the folder, so it cannot outlive the process.
// If the copy fails, the descriptor is closed and memory_ is kept, so the stream stays in memory.
// The swap gives back the vector's capacity, which clear would keep.
void ScratchStream::Spill() {
    int fd = ::openat(dirFd_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) {
        // No unnamed files here: a named one, gone from the folder at once.
        std::string name = dirPath_ + "/.vur-scratch-XXXXXX";
        fd = ::mkstemp(name.data());
        if (fd >= 0) ::unlink(name.c_str());
    }
    if (fd < 0) throw VurError("Cannot create a temporary file in " + dirPath_);
    try {
        PwriteAll(fd, 0, memory_.data(), memory_.size(), dirPath_);
    } catch (...) {
        ::close(fd);
        throw;
    }
    fd_ = fd;
    std::vector<uint8_t>().swap(memory_);
}

// Reading at or past the end gives 0, and n is clamped to what remains.
size_t ScratchStream::RawRead(int64_t pos, void* dst, size_t n) {
    const int64_t size = RawSize();
    if (pos >= size) return 0;
    n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(n), size - pos));
    if (fd_ >= 0) PreadAll(fd_, pos, dst, n, dirPath_);
    else std::memcpy(dst, memory_.data() + pos, n);
    return n;
}

void ScratchStream::RawWrite(int64_t pos, const void* src, size_t n) {
    // Example: with a 64 MiB limit, an 8 MiB write at 60 MiB spills first and then goes to the
    // file. Once spilled, the stream stays on the file.
    if (fd_ < 0 && pos + static_cast<int64_t>(n) > memoryLimit_) Spill();
    if (fd_ >= 0) {
        PwriteAll(fd_, pos, src, n, dirPath_);
        return;
    }
    // Writing past the end grows the vector, and any gap is zero-filled.
    const size_t end = static_cast<size_t>(pos) + n;
    if (memory_.size() < end) memory_.resize(end);
    std::memcpy(memory_.data() + pos, src, n);
}

int64_t ScratchStream::RawSize() {
    if (fd_ < 0) return static_cast<int64_t>(memory_.size());
    // Moving the offset to the end is harmless, because every read and write goes through pread or
    // pwrite at an explicit position.
    const off_t end = ::lseek(fd_, 0, SEEK_END);
    if (end < 0) throw VurError("Read error in " + dirPath_);
    return end;
}

void ScratchStream::RawTruncate(int64_t size) {
    if (fd_ < 0) {
        memory_.resize(static_cast<size_t>(size));
        return;
    }
    if (::ftruncate(fd_, size) != 0) throw VurError("Write error in " + dirPath_);
}

}  // namespace vur
