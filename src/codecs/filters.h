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
// "Internal error".
void FilterBlock(TBlockIO& io, bool forward, int32_t n);

// Returns a PPMd method code 2..8 for the source; expects and leaves the
// source at position 0. Never fails.
int DetectFilter(ByteStream& source);
// DetectFilter's result plus 8, or 10 for results outside 3..8.
int DetectFilterBZip2(ByteStream& source);

}  // namespace vur
