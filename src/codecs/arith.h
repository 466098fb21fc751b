// SPDX-License-Identifier: MIT
// The binary arithmetic coder of FENO with its two-rate adaptive bit counters.
#pragma once

#include <cstdint>

#include "base/stream.h"

namespace vur {

// Probability that the next bit is 1, as (P1 + P2) / 2^17. P1 adapts by 1/8
// of the distance per bit, P2 by 1/64; they stay within 7..65528 and
// 63..65472, so no coding interval ever becomes empty.
struct TCounter {
    uint16_t P1 = 0x8000;
    uint16_t P2 = 0x8000;
};

// Interval [Low, High], both ends included. There is no carry: a byte leaves
// only when the top bytes of Low and High agree.
struct TEncoder {
    ByteStream* Stream = nullptr;
    uint32_t Low = 0;
    uint32_t High = 0xFFFFFFFF;
};

struct TDecoder {
    ByteStream* Stream = nullptr;
    uint32_t Low = 0;
    uint32_t High = 0xFFFFFFFF;
    uint32_t Code = 0;
    // Bytes asked for past the end of Stream (each one entered Code as -1).
    // A stream decoded with the bit sequence it was written with never reads
    // past its own end, so a non-zero count means the input was cut short.
    uint64_t Missing = 0;
};

// Sets the counter to the starting estimate 0x8000/0x8000.
inline void ResetCounter(TCounter& c) { c = TCounter{}; }

// Split point of the interval: a 1 takes [Low, mid], a 0 takes [mid + 1, High].
inline uint32_t SplitPoint(uint32_t low, uint32_t high, const TCounter& c) {
    const uint64_t p = static_cast<uint64_t>(c.P1) + c.P2;
    return low + static_cast<uint32_t>((static_cast<uint64_t>(high - low) * p) >> 17);
}

inline void UpdateCounter(TCounter& c, int bit) {
    // Branch-free form of: a 1 moves P toward 65535, a 0 toward 0, by
    // (distance >> shift) either way. flip turns P into 65535 - P for a 1;
    // (d ^ neg) - neg negates d for a 0.
    const uint32_t flip = (0u - static_cast<uint32_t>(bit)) & 0xFFFFu;
    const uint32_t neg = static_cast<uint32_t>(bit) - 1u;
    const uint32_t d1 = (c.P1 ^ flip) >> 3;
    const uint32_t d2 = (c.P2 ^ flip) >> 6;
    c.P1 = static_cast<uint16_t>(c.P1 + ((d1 ^ neg) - neg));
    c.P2 = static_cast<uint16_t>(c.P2 + ((d2 ^ neg) - neg));
}

// Codes bit (0 or 1) with the counter's probability, then adapts the counter.
inline void EncodeBit(TEncoder& e, TCounter& c, int bit) {
    const uint32_t mid = SplitPoint(e.Low, e.High, c);
    const uint32_t take = 0u - static_cast<uint32_t>(bit);
    e.High = (mid & take) | (e.High & ~take);
    e.Low = (e.Low & take) | ((mid + 1) & ~take);
    UpdateCounter(c, bit);
    while ((e.Low ^ e.High) < 0x1000000u) {
        e.Stream->WriteByte(static_cast<uint8_t>(e.High >> 24));
        e.Low <<= 8;
        e.High = (e.High << 8) + 255;
    }
}

// Next byte of the decoder's input. Past its end the format adds the
// end-of-file value -1 as 32 bits (all ones) and decoding goes on with
// garbage that the entry's CRC reveals; Missing counts those bytes.
inline uint32_t DecoderNextByte(TDecoder& d) {
    const int b = d.Stream->ReadByte();
    d.Missing += b < 0 ? 1u : 0u;
    return static_cast<uint32_t>(b);
}

// Mirror of EncodeBit: returns the bit and adapts the counter the same way.
inline int DecodeBit(TDecoder& d, TCounter& c) {
    const uint32_t mid = SplitPoint(d.Low, d.High, c);
    const int bit = mid >= d.Code ? 1 : 0;
    // Masks rather than a branch: the bit is as unpredictable as the data.
    const uint32_t take = 0u - static_cast<uint32_t>(bit);
    d.High = (mid & take) | (d.High & ~take);
    d.Low = (d.Low & take) | ((mid + 1) & ~take);
    UpdateCounter(c, bit);
    while ((d.Low ^ d.High) < 0x1000000u) {
        d.Low <<= 8;
        d.High = (d.High << 8) + 255;
        d.Code = (d.Code << 8) + DecoderNextByte(d);
    }
    return bit;
}

// Ends a coded stream with the four bytes of High, big-endian. Called once.
void FlushEncoder(TEncoder& e);

// Reads the four start bytes into Code. Called once, before the first bit.
void InitDecoder(TDecoder& d);

// Codes the n-bit value, most significant bit first, through the binary tree
// of counters row[1 .. 2^n - 1] (row[0] is never used).
inline void EncodeTree(TEncoder& e, TCounter* row, int n, uint32_t value) {
    uint32_t node = 1;
    for (int b = n - 1; b >= 0; --b) {
        const int bit = static_cast<int>((value >> b) & 1);
        EncodeBit(e, row[node], bit);
        node = 2 * node + static_cast<uint32_t>(bit);
    }
}

// Returns a value in 0 .. 2^n - 1.
inline uint32_t DecodeTree(TDecoder& d, TCounter* row, int n) {
    uint32_t node = 1;
    for (int b = 0; b < n; ++b) node = 2 * node + static_cast<uint32_t>(DecodeBit(d, row[node]));
    return node - (1u << n);
}

}  // namespace vur
