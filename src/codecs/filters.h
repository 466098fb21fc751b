// SPDX-License-Identifier: MIT
// Block data filters (Exe, Delta, Pic) and filter detection from file headers.
#pragma once

#include <cstdint>

#include "codecs/block_io.h"

namespace vur {

class ByteStream;

// A block filter: none, Exe, Delta with its distance, or Pic.
enum class FilterKind { None, Exe, Delta, Pic };
struct BlockFilter {
    FilterKind Kind = FilterKind::None;
    int Distance = 0;  // Delta: 1..4
};

// The filter of a PPMd or BZip2 method code (2..8, 10..16; 2 and 10 have
// none); "Internal error" for any other code.
BlockFilter FilterOfMethod(int32_t method);

// Applies f to buf[0..n), forward (before encoding) or inverse (after
// decoding); "Internal error" for n outside 0..kVur2BlockSize.
void FilterBlock(const BlockFilter& f, bool forward, uint8_t* buf, int32_t n);

// The filter as a stage of a block chain: the source serves next's blocks
// filtered forward, the sink undoes the filter on each block and hands it on.
// Both work in place on the codec's block buffer.
class FilteringSource final : public BlockSource {
public:
    FilteringSource(const BlockFilter& f, BlockSource& next) : filter_(f), next_(next) {}
    size_t Read(uint8_t* block, size_t cap) override;
    int64_t Remaining() override { return next_.Remaining(); }

private:
    BlockFilter filter_;
    BlockSource& next_;
};

class UnfilteringSink final : public BlockSink {
public:
    UnfilteringSink(const BlockFilter& f, BlockSink& next) : filter_(f), next_(next) {}
    void Write(uint8_t* block, size_t n) override;

private:
    BlockFilter filter_;
    BlockSink& next_;
};

// The transforms, in place on buf[0..n). Each is length-preserving and the
// inverse undoes the forward for every n and every content; nothing carries
// over between calls. n <= 0 leaves the buffer alone.
//  - ExeFilter: x86 E8/E9 relative operands made absolute within the block.
//  - DeltaFilter: distance d (1..4); forward stores byte[j-d] - byte[j].
//  - PicFilter: three-byte pixels counted from the block's end, green as the
//    reference, followed by Delta with distance 3.
void ExeFilter(uint8_t* buf, int32_t n, bool forward);
void DeltaFilter(uint8_t* buf, int32_t n, int d, bool forward);
void PicFilter(uint8_t* buf, int32_t n, bool forward);

// The Delta distance of a method code (4..8, 12..16); "Internal error" for
// any other code. Pic (8, 16) reports the 3 of its Delta step.
int DeltaDistance(int32_t method);

// Returns a PPMd method code 2..8 for the source; expects and leaves the
// source at position 0. Never fails on content (only stream I/O errors
// propagate): anything short, odd or out of range gives 2.
int DetectFilter(ByteStream& source);
// DetectFilter's result plus 8, or 10 for results outside 3..8.
int DetectFilterBZip2(ByteStream& source);

}  // namespace vur
