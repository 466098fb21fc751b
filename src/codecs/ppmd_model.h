// SPDX-License-Identifier: MIT
// The PPMd order-16 context model of VUR2: states, contexts, tables and the learning steps.
#pragma once

#include <cstdint>
#include <cstring>

#include "codecs/ppmd_heap.h"

namespace vur {

// Field access inside the heap. A state is 6 bytes: Symbol, Freq, Successor
// (32-bit reference). A context is one 12-byte unit: LastIndex, Flags, then
// either FreqSum (16-bit) and States (reference) or, in a binary context,
// the one state inline at byte 2; Suffix (reference) at byte 8.
namespace ppmd {
constexpr uint32_t kStateSize = 6;
inline uint32_t Successor(const uint8_t* s) { return PpmdLoad32(s + 2); }
inline void SetSuccessor(uint8_t* s, uint32_t v) { PpmdStore32(s + 2, v); }
inline void SwapStates(uint8_t* a, uint8_t* b) {
    uint8_t t[kStateSize];
    std::memcpy(t, a, kStateSize);
    std::memcpy(a, b, kStateSize);
    std::memcpy(b, t, kStateSize);
}
// The state at p has a higher frequency than the one before it: moves it up
// past every earlier state of lower frequency (equal ones stay ahead), so the
// array from first stays sorted.
inline void ResortUp(uint8_t* first, uint8_t* p) {
    uint8_t t[kStateSize];
    std::memcpy(t, p, kStateSize);
    uint8_t* q = p;
    do {
        std::memcpy(q, q - kStateSize, kStateSize);
        q -= kStateSize;
    } while (q != first && q[1 - static_cast<int>(kStateSize)] < t[1]);
    std::memcpy(q, t, kStateSize);
}
inline uint32_t FreqSum(const uint8_t* c) { return PpmdLoad16(c + 2); }
inline void SetFreqSum(uint8_t* c, uint32_t v) { PpmdStore16(c + 2, v); }
inline uint32_t States(const uint8_t* c) { return PpmdLoad32(c + 4); }
inline void SetStates(uint8_t* c, uint32_t v) { PpmdStore32(c + 4, v); }
inline uint8_t* Single(uint8_t* c) { return c + 2; }
inline uint32_t Suffix(const uint8_t* c) { return PpmdLoad32(c + 8); }
inline void SetSuffix(uint8_t* c, uint32_t v) { PpmdStore32(c + 8, v); }

// The last step of building successors: for the states of list, last first,
// a binary context below pc (then below the one made before) holding the
// single state (sym, freq, successor up), which becomes that list state's
// successor. Returns the last context made; 0 when the heap has no unit left.
inline uint32_t ChainBinaryContexts(TPpmdHeap& heap, uint8_t* const* list, int n, uint32_t pc, uint8_t flags,
                                    uint8_t sym, uint8_t freq, uint32_t up) {
    for (int i = n - 1; i >= 0; --i) {
        const uint32_t c = heap.TakeContextUnit();
        if (c == 0) return 0;
        uint8_t* const cp = heap.Base + c;
        cp[0] = 0;
        cp[1] = flags;
        cp[2] = sym;
        cp[3] = freq;
        SetSuccessor(cp + 2, up);
        SetSuffix(cp, pc);
        SetSuccessor(list[i], c);
        pc = c;
    }
    return pc;
}

// Steps both PPMd models (VUR2 and the ZIP variant) take alike, for any
// model with a Heap, a Found state and HalveContext.

// The found state's successor is most often the next symbol's context: start
// fetching it while the symbol's coding finishes (a text-area position or 0
// fetches something harmless; the address is only computed, never formed as
// a pointer into the heap, since a damaged stream may name anything).
template <class Model>
inline void FetchSuccessor(const Model& m, const uint8_t* s) {
    __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(m.Heap.Base) + Successor(s)));
}

