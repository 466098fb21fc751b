// SPDX-License-Identifier: MIT
// Buffered byte streams: the shared buffer logic and the file and memory backends.
#include "base/stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/error.h"

namespace vur {

// Allocates the one kBufferSize buffer that serves both reading and writing for the stream's whole
// life. Every cursor starts at zero, so a new stream is in read mode at position 0 with nothing
// buffered.
ByteStream::ByteStream(std::string name, bool canRead, bool canWrite)
    : buf_(new uint8_t[kBufferSize]), canRead_(canRead), canWrite_(canWrite), name_(std::move(name)) {}

ByteStream::~ByteStream() = default;

// Only pending writes need work here; buffered read bytes are simply dropped. A second call does
// nothing because FlushWrites has already cleared writing_.
void ByteStream::CloseBuffer() {
    if (writing_) FlushWrites();
}

void ByteStream::FlushWrites() {
    if (!writing_) return;
    // Clear the state first so a failing write is not retried by a destructor.
    const size_t n = pos_;
    const int64_t at = base_;
    writing_ = false;
    wlimit_ = 0;
    // base_ moves past the bytes being written, so Tell() is the same before and after. For
    // example, base_ 1000 and pos_ 300 become base_ 1300 and pos_ 0, and Tell() is 1300 both
    // times.
    base_ += static_cast<int64_t>(n);
    pos_ = end_ = 0;
    if (n > 0) {
        RawWrite(at, buf_.get(), n);
        // The observer runs after the bytes have reached the backend, so a cancellation it throws
        // abandons the operation but does not take the bytes back.
        Notify(n);
    }
}

void ByteStream::Flush() { FlushWrites(); }

void ByteStream::Fill() {
    // Called with the buffer exhausted; reload it at the current position.
    base_ += static_cast<int64_t>(pos_);
    pos_ = end_ = 0;
    // Asks for a whole buffer at the new base. By the RawRead contract, a short result means the
    // data ends there, and end_ 0 tells the callers nothing is left. For example, base_ 65536 with
    // pos_ 65536 reloads from 131072.
    const size_t got = RawRead(base_, buf_.get(), kBufferSize);
    end_ = got;
    if (got > 0) Notify(got);
}

// ReadByte comes here once pos_ reaches end_. In write mode end_ is 0, so the first read after
// writing always lands here. The flush moves base_ past the written bytes, and Fill then loads the
// data that follows them.
int ByteStream::ReadByteSlow() {
    if (writing_) FlushWrites();
    if (pos_ >= end_) {
        Fill();
        // Fill found nothing at base_, so the byte read reports the end through both eof_ and -1,
        // and the cursor stays at the end.
        if (end_ == 0) {
            eof_ = true;
            return -1;
        }
    }
    return buf_[pos_++];
}

size_t ByteStream::Read(void* dst, size_t n) {
    if (writing_) FlushWrites();
    auto* out = static_cast<uint8_t*>(dst);
    size_t done = 0;
    while (done < n) {
        if (pos_ < end_) {
            const size_t take = std::min(n - done, end_ - pos_);
            std::memcpy(out + done, buf_.get() + pos_, take);
            pos_ += take;
            done += take;
            continue;
        }
        const size_t want = n - done;
        // If the remaining request is at least one buffer long, copying through the buffer would
        // only add a memcpy, so the backend fills dst directly. For example, n 200000 with 10000
        // bytes buffered copies those 10000 bytes, then reads the other 190000 straight into dst.
        if (want >= kBufferSize) {
            // Large reads bypass the buffer.
            base_ += static_cast<int64_t>(pos_);
            pos_ = end_ = 0;
            const size_t got = RawRead(base_, out + done, want);
            base_ += static_cast<int64_t>(got);
            done += got;
            if (got > 0) Notify(got);
            // A short direct read means the data ends here, so the loop stops with an empty buffer
            // and base_ at the end.
            if (got < want) break;
            continue;
        }
        // A smaller remainder refills the buffer, and the next pass copies from it.
        Fill();
        if (end_ == 0) break;
    }
    // A short count always sets eof_. This is the signal the class contract gives to codecs.
    if (done < n) eof_ = true;
    return done;
}

// WriteByte takes its fast path only while pos_ is below wlimit_. In read mode wlimit_ is 0, so
// the first byte written comes here, and Write switches the mode.
void ByteStream::WriteByteSlow(uint8_t b) { Write(&b, 1); }

void ByteStream::Write(const void* src, size_t n) {
    const auto* in = static_cast<const uint8_t*>(src);
    if (!writing_) {
        // Leave read mode: the cursor becomes the write position.
        base_ += static_cast<int64_t>(pos_);
        pos_ = end_ = 0;
        writing_ = true;
        wlimit_ = kBufferSize;
    }
    while (n > 0) {
        // A large write goes straight to the backend only when the buffer is empty, so buffered
        // bytes are never overtaken. For example, with pos_ 100 and n 100000, 65436 bytes fill the
        // buffer and are flushed, then the other 34564 bytes are buffered.
        if (pos_ == 0 && n >= kBufferSize) {
            RawWrite(base_, in, n);
            base_ += static_cast<int64_t>(n);
            Notify(n);
            return;
        }
        const size_t take = std::min(n, kBufferSize - pos_);
        std::memcpy(buf_.get() + pos_, in, take);
        pos_ += take;
        in += take;
        n -= take;
        if (pos_ == kBufferSize) {
            FlushWrites();
            // FlushWrites leaves write mode, so writing_ and wlimit_ are set again. This keeps the
            // WriteByte fast path working for the next buffer.
            writing_ = true;
            wlimit_ = kBufferSize;
        }
    }
}

void ByteStream::Seek(int64_t pos) {
    eof_ = false;
    if (pos < 0) throw VurError("Seek error in " + name_);
    // In read mode, a target from base_ to base_ + end_ (the end included) only moves the cursor.
    // For example, with base_ 0 and end_ 65536, Seek(1000) sets pos_ to 1000 with no backend call.
    if (!writing_ && pos >= base_ && pos <= base_ + static_cast<int64_t>(end_)) {
        pos_ = static_cast<size_t>(pos - base_);
        return;
    }
    // Any other target, and every seek in write mode, flushes pending writes at their old
    // positions and restarts with an empty buffer at pos. The next read fills from there.
    FlushWrites();
    base_ = pos;
    pos_ = end_ = 0;
}

int64_t ByteStream::Size() {
    // Flushing first makes buffered writes count. Ten bytes written to an empty MemoryStream give
    // a size of 10, not 0.
    FlushWrites();
    return RawSize();
}

void ByteStream::Truncate(int64_t pos) {
    // Pending writes are flushed before the cut, so none land past pos afterwards. The emptied
    // buffer keeps stale bytes from being read at the new position.
    FlushWrites();
    RawTruncate(pos);
    base_ = pos;
    pos_ = end_ = 0;
    eof_ = false;
}

// ---------------------------------------------------------------- files

std::unique_ptr<FileStream> FileStream::Open(const std::string& path, OpenMode mode) {
    // O_CLOEXEC keeps the descriptor out of programs started with exec.
    int flags = O_CLOEXEC;
    // Every mode can read; Create and ReadWrite can also write.
    bool r = true, w = false;
    switch (mode) {
        case OpenMode::Read: flags |= O_RDONLY; break;
        case OpenMode::Create: flags |= O_RDWR | O_CREAT | O_TRUNC; w = true; break;
        case OpenMode::ReadWrite: flags |= O_RDWR; w = true; break;
    }
    // The 0666 permissions matter only with O_CREAT, and the process umask narrows them.
    UniqueFd fd(::open(path.c_str(), flags, 0666));
    if (!fd.Valid()) return nullptr;
    // On POSIX, opening a directory read-only succeeds, so Read mode checks with fstat and reports
    // EISDIR through errno, as the header promises callers.
    if (mode == OpenMode::Read) {
        struct stat st;
        if (fstat(fd.Get(), &st) == 0 && S_ISDIR(st.st_mode)) {
            fd.Reset();
            errno = EISDIR;
            return nullptr;
        }
    }
    // Release hands the descriptor to the stream. On the early returns above, fd's destructor
    // closes it instead.
    return std::make_unique<FileStream>(fd.Release(), path, r, w);
}

FileStream::FileStream(int fd, std::string name, bool canRead, bool canWrite)
    : ByteStream(std::move(name), canRead, canWrite), fd_(fd) {}

FileStream::~FileStream() {
    // After Close() the descriptor is invalid, so nothing is flushed twice. The fd_ member's own
    // destructor closes a descriptor still held.
    if (fd_.Valid()) {
        try {
            CloseBuffer();
        } catch (...) {
            // A destructor cannot report; Close() is the checked path.
        }
    }
}

void FileStream::Close() {
    if (!fd_.Valid()) return;
    try {
        CloseBuffer();
    } catch (...) {
        // If the flush fails, the descriptor is closed with its result ignored, and the write
        // error is passed on. A later destructor then finds nothing to flush.
        fd_.Reset();
        throw;
    }
    // close can report a write error the system deferred, so its result decides success.
    if (fd_.Close() != 0) throw VurError("Cannot write " + Name());
}

size_t FileStream::RawRead(int64_t pos, void* dst, size_t n) {
    // No file reaches this far; the system would refuse the offset.
    if (pos > std::numeric_limits<int64_t>::max() - static_cast<int64_t>(n)) return 0;
    auto* out = static_cast<uint8_t*>(dst);
    size_t done = 0;
    while (done < n) {
        // pread takes an absolute offset, so the file offset is never used and no lseek is needed.
        // The loop covers partial reads and retries calls interrupted by a signal (EINTR).
        const ssize_t got = ::pread(fd_.Get(), out + done, n - done, pos + static_cast<int64_t>(done));
        if (got < 0) {
            if (errno == EINTR) continue;
            throw VurError("Cannot read " + Name());
        }
        // Zero means the end of the file. The short total tells ByteStream the data has ended.
        if (got == 0) break;
        done += static_cast<size_t>(got);
    }
    return done;
}

void FileStream::RawWrite(int64_t pos, const void* src, size_t n) {
    const auto* in = static_cast<const uint8_t*>(src);
    size_t done = 0;
    while (done < n) {
        // pwrite may write fewer bytes than asked, so the loop continues from the offset already
        // reached.
        const ssize_t put = ::pwrite(fd_.Get(), in + done, n - done, pos + static_cast<int64_t>(done));
        if (put < 0) {
            if (errno == EINTR) continue;
            throw VurError("Cannot write " + Name());
        }
        done += static_cast<size_t>(put);
    }
}

int64_t FileStream::RawSize() {
    struct stat st;
    if (fstat(fd_.Get(), &st) != 0) throw VurError("Cannot read " + Name());
    return st.st_size;
}

void FileStream::RawTruncate(int64_t size) {
    if (ftruncate(fd_.Get(), size) != 0) throw VurError("Cannot write " + Name());
}

// ---------------------------------------------------------------- memory

MemoryStream::MemoryStream() : ByteStream("memory", true, true) {}
MemoryStream::MemoryStream(std::vector<uint8_t> data) : ByteStream("memory", true, true), data_(std::move(data)) {}
MemoryStream::MemoryStream(const std::string& data)
    : ByteStream("memory", true, true), data_(data.begin(), data.end()) {}
// Exceptions from the final flush, from the Observer or from growing the vector, are dropped here.
MemoryStream::~MemoryStream() {
    try {
        CloseBuffer();
    } catch (...) {
    }
}

const std::vector<uint8_t>& MemoryStream::Data() {
    // Flushing first puts bytes still in the buffer into data_.
    Flush();
    return data_;
}

size_t MemoryStream::RawRead(int64_t pos, void* dst, size_t n) {
    // A position at or past the end reads nothing, which ByteStream takes as the end.
    if (pos >= static_cast<int64_t>(data_.size())) return 0;
    const size_t take = std::min(n, data_.size() - static_cast<size_t>(pos));
    std::memcpy(dst, data_.data() + pos, take);
    return take;
}

void MemoryStream::RawWrite(int64_t pos, const void* src, size_t n) {
    const size_t need = static_cast<size_t>(pos) + n;
    // Writing past the end grows the vector, and any gap is filled with zero bytes. With a size of
    // 10, a write of 5 bytes at position 20 resizes to 25 and leaves bytes 10 to 19 zero.
    if (data_.size() < need) data_.resize(need);
    std::memcpy(data_.data() + pos, src, n);
}

int64_t MemoryStream::RawSize() { return static_cast<int64_t>(data_.size()); }

// A size larger than the current one grows the vector with zero bytes.
void MemoryStream::RawTruncate(int64_t size) { data_.resize(static_cast<size_t>(size)); }

}  // namespace vur
