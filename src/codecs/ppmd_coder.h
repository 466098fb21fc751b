// SPDX-License-Identifier: MIT
// The range coder both PPMd variants use: intervals of a total, carry-less normalisation.
#pragma once

#include <cstdint>

#include "base/error.h"
#include "base/stream.h"
#include "codecs/ppmd_model.h"

namespace vur::ppmd {

constexpr uint32_t kRangeTop = 1u << 24;
constexpr uint32_t kRangeBottom = 1u << 15;

struct TRangeEncoder {
    uint32_t Low = 0;
    uint32_t Range = 0xFFFFFFFFu;
    ByteStream& Out;

    void Encode(uint32_t lo, uint32_t hi, uint32_t total) {
        const uint32_t r = Range / total;
        // Only a total above Range could get here; the stream would be lost.
        if (r == 0) throw VurError("Internal error");
        Low += r * lo;
        Range = r * (hi - lo);
    }
    void Normalize() {
        for (;;) {
            if ((Low ^ (Low + Range)) >= kRangeTop) {
                if (Range >= kRangeBottom) return;
                Range = (0 - Low) & (kRangeBottom - 1);
            }
            Out.WriteByte(static_cast<uint8_t>(Low >> 24));
            Low <<= 8;
            Range <<= 8;
        }
    }
    void Flush() {
        for (int i = 0; i < 4; ++i) {
            Out.WriteByte(static_cast<uint8_t>(Low >> 24));
            Low <<= 8;
        }
    }
};

// Damaged input that would divide by zero or leave an empty interval
// raises TPpmdDamaged.
struct TRangeDecoder {
    uint32_t Low = 0;
    uint32_t Range = 0xFFFFFFFFu;
    uint32_t Code = 0;
    ByteStream& In;

    // Past the end of input every byte reads as all ones.
    uint32_t NextByte() { return static_cast<uint32_t>(In.ReadByte()); }
    void Start() {
        for (int i = 0; i < 4; ++i) Code = (Code << 8) | NextByte();
    }
    uint32_t GetCount(uint32_t total) {
        if (total == 0 || Range < total) throw TPpmdDamaged();
        Range /= total;
        return (Code - Low) / Range;
    }
    void Decode(uint32_t lo, uint32_t hi) {
        Low += Range * lo;
        Range *= hi - lo;
    }
    void Normalize() {
        for (;;) {
            if ((Low ^ (Low + Range)) >= kRangeTop) {
                if (Range >= kRangeBottom) return;
                Range = (0 - Low) & (kRangeBottom - 1);
            }
            Code = (Code << 8) | NextByte();
            Low <<= 8;
            Range <<= 8;
        }
    }
};

}  // namespace vur::ppmd
