// SPDX-License-Identifier: MIT
// Block data filters (Exe, Delta, Pic) and filter detection from file headers.
#pragma once

#include <cstdint>

#include "codecs/block_io.h"

namespace vur {

class ByteStream;

// Applies the filter of io.Method (2..8 or 10..16) to the first n bytes of
// io.Buffer, forward (before encoding) or inverse (after decoding). Codes
// without a filter (2, 10) leave the block alone; other codes raise
// "Internal error", as does n outside 0..kVur2BlockSize.
void FilterBlock(TBlockIO& io, bool forward, int32_t n);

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