// A later state p of a context with two or more states was the symbol: it
// gains 4 and moves ahead of a predecessor it now outweighs (halving the
// context only then).
template <class Model>
inline void LaterHit(Model& m, uint8_t* ctx, uint8_t* p) {
    FetchSuccessor(m, p);
    m.Found = p;
    p[1] = static_cast<uint8_t>(p[1] + 4);
    SetFreqSum(ctx, FreqSum(ctx) + 4);
    if (p[1] > p[1 - static_cast<int>(kStateSize)]) {
        SwapStates(p, p - kStateSize);
        m.Found = p - kStateSize;
        if (m.Found[1] > 124) m.HalveContext(ctx);
    }
}
}  // namespace ppmd

// Model tables shared with the ZIP variant.
extern const uint8_t kPpmdFreqClass[260];
extern const uint8_t kPpmdSuffixClass[256];
extern const uint8_t kPpmdEscapeInit[16];
// One more than the number of kPpmdFreqClass entries of value <= m.
extern const uint8_t kPpmdBinDivisor[25];

struct TSeeContext {
    uint16_t Sum;
    uint8_t Shift;
    uint8_t Countdown;
};

// Moves an escape estimator's Shift one step toward what its mean asks for
// and restarts its countdown (an 8-bit field: Shift 7 gives 0, that is 256 uses).
inline void PpmdAdaptSee(TSeeContext& x) {
    const uint32_t m = x.Sum >> x.Shift;
    const int target = 7 - (m > 40) - (m > 280) - (m > 1020);
    if (target < x.Shift) {
        x.Sum = static_cast<uint16_t>(x.Sum >> 1);
        --x.Shift;
    } else if (target > x.Shift) {
        x.Sum = static_cast<uint16_t>(x.Sum << 1);
        ++x.Shift;
    }
    x.Countdown = static_cast<uint8_t>(6u << x.Shift);
}

// Raised inside the model when a structure is not what a sound model can
// hold (only a fault could get there); the decoder ends the entry, which then
// fails its CRC.
struct TPpmdDamaged {};

// The VUR2 model. It lives in a TPpmdHeap it does not own and is restarted
// whenever the heap or the text area runs out. Contexts and states are
// handed around as pointers into the heap; any GrowStates, ShrinkStates,
// exchange or halving makes state pointers stale.
class TPpmdModel {
public:
    explicit TPpmdModel(TPpmdHeap& heap) : Heap(heap) {}

    void StartModel(int order);
    // After a symbol was coded in cur (Found is its state).
    void LearnSymbol(uint8_t* cur);
    // Halves a context with two or more states; Found is one of its states.
    void HalveContext(uint8_t* ctx);

    uint8_t* Ptr(uint32_t ref) const { return Heap.Base + ref; }
    uint32_t Ref(const uint8_t* p) const { return static_cast<uint32_t>(p - Heap.Base); }

    TPpmdHeap& Heap;
    uint32_t TopContext = 0;
    int32_t Order = 0;
    int32_t OrderGap = 0;
    int32_t BinRun = 0;
    int32_t RunInit = 0;
    uint8_t PrevHit = 0;
    uint8_t MaskedLast = 0;
    uint8_t* Found = nullptr;
    // Kept across model starts: a binary context can only head the escape
    // chain, so the value it is read at always comes from the same symbol.
    uint32_t LastBinProb = 0;
    // 0xFF for the symbols still open to the current symbol's coding, 0 for
    // those masked by the contexts it escaped from; all open again after
    // every symbol that escaped (the same masking as a mark that advances
    // per symbol, with a plain AND in the walks).
    uint8_t OpenMask[256] = {};
    uint16_t BinProb[25][64] = {};
    TSeeContext SeeTable[23][32] = {};
    // Number of restarts after exhaustion (diagnostics and tests).
    uint64_t Restarts = 0;

    // Internal steps of LearnSymbol, open for tests. Both return a context
    // reference or 0 when the heap ran out.
    uint32_t BuildSuccessors(bool skip, uint8_t* p, uint8_t* cur);
    uint32_t FindSuccessor(uint8_t* p, uint8_t* cur);

private:
    void RestartModel();
    uint8_t* FindState(uint8_t* ctx, uint8_t sym) const;
};

// Heap, model and coder state for one operation (one heap for all its entries).
class TPpmd {
public:
    TPpmd() : Model(Heap) {}
    TPpmdHeap Heap;
    TPpmdModel Model;
};

}  // namespace vur
