// SPDX-License-Identifier: MIT
// The binary arithmetic coder of FENO with its two-rate adaptive bit counters.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "base/stream.h"

namespace vur {

// Probability that the next bit is 1, as (P1 + P2) / 2^17. P1 adapts by 1/8
// of the distance per bit, P2 by 1/64; they stay within 7..65528 and
// 63..65472, so no coding interval ever becomes empty.
struct TCounter {
    uint16_t P1 = 0x8000;
    uint16_t P2 = 0x8000;
};
static_assert(sizeof(TCounter) == 4);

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

// The decoder held in locals for hot loops: load it from a TDecoder, decode
// whole trees, save it back. Same results, bit for bit, as DecodeBit and
// DecodeTree on the same input, up to the first byte read past the input's
// end (decoders discard everything from that point on).
//
// The state is Low, Range = High - Low and Offset = Code - Low, each below
// 2^32 (kept in 64-bit registers to spare conversions):
//  - the split's offset from Low, r = (Range * P) >> 17, is below Range, so
//    Low + r and Range - (r + 1) neither overflow nor wrap;
//  - while every byte read is a real byte, Low <= Code <= High holds (a 1
//    keeps Code in the lower part, a 0 in the upper part, and a
//    normalisation step shifts three numbers with the same top byte), so
//    0 <= Offset <= Range and "r >= Offset" is exactly "mid >= Code";
class TDecoderState {
public:
    explicit TDecoderState(const TDecoder& d)
        : stream_(d.Stream), low_(d.Low), range_(static_cast<uint32_t>(d.High - d.Low)),
          offset_(static_cast<uint32_t>(d.Code - d.Low)), missing_(d.Missing) {}

    void Save(TDecoder& d) const {
        d.Low = static_cast<uint32_t>(low_);
        d.High = static_cast<uint32_t>(low_ + range_);
        d.Code = static_cast<uint32_t>(low_ + offset_);
        d.Missing = missing_;
    }

    // Bytes read past the input's end so far.
    uint64_t Missing() const { return missing_; }

    // DecodeTree with n = N over row[1 .. 2^N - 1].
    template <int N>
    uint32_t Tree(TCounter* row) {
        // Each step loads the counters of both children of its node before
        // its bit is known, so the next step need not wait for a load.
        size_t node = 1;
        uint32_t w = LoadCounter(row + 1);
        uint64_t p = Probability(w);
#pragma GCC unroll 16
        for (int i = 0; i < N; ++i) {
            const uint64_t r = (range_ * p) >> 17;
            uint64_t pair = 0;
            if (i + 1 < N) pair = LoadPair(row + 2 * node);
            // The rows are larger than the first-level cache: the eight
            // counters three levels down share one line, fetched early.
            if (i + 3 < N) __builtin_prefetch(row + 8 * node);
            // A branch on the bit: mostly predicted, it lets the next bit's
            // split start before this comparison is done.
            if (r >= offset_) {
                // A 1: P moves toward 65535 (~w holds 65535 - P in both
                // halves; the steps never carry across the halves).
                const uint32_t x = ~w;
                StoreCounter(row + node, w + (((x >> 3) & 0x1FFFu) | ((x >> 6) & 0x3FF0000u)));
                range_ = r;
                node = 2 * node + 1;
                w = static_cast<uint32_t>(pair >> 32);
            } else {
                StoreCounter(row + node, w - (((w >> 3) & 0x1FFFu) | ((w >> 6) & 0x3FF0000u)));
                const uint64_t rest = r + 1;
                range_ -= rest;
                offset_ -= rest;
                low_ += rest;
                node = 2 * node;
                w = static_cast<uint32_t>(pair);
            }
            if (i + 1 < N) p = Probability(w);
            if ((low_ ^ (low_ + range_)) < 0x1000000u) Normalize();
        }
        return static_cast<uint32_t>(node) - (1u << N);
    }

private:
    // A counter as one word: P1 in the low half, P2 in the high half (on a
    // little-endian machine the memory layout of TCounter itself).
    static constexpr bool kWordLayout = std::endian::native == std::endian::little;
    static uint32_t LoadCounter(const TCounter* c) {
        if constexpr (kWordLayout) {
            uint32_t w;
            std::memcpy(&w, c, 4);
            return w;
        }
        return c->P1 | static_cast<uint32_t>(c->P2) << 16;
    }
    static uint64_t LoadPair(const TCounter* c) {
        if constexpr (kWordLayout) {
            uint64_t v;
            std::memcpy(&v, c, 8);
            return v;
        }
        return LoadCounter(c) | static_cast<uint64_t>(LoadCounter(c + 1)) << 32;
    }
    static void StoreCounter(TCounter* c, uint32_t w) {
        if constexpr (kWordLayout) {
            std::memcpy(static_cast<void*>(c), &w, 4);
        } else {
            c->P1 = static_cast<uint16_t>(w);
            c->P2 = static_cast<uint16_t>(w >> 16);
        }
    }
    static uint64_t Probability(uint32_t w) { return (w & 0xFFFFu) + (w >> 16); }

    // The normalisation loop of DecodeBit, in 32-bit arithmetic.
    void Normalize() {
        uint32_t low = static_cast<uint32_t>(low_);
        uint32_t range = static_cast<uint32_t>(range_);
        uint32_t offset = static_cast<uint32_t>(offset_);
        while ((low ^ (low + range)) < 0x1000000u) {
            const int b = stream_->ReadByte();
            missing_ += b < 0 ? 1u : 0u;
            low <<= 8;
            range = (range << 8) + 255;
            offset = (offset << 8) + static_cast<uint32_t>(b);
        }
        low_ = low;
        range_ = range;
        offset_ = offset;
    }

    ByteStream* stream_;
    uint64_t low_, range_, offset_;
    uint64_t missing_;
};

}  // namespace vur
