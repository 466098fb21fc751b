// SPDX-License-Identifier: MIT
// TBlockIO and the block stream ends: how the block codecs (PPMd, BZip2) take and deliver their blocks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/crc32.h"

namespace vur {

class ByteStream;

// VUR2 entries are coded in blocks of this size (PPMd, BZip2, filters).
constexpr int32_t kVur2BlockSize = 16777216;

// What a block encoder reads: Read fills block with the next up to cap bytes
// (short only at the end of the input) and returns the count, 0 at the end.
// Adapters (a filter) wrap another source and change the block in place.
class BlockSource {
public:
    virtual ~BlockSource() = default;
    virtual size_t Read(uint8_t* block, size_t cap) = 0;
    // Bytes still to come as far as known; only a hint (memory warm-up).
    virtual int64_t Remaining() = 0;
};

// What a block decoder writes to: every block of kVur2BlockSize bytes, then
// the shorter last one, each exactly once. The sink may change the block in
// place (a filter); the codec does not look at it again.
class BlockSink {
public:
    virtual ~BlockSink() = default;
    virtual void Write(uint8_t* block, size_t n) = 0;
};

// The entry's end of an encoding chain: reads the source and folds the raw
// bytes into the entry's CRC before anything else sees them.
class EntrySource final : public BlockSource {
public:
    EntrySource(ByteStream& source, TCrc32& crc) : source_(source), crc_(crc) {}
    size_t Read(uint8_t* block, size_t cap) override;
    int64_t Remaining() override;

private:
    ByteStream& source_;
    TCrc32& crc_;
};

// The entry's end of a decoding chain: folds each block into the entry's CRC,
// counts it and writes it to the output (none when testing).
class EntrySink final : public BlockSink {
public:
    EntrySink(TCrc32& crc, ByteStream* out) : crc_(crc), out_(out) {}
    void Write(uint8_t* block, size_t n) override;
    int64_t Length() const { return length_; }

private:
    TCrc32& crc_;
    ByteStream* out_;
    int64_t length_ = 0;
};

// A block codec's view of one entry: the block buffer (kVur2BlockSize bytes,
// owned by the caller) and the chain it reads (encoding) or writes (decoding).
struct TBlockIO {
    uint8_t* Buffer = nullptr;
    BlockSource* Source = nullptr;  // encoding
    BlockSink* Sink = nullptr;      // decoding
    int32_t Avail = 0;              // encoding: bytes of the buffer not yet served
    int32_t Pos = 0;                // encoding: next byte to serve; decoding: bytes held
};

}  // namespace vur
