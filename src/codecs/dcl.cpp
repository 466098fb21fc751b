// SPDX-License-Identifier: MIT
// DCL Implode decoder: three fixed canonical codes, a 4 KiB buffer that is both dictionary and output.
#include "codecs/dcl.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace vur {
namespace {

// A power of two, so masking with kBufferSize - 1 wraps a match source back into the buffer, which
// holds the last 4096 output bytes.
constexpr unsigned kBufferSize = 4096;
constexpr unsigned kMaxCodeLen = 13;
// The largest length the length code can express: base 264 of symbol 15 plus 8 extra bits of 255
// gives 519, which is taken as the end code rather than a match.
constexpr unsigned kEndLength = 519;

// A canonical code: codes per length, and the symbols ordered by length,
// then by value.
struct DclHuffman {
    uint16_t Count[kMaxCodeLen + 1];
    uint16_t Symbol[256];
};

// Code descriptions: one byte per run of symbols, low nibble the code
// length, high nibble the run length minus one.
constexpr uint8_t kLiteralRuns[] = {
    0x0B, 0x7C, 0x08, 0x07, 0x1C, 0x07, 0xBC, 0x0D, 0x4C, 0x04, 0x0A, 0x08, 0x0C, 0x0A, 0x0C, 0x0A, 0x08, 0x17, 0x08,
    0x09, 0x07, 0x06, 0x07, 0x08, 0x07, 0x06, 0x37, 0x08, 0x17, 0x18, 0x0C, 0x0B, 0x07, 0x09, 0x0B, 0x0C, 0x06, 0x07,
    0x16, 0x05, 0x07, 0x18, 0x06, 0x0B, 0x09, 0x06, 0x07, 0x16, 0x07, 0x0B, 0x26, 0x07, 0x09, 0x08, 0x19, 0x0B, 0x08,
    0x0B, 0x09, 0x0C, 0x08, 0x0C, 0x05, 0x26, 0x05, 0x26, 0x05, 0x0B, 0x07, 0x05, 0x06, 0x15, 0x06, 0x0A, 0x35, 0x08,
    0x07, 0x18, 0x0A, 0x1B, 0x2C, 0xFD, 0xFD, 0xFD, 0xFC, 0xFC, 0xFC, 0x0D, 0x0C, 0x2D, 0x0C, 0x2D, 0x0C, 0x3D, 0x0C,
    0x2D, 0x2C, 0xAD};
constexpr uint8_t kLengthRuns[] = {0x02, 0x23, 0x24, 0x35, 0x26, 0x17};
constexpr uint8_t kDistanceRuns[] = {0x02, 0x14, 0x35, 0xE6, 0xF7, 0x97, 0xF8};
static_assert(sizeof(kLiteralRuns) == 98);

constexpr uint16_t kLengthBase[16] = {3, 2, 4, 5, 6, 7, 8, 9, 10, 12, 16, 24, 40, 72, 136, 264};
constexpr uint8_t kLengthExtra[16] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};

// Expands the runs into one code length per symbol, counts the symbols of each length, then places
// the symbols by length and value. For example, run byte 0x23 gives three symbols of length 3.
void Build(DclHuffman& h, const uint8_t* runs, size_t nruns) {
    uint8_t lens[256];
    unsigned n = 0;
    for (size_t i = 0; i < nruns; ++i)
        for (unsigned k = 0; k <= (runs[i] >> 4u) && n < 256; ++k) lens[n++] = runs[i] & 15u;
    std::memset(h.Count, 0, sizeof h.Count);
    for (unsigned s = 0; s < n; ++s) ++h.Count[lens[s]];
    unsigned offs[kMaxCodeLen + 2];
    offs[1] = 0;
    // offs[len] becomes the index in Symbol of the first symbol with code length len.
    for (unsigned len = 1; len <= kMaxCodeLen; ++len) offs[len + 1] = offs[len] + h.Count[len];
    for (unsigned s = 0; s < n; ++s)
        if (lens[s] != 0) h.Symbol[offs[lens[s]]++] = static_cast<uint16_t>(s);
    h.Count[0] = 0;
}

struct TTables {
    DclHuffman Literal, Length, Distance;
    TTables() {
        Build(Literal, kLiteralRuns, sizeof kLiteralRuns);
        Build(Length, kLengthRuns, sizeof kLengthRuns);
        Build(Distance, kDistanceRuns, sizeof kDistanceRuns);
    }
};

// The end of input unwinds the decoding to DclDecode.
struct TInputEnded {};

class TDecoder {
public:
    TDecoder(TDclInput in, void* inDesc, TDclOutput out, void* outDesc)
        : in_(in), inDesc_(inDesc), out_(out), outDesc_(outDesc) {}

