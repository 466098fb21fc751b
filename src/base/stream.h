// SPDX-License-Identifier: MIT
// Buffered byte streams with 64-bit seek, tell, size and truncate.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "base/unique_fd.h"

namespace vur {

// A buffered stream over a random-access backend (a file or memory).
// One 64 KiB buffer serves either reading or writing; switching direction
// or seeking outside the buffered range flushes it.
//
// Contracts:
//  - Read() fills the whole request unless the stream ends; a short count
//    means end of data (and sets Eof()). Codec block boundaries depend on it.
//  - Seek() flushes pending writes and clears Eof(). A seek for reading that
//    lands inside the bytes already buffered reuses them.
//  - Tell() counts bytes still held in the buffer.
//  - Backend failures raise VurError naming the stream.
//  - Not thread-safe; one thread uses a stream at a time.
class ByteStream {
public:
    static constexpr size_t kBufferSize = 65536;

    virtual ~ByteStream();
    ByteStream(const ByteStream&) = delete;
    ByteStream& operator=(const ByteStream&) = delete;

    size_t Read(void* dst, size_t n);
    // Next byte, or -1 at the end.
    int ReadByte() {
        if (pos_ < end_) return buf_[pos_++];
        return ReadByteSlow();
    }
    void Write(const void* src, size_t n);
    void WriteByte(uint8_t b) {
        if (pos_ < wlimit_) {
            buf_[pos_++] = b;
            return;
        }
        WriteByteSlow(b);
    }

    void Seek(int64_t pos);
    int64_t Tell() const { return base_ + static_cast<int64_t>(pos_); }
    int64_t Size();
    // Cuts the stream at pos; the position is left at pos.
    void Truncate(int64_t pos);
    void Flush();
    bool Eof() const { return eof_; }
    // Moves forward (or back) by delta from the current position; a move
    // beyond the largest position stops there.
    void Skip(int64_t delta) {
        const int64_t at = Tell();
        Seek(delta > 0 && delta > std::numeric_limits<int64_t>::max() - at ? std::numeric_limits<int64_t>::max() : at + delta);
    }

    bool CanRead() const { return canRead_; }
    bool CanWrite() const { return canWrite_; }
    const std::string& Name() const { return name_; }

    // Called after every backend transfer (about every 64 KiB) with the number
    // of bytes moved; may throw (CancelledError) to abandon the operation.
    std::function<void(size_t)> Observer;

protected:
    ByteStream(std::string name, bool canRead, bool canWrite);

    // Backend: positional transfers. RawRead returns fewer than n only at the end.
    virtual size_t RawRead(int64_t pos, void* dst, size_t n) = 0;
    virtual void RawWrite(int64_t pos, const void* src, size_t n) = 0;
    virtual int64_t RawSize() = 0;
    virtual void RawTruncate(int64_t size) = 0;
    // Releases the backend; flushes first. Safe to call twice.
    void CloseBuffer();

private:
    int ReadByteSlow();
    void WriteByteSlow(uint8_t b);
    void Fill();
    void FlushWrites();
    void Notify(size_t n) {
        if (Observer) Observer(n);
    }

    std::unique_ptr<uint8_t[]> buf_;
    int64_t base_ = 0;   // stream position of buf_[0]
    size_t pos_ = 0;     // cursor inside the buffer
    size_t end_ = 0;     // valid bytes when reading (0 while writing)
    size_t wlimit_ = 0;  // kBufferSize while writing, else 0
    bool writing_ = false;
    bool eof_ = false;
    bool canRead_;
    bool canWrite_;
    std::string name_;
};

enum class OpenMode {
    Read,       // existing file, read only
    Create,     // create or truncate, read and write
    ReadWrite,  // existing file, read and write
};

// A stream over a POSIX file descriptor. The stream owns the descriptor.
class FileStream : public ByteStream {
public:
    // Opens path; returns null when it cannot be opened (errno is kept).
    static std::unique_ptr<FileStream> Open(const std::string& path, OpenMode mode);
    // Takes ownership of fd; name is used in messages.
    FileStream(int fd, std::string name, bool canRead, bool canWrite);
    ~FileStream() override;

    // Flushes and closes; raises VurError when the final write fails.
    void Close();
    int Fd() const { return fd_.Get(); }

protected:
    size_t RawRead(int64_t pos, void* dst, size_t n) override;
    void RawWrite(int64_t pos, const void* src, size_t n) override;
    int64_t RawSize() override;
    void RawTruncate(int64_t size) override;

private:
    UniqueFd fd_;
};

// A stream over a byte vector, for tests and small in-memory work.
class MemoryStream : public ByteStream {
public:
    MemoryStream();
    explicit MemoryStream(std::vector<uint8_t> data);
    explicit MemoryStream(const std::string& data);
    ~MemoryStream() override;
    // The bytes written so far (flushes first).
    const std::vector<uint8_t>& Data();

protected:
    size_t RawRead(int64_t pos, void* dst, size_t n) override;
    void RawWrite(int64_t pos, const void* src, size_t n) override;
    int64_t RawSize() override;
    void RawTruncate(int64_t size) override;

private:
    std::vector<uint8_t> data_;
};

}  // namespace vur
