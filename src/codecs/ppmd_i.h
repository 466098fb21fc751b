// SPDX-License-Identifier: MIT
// PPMd variant I (ZIP method 98): its model, the per-symbol steps both coding directions share, and the decoder.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>

#include "base/crc32.h"
#include "codecs/ppmd_model.h"

namespace vur {

class ByteStream;

extern const uint8_t kPpmdISuffixClass[256];
extern const uint8_t kPpmdIEscapeByProb[16];

// The variant-I model. It lives in a TPpmdHeap it does not own (whose
// VariantI switch it sets) and deals with a full heap by its restoration
// method: 0 restart, 1 cut-off, 2 freeze, 3 and above frozen. State pointers
// into the heap go stale after any growth, shrink, exchange or halving.
//
// Every step raises TPpmdDamaged rather than follow a reference that a
// sound model cannot hold; the decoder then fails the entry.
class TPpmdIModel {
public:
    explicit TPpmdIModel(TPpmdHeap& heap) : Heap(heap) { Heap.VariantI = true; }

    // order 2..16 (1 is refused by the caller), method 0..15.
    void StartModel(int order, int method);
    // After a symbol was coded and found in cur (Found is its state).
    void LearnSymbol(uint8_t* cur);
    // Halves a context with two or more states; Found is one of its states.
    void HalveContext(uint8_t* ctx);

    // Internal steps, open for tests. Context results are references, 0 = none.
    uint32_t BuildSuccessors(bool skip, uint8_t* p, uint8_t* cur);
    uint32_t FindSuccessor(uint8_t* p, uint8_t* cur);
    // On exhaustion: pc the context being extended (or TopContext), cur the
    // context the symbol was found in, fsucc the successor determined so far.
    void RestoreModel(uint32_t pc, uint32_t cur, uint32_t fsucc);
    void Refresh(uint8_t* ctx, uint32_t oldUnits, uint32_t scale);
    uint32_t CutOff(uint32_t ctx, int depth);
    uint32_t RemoveBinaryContexts(uint32_t ctx, int depth);
    uint32_t UsedMemory() const;
    void ReleaseContextUnit(uint32_t unit);
    uint32_t MoveStatesUp(uint32_t states, uint32_t units);
    void ReclaimTextSpace();

    uint8_t* Ptr(uint32_t ref) const { return Heap.Base + ref; }
    uint32_t Ref(const uint8_t* p) const { return static_cast<uint32_t>(p - Heap.Base); }

    // A unit of the heap at ref (any unit: a released one is still read).
    uint8_t* Unit(uint32_t ref) const {
        if (ref > Heap.Bytes - kPpmdUnitSize) throw TPpmdDamaged();
        return Ptr(ref);
    }
    // A context that coding may enter: above the text and, with two or more
    // states, with its whole state array inside the heap.
    uint8_t* Context(uint32_t ref) const {
        if (ref < Heap.UnitsBase || ref > Heap.Bytes - kPpmdUnitSize) throw TPpmdDamaged();
        uint8_t* const c = Ptr(ref);
        if (c[0] != 0 && uint64_t{ppmd::States(c)} + ppmd::kStateSize * (c[0] + 1u) > Heap.Bytes) throw TPpmdDamaged();
        return c;
    }
    // The state array of a context with two or more states.
    uint8_t* StatesOf(const uint8_t* c) const {
        const uint32_t s = ppmd::States(c);
        if (uint64_t{s} + ppmd::kStateSize * (c[0] + 1u) > Heap.Bytes) throw TPpmdDamaged();
        return Ptr(s);
    }

    TPpmdHeap& Heap;
    uint32_t TopContext = 0;
    int32_t Order = 0;
    int32_t OrderGap = 0;
    int32_t BinRun = 0;
    int32_t RunInit = 0;
    int32_t RestoreMethod = 0;
    uint8_t PrevHit = 0;
    uint8_t MaskedLast = 0;
    uint8_t InitEsc = 0;
    uint8_t* Found = nullptr;
    // 0xFF for symbols open to the current symbol's coding, 0 for those the
    // escaped contexts masked; all open again after every masked hit (the
    // same masking as a mark that advances per symbol).
    uint8_t OpenMask[256] = {};
    uint16_t BinProb[25][64] = {};
    TSeeContext SeeTable[24][32] = {};

