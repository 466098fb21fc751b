// SPDX-License-Identifier: MIT
// Where an entry is made before it is written to the archive: memory up to a limit, then an unnamed temporary file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/stream.h"

namespace vur {

// What a ScratchStream held, taken out of it: bytes in memory or in an
// unnamed file (closed when the fragment goes).
class TFragment {
public:
    TFragment() = default;
    TFragment(TFragment&& o) noexcept;
    TFragment& operator=(TFragment&& o) noexcept;
    ~TFragment();

    int64_t Size() const { return size_; }
    // Appends the bytes to out, through buffer (any size above 0).
    void CopyTo(ByteStream& out, uint8_t* buffer, size_t bufferSize) const;

private:
    friend class ScratchStream;
    std::vector<uint8_t> memory_;
    int fd_ = -1;
    int64_t size_ = 0;
};

// A stream that keeps what is written in memory until it grows past
// memoryLimit bytes, and from then on in an unnamed temporary file in the
// folder dirFd (named dirPath in messages), so that a large entry takes
// disk space beside the archive rather than memory. Take hands the content
// over and leaves the stream empty for the next entry.
class ScratchStream : public ByteStream {
public:
    ScratchStream(int dirFd, std::string dirPath, int64_t memoryLimit);
    ~ScratchStream() override;

    TFragment Take();

protected:
    size_t RawRead(int64_t pos, void* dst, size_t n) override;
    void RawWrite(int64_t pos, const void* src, size_t n) override;
    int64_t RawSize() override;
    void RawTruncate(int64_t size) override;

private:
    void Spill();

    int dirFd_;
    std::string dirPath_;
    int64_t memoryLimit_;
    std::vector<uint8_t> memory_;
    int fd_ = -1;
};

}  // namespace vur
