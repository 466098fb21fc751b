// SPDX-License-Identifier: MIT
// FENO codec: reduced-offset LZ with a one-step look-ahead over the binary arithmetic coder.
#include "codecs/feno.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/error.h"
#include "base/stream.h"
#include "codecs/arith.h"

namespace vur {

namespace {

constexpr int kMinMatch = 3;
constexpr int kMaxMatch = 258;
constexpr int kSlotsPerContext = 128;
constexpr int kContexts = 65536;
constexpr uint32_t kTagMultiplier = 0x9E3779B1u;
constexpr int kLiteralScore = 248;
// Searches at the last positions of a block read up to 3 bytes past it.
constexpr int64_t kBufferPad = 64;

}  // namespace

class TFeno {
public:
    explicit TFeno(ByteStream& archive)
        : Buffer(new uint8_t[kFenoBlockSize + kBufferPad]()),
          Slots(new uint32_t[static_cast<size_t>(kContexts) * kSlotsPerContext]()),
          SlotHead(new uint8_t[kContexts]()) {
        Encoder.Stream = &archive;
        Decoder.Stream = &archive;
    }

    TCounter LitCounters[256][512];
    TCounter IdxCounters[256][128];
    TEncoder Encoder;
    TDecoder Decoder;
    std::unique_ptr<uint8_t[]> Buffer;
    std::unique_ptr<uint32_t[]> Slots;
    std::unique_ptr<uint8_t[]> SlotHead;
    std::function<void(const TFenoSymbol&)> Trace;

    uint32_t* SlotList(uint32_t context) { return Slots.get() + static_cast<size_t>(context) * kSlotsPerContext; }