    // How often each restoration ran (diagnostics and tests).
    uint64_t Restarts = 0;
    uint64_t CutOffs = 0;
    uint64_t Freezes = 0;
    uint64_t FrozenExhaustions = 0;

private:
    uint8_t* FindState(uint8_t* ctx, uint8_t sym) const;
    uint32_t RootOf(uint32_t ctx) const;
    // Bounds the visits of one cut-off or pruning pass: shared successors
    // make the context tree a graph, and a damaged one must not run long.
    uint64_t walkBudget_ = 0;
    void Visit() {
        if (walkBudget_ == 0) throw TPpmdDamaged();
        --walkBudget_;
    }
};

// Per-symbol steps of both coding directions: the decoder below and the
// test encoder call the same functions and differ only in how they pick
// the symbol's interval.
namespace ppmdi {

using namespace ppmd;

// Probability of the binary context ctx's state being the symbol.
inline uint16_t& BinProbOf(TPpmdIModel& m, uint8_t* ctx) {
    const uint8_t* const s = Single(ctx);
    const uint32_t column = kPpmdISuffixClass[m.Unit(Suffix(ctx))[0]] + m.PrevHit + ctx[1] + (m.BinRun < 0 ? 0x20 : 0);
    // A sound binary context has a frequency of 1 to 196 and only the flags
    // 0x08 and 0x10, so row and column stay inside the table.
    const uint32_t row = kPpmdFreqClass[static_cast<uint8_t>(s[1] - 1)];
    if (row > 24) throw TPpmdDamaged();
    return m.BinProb[row][column & 63];
}

inline void BinaryHit(TPpmdIModel& m, uint8_t* s, uint16_t& b, uint32_t v) {
    FetchSuccessor(m, s);
    m.Found = s;
    if (s[1] < 196) ++s[1];
    b = static_cast<uint16_t>(v + 128 - ((v + 32) >> 7));
    m.PrevHit = 1;
    m.BinRun = static_cast<int32_t>(static_cast<uint32_t>(m.BinRun) + 1);
}

inline void BinaryMiss(TPpmdIModel& m, const uint8_t* s, uint16_t& b, uint32_t v) {
    b = static_cast<uint16_t>(v - ((v + 32) >> 7));
    m.InitEsc = kPpmdIEscapeByProb[b >> 10];
    m.OpenMask[s[0]] = 0;
    m.PrevHit = 0;
    m.MaskedLast = 0;
    m.Found = nullptr;
}

// The first state of a context with two or more states was the symbol.
inline void FirstHit(TPpmdIModel& m, uint8_t* ctx, uint8_t* p0, uint32_t total) {
    FetchSuccessor(m, p0);
    m.PrevHit = 2u * p0[1] >= total ? 1 : 0;
    m.BinRun = static_cast<int32_t>(static_cast<uint32_t>(m.BinRun) + m.PrevHit);
    m.Found = p0;
    p0[1] = static_cast<uint8_t>(p0[1] + 4);
    SetFreqSum(ctx, total + 4);
    if (p0[1] > 124) m.HalveContext(ctx);
}

// Every state of ctx is masked for the rest of the symbol: ctx escaped.
inline void MaskAll(TPpmdIModel& m, const uint8_t* ctx, const uint8_t* states) {
    const uint8_t* const end = states + kStateSize * (ctx[0] + 1u);
    for (const uint8_t* s = states; s != end; s += kStateSize) m.OpenMask[s[0]] = 0;
    m.MaskedLast = ctx[0];
}

// The next context of the escape chain, past those with no symbol the
// escaped ones lacked; null past the root (the end marker).
inline uint8_t* EscapeTo(TPpmdIModel& m, uint8_t* ctx) {
    do {
        ++m.OrderGap;
        const uint32_t sfx = Suffix(ctx);
        if (sfx == 0) return nullptr;
        ctx = m.Context(sfx);
    } while (ctx[0] == m.MaskedLast);
    // A suffix holds every symbol of its longer contexts, so a binary one
    // cannot follow an escape.
    if (ctx[0] == 0) throw TPpmdDamaged();
    return ctx;
}

// The escape estimate e of a context reached after an escape, and the
// estimator it came from (none for a context of all 256 symbols).
inline TSeeContext* SelectSee(TPpmdIModel& m, uint8_t* ctx, uint32_t& e) {
    const uint32_t last = ctx[0];
    if (last == 255) {
        e = 1;
        return nullptr;
    }
    const uint32_t column = (FreqSum(ctx) > 11 * (last + 1) ? 1 : 0) +
                            (2 * last < m.Unit(Suffix(ctx))[0] + uint32_t{m.MaskedLast} ? 2 : 0) + ctx[1];
    TSeeContext* const see = &m.SeeTable[kPpmdFreqClass[last + 2] - 3][column & 31];
    const uint32_t v = see->Sum >> see->Shift;
    see->Sum = static_cast<uint16_t>(see->Sum - v);
    e = v != 0 ? v : 1;
    return see;
}

inline void MaskedHit(TPpmdIModel& m, uint8_t* ctx, uint8_t* p, TSeeContext* see) {
    FetchSuccessor(m, p);
    if (see != nullptr && see->Shift < 7 && --see->Countdown == 0) {
        see->Sum = static_cast<uint16_t>(see->Sum * 2);
        see->Countdown = static_cast<uint8_t>(3u << see->Shift);
        ++see->Shift;
    }
    m.Found = p;
    p[1] = static_cast<uint8_t>(p[1] + 4);
    SetFreqSum(ctx, FreqSum(ctx) + 4);
    if (p[1] > 124) m.HalveContext(ctx);
    std::memset(m.OpenMask, 0xFF, sizeof m.OpenMask);
    m.BinRun = m.RunInit;
}

inline void MaskedEscape(TPpmdIModel& m, const uint8_t* ctx, const uint8_t* states, TSeeContext* see, uint32_t total) {
    if (see != nullptr) see->Sum = static_cast<uint16_t>(see->Sum + total);
    MaskAll(m, ctx, states);
}

// After a symbol: follow the successor at full order, else learn.
inline void Update(TPpmdIModel& m, uint8_t* ctx) {
    const uint32_t succ = Successor(m.Found);
    if (m.OrderGap == 0 && succ >= m.Heap.UnitsBase) {
        m.Context(succ);
        m.TopContext = succ;
    } else {
        m.LearnSymbol(ctx);
    }
}

}  // namespace ppmdi

// Heap and model of the ZIP variant for one operation. The heap's size comes
// from each entry; a held block of that size is used again.
class TPpmdI {
public:
    TPpmdI() : Model(Heap) {}
    TPpmdHeap Heap;
    TPpmdIModel Model;
};

// A heap of mib MiB (1..256); a held block of the same size stays in use
// (another size replaces it). False when the system cannot supply it. The
// block goes with the TPpmdI.
bool PpmdIAllocHeap(TPpmdI& ppmd, uint32_t mib);

// Decodes one stream from in's position up to its end marker with a model of
// the given order (2..16) and restoration method. Every decoded byte goes
// into crc's register and, when out is not null, to out. Returns false, after
// passing on what came out so far, once more than size bytes would come out
// or when the stream leads where no sound model can go (damaged input).
// Needs a heap (PpmdIAllocHeap).
bool PpmdIDecode(TPpmdI& ppmd, ByteStream* out, ByteStream& in, int order, int method, TCrc32& crc, int64_t size);

}  // namespace vur
