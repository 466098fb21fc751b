// SPDX-License-Identifier: MIT
// TBlockIO: how the block codecs (PPMd, BZip2) and the filters see the pipeline's buffer.
#pragma once

#include <cstdint>

#include "base/crc32.h"

namespace vur {

class ByteStream;

// VUR2 entries are coded in blocks of this size (PPMd, BZip2, filters).
constexpr int32_t kVur2BlockSize = 16777216;

struct TBlockIO {
    uint8_t* Buffer = nullptr;     // kVur2BlockSize bytes, owned by the pipeline
    ByteStream* Stream = nullptr;  // encoding: the source; decoding: the output or null (test)
    TCrc32* Crc = nullptr;         // the entry's CRC state
    int32_t Method = 0;            // the entry's method code; selects the block filter
    int32_t Avail = 0;             // encoding: bytes of the buffer not yet served
    int32_t Pos = 0;               // encoding: next byte to serve; decoding: bytes held
};

}  // namespace vur
