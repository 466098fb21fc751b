// SPDX-License-Identifier: MIT
// The older container decoder's state laid open, for the decoder itself and for tests.
#pragma once

#include <cstdint>

#include "formats/drav.h"
#include "formats/vurold.h"

namespace vur {

constexpr int32_t kVurOldBlockSize = 16777216;
constexpr int kVurOldSymbols = 504;  // 0 escape, 1..256 bytes, 257..503 matches of 4..250
constexpr uint32_t kVurOldHashed = 65540;

struct TCountTable {
    uint32_t Key;
    uint32_t Total;  // the sum of Count
    uint8_t Count[kVurOldSymbols];
};

// Plain data: a zeroed allocation is the fresh state once Order0, Decoder and
// Hashed are set.
class TUnVur {
public:
    TCountTable* Hashed;  // kVurOldHashed tables, allocated apart
    TCountTable Order1[256];
    TCountTable Order0;
    TFreqDecoder Decoder;
    uint8_t Buffer[kVurOldBlockSize];
    int32_t MatchLong[1 << 20];
    int32_t MatchShort[1 << 20];
    int32_t MatchLast2[65536];
};

// The order-3 table for key: an empty table or the key's own among the four
// probed, else the least used of them, reset for key.
TCountTable& FindContext(TUnVur& u, uint32_t key);

}  // namespace vur
