// SPDX-License-Identifier: MIT
// The DRAV decoder's state laid open, for the decoder itself and for tests that set up or inspect models.
#pragma once

#include <cstdint>

#include "formats/drav.h"

namespace vur {

constexpr int32_t kDravBlockSize = 16777216;
constexpr int kDravSymbols = 511;  // 0..255 literals, 256..509 matches of 3..256, 510 escape
constexpr int kDravEscape = 510;
constexpr int kDravRing = 64;

// Entry 0 is the 16-bit total (the sum of the counts modulo 65,536), entry
// 1 + s the count of symbol s.
struct TFreqTable {
    uint16_t E[512];
};

// Plain data, so that a zeroed allocation is the state of a fresh object once
// Order0 and IdxFreq are set.
class TUnDrav {
public:
    TFreqTable Contexts[1024];
    TFreqTable Order0;
    TFreqTable Excluded;
    TFreqTable IdxFreq;
    TFreqDecoder Decoder;
    uint8_t Buffer[kDravBlockSize];
    uint8_t SlotHead[65536];
    uint32_t Slots[65536][kDravRing];
};

}  // namespace vur
