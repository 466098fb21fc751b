// SPDX-License-Identifier: MIT
// PPMd for VUR2: symbol coding in a context, the range coder and the entry loops.
#include "codecs/ppmd.h"

#include <algorithm>
#include <new>

#include "base/error.h"
#include "base/stream.h"
#include "codecs/ppmd_coder.h"
#include "codecs/ppmd_model.h"

namespace vur {

using namespace ppmd;

namespace {

constexpr uint32_t kHeapMiB = 64;
// Entries from this size on have the heap's fresh pages faulted in on a
// second thread, ahead of the model by about the entry's size (within these
// bounds, so a small entry does not have pages it never uses cleared); the
// model reports where it is every so many symbols.
constexpr int64_t kWarmFrom = int64_t{256} << 10;
constexpr int64_t kWarmAheadMin = int64_t{1} << 20;
constexpr int64_t kWarmAheadMax = int64_t{6} << 20;
constexpr uint32_t kPublishEvery = 4096;

struct TWarmScope {
    TPpmdHeap& Heap;
    TWarmScope(TPpmdHeap& heap, int64_t bytes) : Heap(heap) {
        if (bytes >= kWarmFrom) Heap.Warmer.Start(static_cast<size_t>(std::clamp(bytes, kWarmAheadMin, kWarmAheadMax)));
    }
    ~TWarmScope() { Heap.Warmer.Stop(); }
};

// Masked coding and the escape estimate, shared by both directions.
inline TSeeContext* SelectSee(TPpmdModel& m, uint8_t* ctx, uint32_t& e) {
    const uint32_t last = ctx[0];
    if (last == 255) {
        e = 1;
        return nullptr;
    }
    const uint32_t column = (FreqSum(ctx) > 10 * (last + 1) ? 1 : 0) +
                            (m.Ptr(Suffix(ctx))[0] + uint32_t{m.MaskedLast} > 2 * last ? 2 : 0) + ctx[1];
    TSeeContext* const see = &m.SeeTable[kPpmdFreqClass[last + 3] - 4][column];
    const uint32_t v = see->Sum >> see->Shift;
    see->Sum = static_cast<uint16_t>(see->Sum - v);
    e = v != 0 ? v : 1;
    return see;
}

// After a symbol was found by masked coding.
inline void MaskedHit(TPpmdModel& m, uint8_t* ctx, uint8_t* p, TSeeContext* see) {
    FetchSuccessor(m, p);
    if (see != nullptr && --see->Countdown == 0) PpmdAdaptSee(*see);
    m.Found = p;
    p[1] = static_cast<uint8_t>(p[1] + 4);
    SetFreqSum(ctx, FreqSum(ctx) + 4);
    if (p[1] > 124) m.HalveContext(ctx);
    std::memset(m.OpenMask, 0xFF, sizeof m.OpenMask);
    m.BinRun = m.RunInit;
}

inline void FirstHit(TPpmdModel& m, uint8_t* ctx, uint8_t* p0, uint32_t total) {
    FetchSuccessor(m, p0);
    m.PrevHit = 2u * p0[1] > total ? 1 : 0;
    m.Found = p0;
    p0[1] = static_cast<uint8_t>(p0[1] + 4);
    SetFreqSum(ctx, total + 4);
    if (p0[1] > 124) m.HalveContext(ctx);
}

inline void BinaryMiss(TPpmdModel& m, const uint8_t* s) {
    m.OpenMask[s[0]] = 0;
    m.PrevHit = 0;
    m.MaskedLast = 0;
    m.Found = nullptr;
}

inline void BinaryHit(TPpmdModel& m, uint8_t* s) {
    FetchSuccessor(m, s);
    m.Found = s;
    if (s[1] < 196) ++s[1];
    m.BinRun = static_cast<int32_t>(static_cast<uint32_t>(m.BinRun) + 1);
    m.PrevHit = 1;
}

inline uint16_t& BinProbOf(TPpmdModel& m, uint8_t* ctx) {
    const uint8_t* s = Single(ctx);
    const uint32_t column = kPpmdSuffixClass[m.Ptr(Suffix(ctx))[0]] + m.PrevHit + ctx[1] + (m.BinRun < 0 ? 0x20 : 0);
    return m.BinProb[kPpmdFreqClass[s[1] - 1]][column];
}

// After a symbol: follow the successor at full order, else learn.
inline void Update(TPpmdModel& m, uint8_t* ctx) {
    if (m.OrderGap == 0 && Successor(m.Found) >= m.Heap.UnitsBase) {
        m.TopContext = Successor(m.Found);
    } else {
        m.LearnSymbol(ctx);
    }
}

// Every state of ctx is masked for the rest of the symbol: ctx escaped.
// (A first-level escape also clears Found; a masked one leaves it null.)
inline void MaskAll(TPpmdModel& m, const uint8_t* ctx) {
    const uint8_t* s = m.Ptr(States(ctx));
    const uint8_t* const end = s + kStateSize * (ctx[0] + 1u);
    for (; s != end; s += kStateSize) m.OpenMask[s[0]] = 0;
    m.MaskedLast = ctx[0];
}

// The next context of the escape chain: down the suffixes, past those with
// no symbol the escaped ones lacked; null past the root (the end marker).
inline uint8_t* EscapeTo(TPpmdModel& m, uint8_t* ctx) {
    do {
        if (Suffix(ctx) == 0) return nullptr;
        ++m.OrderGap;
        ctx = m.Ptr(Suffix(ctx));
    } while (ctx[0] == m.MaskedLast);
    if (ctx[0] == 0) throw TPpmdDamaged();
    return ctx;
}

// A binary context: the split of Range by its probability, then the side
// isHit(single state, split) chooses, with the adaptation of both sides.
template <class Coder, class IsHit>
inline void CodeBinary(TPpmdModel& m, Coder& rc, uint8_t* ctx, IsHit isHit) {
    uint8_t* const s = Single(ctx);
    uint16_t& b = BinProbOf(m, ctx);
    const uint32_t v = b;
    m.LastBinProb = v;
    rc.Range >>= 14;
    const uint32_t t = rc.Range * v;
    b = static_cast<uint16_t>(v - ((v + 16) >> 7));
    if (isHit(s, t)) {
        b = static_cast<uint16_t>(b + 128);
        rc.Range = t;
        BinaryHit(m, s);
    } else {
        rc.Low += t;
        rc.Range *= 16384 - v;
        BinaryMiss(m, s);
    }
}

// The source's chain folds the raw block into the CRC and filters it.
inline int PpmdReadByte(TBlockIO& io) {
    if (io.Avail <= 0) {
        const size_t n = io.Source->Read(io.Buffer, static_cast<size_t>(kVur2BlockSize));
        io.Avail = static_cast<int32_t>(n);
        if (n == 0) return -1;
        io.Pos = 0;
    }
    --io.Avail;
    return io.Buffer[io.Pos++];
}

void EncodeSymbols(TPpmdModel& m, TRangeEncoder& rc, TBlockIO& io) {
    uint32_t publish = kPublishEvery;
    for (;;) {
        if (--publish == 0) {
            publish = kPublishEvery;
            m.Heap.PublishUse();
        }
        uint8_t* ctx = m.Ptr(m.TopContext);
        const int c = PpmdReadByte(io);
        if (ctx[0] != 0) {
            uint8_t* p = m.Ptr(States(ctx));
            const uint32_t total = FreqSum(ctx);
            if (p[0] == c) {
                rc.Encode(0, p[1], total);
                FirstHit(m, ctx, p, total);
            } else {
                m.PrevHit = 0;
                uint32_t cum = p[1];
                const uint8_t* const last = p + kStateSize * ctx[0];
                bool hit = false;
                while (p != last) {
                    p += kStateSize;
                    if (p[0] == c) {
                        hit = true;
                        break;
                    }
                    cum += p[1];
                }
                if (hit) {
                    rc.Encode(cum, cum + p[1], total);
                    LaterHit(m, ctx, p);
                } else {
                    rc.Encode(cum, total, total);
                    MaskAll(m, ctx);
                    m.Found = nullptr;
                }
            }
        } else {
            CodeBinary(m, rc, ctx, [c](const uint8_t* s, uint32_t) { return s[0] == c; });
        }

        while (m.Found == nullptr) {
            rc.Normalize();
            ctx = EscapeTo(m, ctx);
            if (ctx == nullptr) return;

            uint32_t e;
            TSeeContext* const see = SelectSee(m, ctx, e);
            uint8_t* s = m.Ptr(States(ctx));
            const uint8_t* const end = s + kStateSize * (ctx[0] + 1u);
            // The masked symbols are exactly those of the context escaped
            // last, all of which this one holds, so its unmasked states are
            // the LastIndex - MaskedLast of the whole array that are not
            // masked: the walk may cover the whole array.
            uint32_t sum = 0, lo = 0;
            uint8_t* found = nullptr;
            for (uint8_t* q = s; q != end; q += kStateSize) {
                const uint32_t sym = q[0];
                if (static_cast<int>(sym) == c) {
                    found = q;
                    lo = sum;
                }
                sum += q[1] & m.OpenMask[sym];
            }
            const uint32_t total = e + sum;
            if (found != nullptr) {
                rc.Encode(lo, lo + found[1], total);
                MaskedHit(m, ctx, found, see);
            } else {
                rc.Encode(sum, total, total);
                if (see != nullptr) see->Sum = static_cast<uint16_t>(see->Sum + total);
                MaskAll(m, ctx);
            }
        }
        Update(m, ctx);
        rc.Normalize();
    }
}

// Returns at the end marker (Ok when exactly size bytes came out, else
// InputEnded) or as soon as more than size bytes came out (TooLong).
DecodeStatus DecodeSymbols(TPpmdModel& m, TRangeDecoder& rc, TBlockIO& io, int64_t size) {
    int64_t produced = 0;
    uint32_t publish = kPublishEvery;
    for (;;) {
        if (--publish == 0) {
            publish = kPublishEvery;
            m.Heap.PublishUse();
            m.Heap.Warmer.Publish(3, static_cast<size_t>(io.Pos));
        }
        uint8_t* ctx = m.Ptr(m.TopContext);
        if (ctx[0] != 0) {
            uint8_t* p = m.Ptr(States(ctx));
            const uint32_t total = FreqSum(ctx);
            const uint32_t count = rc.GetCount(total);
            if (count < p[1]) {
                rc.Decode(0, p[1]);
                FirstHit(m, ctx, p, total);
            } else {
                m.PrevHit = 0;
                uint32_t cum = p[1];
                const uint8_t* const last = p + kStateSize * ctx[0];
                bool hit = false;
                while (p != last) {
                    p += kStateSize;
                    cum += p[1];
                    if (count < cum) {
                        hit = true;
                        break;
                    }
                }
                if (hit) {
                    rc.Decode(cum - p[1], cum);
                    LaterHit(m, ctx, p);
                } else {
                    if (cum >= total) throw TPpmdDamaged();
                    rc.Decode(cum, total);
                    MaskAll(m, ctx);
                    m.Found = nullptr;
                }
            }
        } else {
            CodeBinary(m, rc, ctx, [&rc](const uint8_t*, uint32_t t) { return rc.Code - rc.Low < t; });
        }

        while (m.Found == nullptr) {
            rc.Normalize();
            ctx = EscapeTo(m, ctx);
            if (ctx == nullptr) return produced == size ? DecodeStatus::Ok : DecodeStatus::InputEnded;

            uint32_t e;
            TSeeContext* const see = SelectSee(m, ctx, e);
            uint8_t* s = m.Ptr(States(ctx));
            const uint8_t* const end = s + kStateSize * (ctx[0] + 1u);
            // Whole-array walks, as in the encoder; the second stops at the symbol.
            uint32_t sum = 0;
            for (const uint8_t* q = s; q != end; q += kStateSize)
                sum += q[1] & m.OpenMask[q[0]];
            const uint32_t total = e + sum;
            const uint32_t count = rc.GetCount(total);
            if (count < sum) {
                uint32_t hi = 0;
                for (;; s += kStateSize) {
                    hi += s[1] & m.OpenMask[s[0]];
                    if (hi > count) break;
                }
                rc.Decode(hi - s[1], hi);
                MaskedHit(m, ctx, s, see);
            } else {
                rc.Decode(sum, total);
                if (see != nullptr) see->Sum = static_cast<uint16_t>(see->Sum + total);
                MaskAll(m, ctx);
            }
        }

        if (++produced > size) return DecodeStatus::TooLong;
        io.Buffer[io.Pos++] = m.Found[0];
        if (io.Pos == kVur2BlockSize) {
            io.Sink->Write(io.Buffer, static_cast<size_t>(io.Pos));
            io.Pos = 0;
        }
        Update(m, ctx);
        rc.Normalize();
    }
}

}  // namespace

bool PpmdAvailable() { return true; }

static void DeletePpmd(TPpmd* p) { delete p; }

std::unique_ptr<TPpmd, void (*)(TPpmd*)> NewPpmd() {
    std::unique_ptr<TPpmd, void (*)(TPpmd*)> p(new (std::nothrow) TPpmd, DeletePpmd);
    if (!p || !p->Heap.Alloc(kHeapMiB)) throw VurError("Out of memory");
    return p;
}

void PpmdEncode(TPpmd& ppmd, ByteStream& out, TBlockIO& io, int order) {
    TRangeEncoder rc{0, 0xFFFFFFFFu, out};
    ppmd.Model.StartModel(order);
    const TWarmScope warm(ppmd.Heap, io.Source->Remaining());
    try {
        EncodeSymbols(ppmd.Model, rc, io);
    } catch (const TPpmdDamaged&) {
        throw VurError("Internal error");
    }
    rc.Flush();
}

DecodeStatus PpmdDecode(TPpmd& ppmd, ByteStream& in, TBlockIO& io, int order, int64_t size) {
    TRangeDecoder rc{0, 0xFFFFFFFFu, 0, in};
    rc.Start();
    ppmd.Model.StartModel(order);
    ppmd.Heap.Warmer.SetFront(3, io.Buffer, static_cast<size_t>(kVur2BlockSize), false);
    const TWarmScope warm(ppmd.Heap, size);
    DecodeStatus status;
    try {
        status = DecodeSymbols(ppmd.Model, rc, io, size);
    } catch (const TPpmdDamaged&) {
        status = DecodeStatus::Damaged;
    }
    // The last, partial block.
    if (io.Pos > 0) {
        io.Sink->Write(io.Buffer, static_cast<size_t>(io.Pos));
        io.Pos = 0;
    }
    return status;
}

}  // namespace vur