    void ResetCounters() {
        for (auto& row : LitCounters)
            for (auto& c : row) ResetCounter(c);
        for (auto& row : IdxCounters)
            for (auto& c : row) ResetCounter(c);
    }
};

bool FenoAvailable() { return true; }

std::unique_ptr<TFeno, TFenoDeleter> NewFeno(ByteStream& archive) {
    return std::unique_ptr<TFeno, TFenoDeleter>(new TFeno(archive));
}

void DeleteFeno(TFeno* f) { delete f; }

void SetFenoTrace(TFeno& feno, std::function<void(const TFenoSymbol&)> trace) { feno.Trace = std::move(trace); }

void FenoExe(uint8_t* b, int64_t n, bool forward) {
    int64_t s = 0;
    for (; s <= n - 9; ++s)
        if (b[s] == 0x50 && b[s + 1] == 0x45 && b[s + 2] == 0 && b[s + 3] == 0) break;
    if (s > n - 9) return;
    for (int64_t k = s; k < n - 8;) {
        if (b[k] != 0xE8 && b[k] != 0xE9) {
            ++k;
            continue;
        }
        uint8_t* op = b + k + 1;
        const int64_t a = static_cast<int32_t>(static_cast<uint32_t>(op[0]) | static_cast<uint32_t>(op[1]) << 8 |
                                               static_cast<uint32_t>(op[2]) << 16 | static_cast<uint32_t>(op[3]) << 24);
        const int64_t next = k + 1;
        int64_t r = a;
        if (forward) {
            if (-next <= a && a < n - next)
                r = a + next;
            else if (0 < a && a < n)
                r = a - n;
        } else if (a < 0) {
            if (a + next >= 0) r = a + n;
        } else {
            if (a < n) r = a - next;
        }
        const uint32_t u = static_cast<uint32_t>(r);
        op[0] = static_cast<uint8_t>(u);
        op[1] = static_cast<uint8_t>(u >> 8);
        op[2] = static_cast<uint8_t>(u >> 16);
        op[3] = static_cast<uint8_t>(u >> 24);
        k += 5;
    }
}

namespace {

inline uint32_t ContextAt(const uint8_t* b, int64_t i) { return b[i - 2] + 256u * b[i - 1]; }

inline uint32_t TagAt(const uint8_t* b, int64_t i) {
    const uint32_t v = b[i] + 256u * b[i + 1] + 65536u * b[i + 2];
    return (v * kTagMultiplier) >> 25;
}

struct TMatch {
    int Best;
    int Idx;
};

// Searches the list of q's context; records first[len] only when first is given
// (the main position of a step, never the look-ahead).
TMatch FindMatch(TFeno& f, int64_t n, int64_t q, int* first) {
    const uint8_t* b = f.Buffer.get();
    int best = 2;
    int idx = 128;
    const int64_t end = std::min<int64_t>(q + kMaxMatch, n);
    const uint32_t* list = f.SlotList(ContextAt(b, q));
    const uint32_t t = TagAt(b, q);
    for (int k = 0; k < kSlotsPerContext; ++k) {
        const uint32_t v = list[k];
        if (v == 0) break;
        if ((v >> 25) != t) continue;
        const int64_t p = v & 0x1FFFFFF;
        if (b[p + best] != b[q + best]) continue;
        const int64_t limit = end - q;
        int64_t len = 0;
        while (len < limit && b[p + len] == b[q + len]) ++len;
        if (len > best) {
            if (first)
                for (int l = best + 1; l <= len; ++l) first[l] = k;
            best = static_cast<int>(len);
            idx = k;
            if (q + len >= end) break;
        }
    }
    return {best, idx};
}

inline int Score(const TMatch& m) { return m.Best >= kMinMatch ? m.Best * 128 - m.Idx : kLiteralScore; }

void Emit(TFeno& f, int symbol, int litRow, int idx, int idxRow) {
    EncodeTree(f.Encoder, f.LitCounters[litRow], 9, static_cast<uint32_t>(symbol));
    if (symbol > 255) EncodeTree(f.Encoder, f.IdxCounters[idxRow], 7, static_cast<uint32_t>(idx));
    if (f.Trace) f.Trace(TFenoSymbol{symbol, litRow, symbol > 255 ? idx : -1, symbol > 255 ? idxRow : -1});
}

void EncodeBlock(TFeno& f, int64_t n) {
    uint8_t* b = f.Buffer.get();
    std::memset(f.Slots.get(), 0, sizeof(uint32_t) * static_cast<size_t>(kContexts) * kSlotsPerContext);
    int64_t i = 0;
    for (; i < 2 && i < n; ++i) Emit(f, b[i], 0, 0, 0);
    int first[kMaxMatch + 1];
    while (i < n) {
        TMatch m = FindMatch(f, n, i, first);
        int best = m.Best;
        int idx = m.Idx;
        if (best >= kMinMatch) {
            int total = Score(FindMatch(f, n, i + best, nullptr)) + best * 128 - idx;
            if (total < (best + kMaxMatch) * 128) {
                const int tried = best;
                for (int j = 1; j < tried; ++j) {
                    const int t =
                        Score(FindMatch(f, n, i + j, nullptr)) + (j >= kMinMatch ? j * 128 - first[j] : kLiteralScore);
                    if (t > total) {
                        total = t;
                        best = j;
                    }
                }
            }
            if (best >= kMinMatch) idx = first[best];
        }
        uint32_t* list = f.SlotList(ContextAt(b, i));
        std::memmove(list + 1, list, sizeof(uint32_t) * (kSlotsPerContext - 1));
        list[0] = static_cast<uint32_t>(i) + (TagAt(b, i) << 25);
        if (best >= kMinMatch) {
            Emit(f, best + 253, b[i - 1], idx, b[i - 2]);
            i += best;
        } else {
            Emit(f, b[i], b[i - 1], 0, 0);
            i += 1;
        }
    }
}

}  // namespace

void FenoEncode(TFeno& f, const TFileHeader& h, TCrc32* crc, ByteStream& source) {
    f.ResetCounters();
    f.Encoder.Low = 0;
    f.Encoder.High = 0xFFFFFFFF;
    uint8_t* b = f.Buffer.get();
    for (;;) {
        const int64_t n = static_cast<int64_t>(source.Read(b, kFenoBlockSize));
        if (n == 0) break;
        std::memset(b + n, 0, kBufferPad);
        if (crc) UpdateCrc(*crc, b, static_cast<size_t>(n));
        FenoExe(b, n, true);
        EncodeBlock(f, n);
    }
    FlushEncoder(f.Encoder);
    if (source.Tell() != h.Size) throw VurError("Size mismatch");
}

bool FenoDecode(TFeno& f, const TFileHeader& h, TCrc32* crc, ByteStream* out) {
    f.ResetCounters();
    TDecoder& d = f.Decoder;
    d.Low = 0;
    d.High = 0xFFFFFFFF;
    d.Code = 0;
    d.Missing = 0;
    InitDecoder(d);
    uint8_t* b = f.Buffer.get();
    std::memset(f.SlotHead.get(), 0, kContexts);
    int64_t remaining = h.Size;
    bool intact = d.Missing == 0;
    while (remaining > 0 && intact) {
        const int64_t n = std::min(remaining, kFenoBlockSize);
        std::memset(f.SlotHead.get(), 0, kContexts);
        // Number of positions inserted per context in this block, at most 128:
        // an index at or beyond it names a slot this block has not filled.
        std::vector<uint8_t> fill(kContexts, 0);
        int64_t i = 0;
        while (i < 2 && i < n) {
            const uint32_t s = DecodeTree(d, f.LitCounters[0], 9);
            if (d.Missing) {
                intact = false;
                break;
            }
            if (s > 255) throw VurError("Data error");
            b[i++] = static_cast<uint8_t>(s);
        }
        while (intact && i < n) {
            const uint32_t c = ContextAt(b, i);
            const int64_t p = i;
            const uint32_t s = DecodeTree(d, f.LitCounters[b[i - 1]], 9);
            if (s < 256) {
                if (d.Missing) {
                    intact = false;
                    break;
                }
                b[i++] = static_cast<uint8_t>(s);
            } else {
                const uint32_t k = DecodeTree(d, f.IdxCounters[b[i - 2]], 7);
                const int64_t len = static_cast<int64_t>(s) - 253;
                if (d.Missing || k >= fill[c] || len > n - i) {
                    intact = false;
                    break;
                }
                const int64_t src = f.SlotList(c)[(f.SlotHead[c] - k) & 127];
                for (int64_t j = 0; j < len; ++j) b[i + j] = b[src + j];
                i += len;
            }
            f.SlotHead[c] = static_cast<uint8_t>(f.SlotHead[c] + 1);
            f.SlotList(c)[f.SlotHead[c] & 127] = static_cast<uint32_t>(p);
            if (fill[c] < kSlotsPerContext) ++fill[c];
        }
        FenoExe(b, i, false);
        if (crc) UpdateCrc(*crc, b, static_cast<size_t>(i));
        if (out) out->Write(b, static_cast<size_t>(i));
        remaining -= i;
    }
    return intact;
}

}  // namespace vur