    int Run(const TTables& t);
    // Hands out what is buffered; true when the callback accepted it.
    bool FlushRest() { return next_ == 0 || out_(outDesc_, buf_, next_) == 0; }

private:
    // Takes n bits, least significant first, refilling a byte at a time from the input callback.
    // With n at most 8, at most 15 bits are ever held.
    unsigned Bits(unsigned n) {
        while (count_ < n) {
            if (have_ == 0) {
                have_ = in_(inDesc_, &ptr_);
                if (have_ == 0 || ptr_ == nullptr) throw TInputEnded{};
            }
            bitbuf_ |= static_cast<uint32_t>(*ptr_++) << count_;
            --have_;
            count_ += 8;
        }
        const uint32_t v = bitbuf_ & ((uint32_t{1} << n) - 1);
        bitbuf_ >>= n;
        count_ -= n;
        return v;
    }
    // Canonical decoding one bit at a time: code minus first is the offset among the codes of the
    // current length. It is accepted when that offset is below Count[len].
    unsigned Decode(const DclHuffman& h) {
        int code = 0, first = 0, index = 0;
        for (unsigned len = 1; len <= kMaxCodeLen; ++len) {
            code |= static_cast<int>(Bits(1) ^ 1u);  // Huffman bits are stored inverted
            const int count = h.Count[len];
            if (code - first < count) return h.Symbol[index + (code - first)];
            index += count;
            first = (first + count) * 2;
            code *= 2;
        }
        return 0;  // not reached: the three codes are complete
    }
    // Appends one byte; false when a full buffer was refused.
    bool Put(unsigned char c) {
        buf_[next_++] = c;
        return next_ < kBufferSize || HandOut();
    }
    // After the first full buffer leaves, every distance up to 4096 finds earlier bytes in the
    // ring, so first_ turns off the distance check.
    bool HandOut() {
        if (out_(outDesc_, buf_, kBufferSize) != 0) return false;
        next_ = 0;
        first_ = false;
        return true;
    }

    TDclInput in_;
    void* inDesc_;
    TDclOutput out_;
    void* outDesc_;
    unsigned char* ptr_ = nullptr;
    unsigned have_ = 0;
    uint32_t bitbuf_ = 0;
    unsigned count_ = 0;
    unsigned next_ = 0;
    bool first_ = true;
    unsigned char buf_[kBufferSize];
};

int TDecoder::Run(const TTables& t) {
    // Mode 0 stores literals as plain 8-bit bytes; mode 1 codes them with the literal code.
    const unsigned mode = Bits(8);
    if (mode > 1) return dclBadLiteralMode;
    // The number of low distance bits: 4, 5 or 6.
    const unsigned dictBits = Bits(8);
    if (dictBits < 4 || dictBits > 6) return dclBadDictionary;
    for (;;) {
        if (Bits(1) == 0) {
            const unsigned c = mode == 0 ? Bits(8) : Decode(t.Literal);
            if (!Put(static_cast<unsigned char>(c))) return dclStopped;
            continue;
        }
        const unsigned sym = Decode(t.Length);
        unsigned len = kLengthBase[sym] + Bits(kLengthExtra[sym]);
        if (len == kEndLength) return dclOk;
        // Length-2 matches take only 2 low bits, so their distance is at most (high << 2) + 4.
        const unsigned lowBits = len == 2 ? 2 : dictBits;
        const unsigned high = Decode(t.Distance);
        const unsigned dist = (high << lowBits) + Bits(lowBits) + 1;
        // Until the first hand-out, next_ counts all output, so a larger distance reaches before
        // the first byte.
        if (first_ && dist > next_) return dclBadDistance;
        while (len > 0) {
            const unsigned src = (next_ - dist) & (kBufferSize - 1);
            // Each piece stops at the buffer end for both destination and source, so neither
            // pointer runs past buf_.
            const unsigned n = std::min({len, kBufferSize - next_, kBufferSize - src});
            unsigned char* d = buf_ + next_;
            const unsigned char* s = buf_ + src;
            // When the source trails the destination by less than the piece, the copy goes byte by
            // byte. Bytes just written then repeat, which memmove would not do.
            if (src < next_ && next_ - src < n) {
                for (unsigned k = 0; k < n; ++k) d[k] = s[k];  // overlap repeats the recent bytes
            } else {
                std::memmove(d, s, n);
            }
            next_ += n;
            len -= n;
            if (next_ == kBufferSize && !HandOut()) return dclStopped;
        }
    }
}

}  // namespace

int DclDecode(TDclInput in, void* inDesc, TDclOutput out, void* outDesc) {
    // The function-local static is built once, on the first call, and C++ makes that
    // initialisation thread-safe.
    static const TTables tables;
    TDecoder d(in, inDesc, out, outDesc);
    int result;
    try {
        result = d.Run(tables);
    } catch (const TInputEnded&) {
        result = dclInputEnded;
    }
    // A stop leaves the rest unflushed. Otherwise the partial buffer is handed out, and a refusal
    // turns only an Ok result into dclStopped; error results keep their code.
    if (result != dclStopped && !d.FlushRest() && result == dclOk) result = dclStopped;
    return result;
}

}  // namespace vur
