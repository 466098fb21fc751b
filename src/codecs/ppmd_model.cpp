// SPDX-License-Identifier: MIT
// The PPMd model of VUR2: start, learning after each symbol, successor contexts and halving.
#include "codecs/ppmd_model.h"

#include <algorithm>
#include <array>

namespace vur {

using namespace ppmd;

namespace {

// Entries 0..4 equal their index; from 5 on, value v fills v-4 consecutive entries, so v starts at
// index 5 + (v-5)(v-4)/2. For example, 26 starts at 236 and fills 22 entries, and 27 starts at
// 258, which the assertion below checks.
constexpr std::array<uint8_t, 260> MakeFreqClass() {
    std::array<uint8_t, 260> t{};
    int i = 0;
    for (; i < 5; ++i) t[i] = static_cast<uint8_t>(i);
    for (int v = 5; i < 260; ++v)
        for (int k = 0; k < v - 4 && i < 260; ++k) t[i++] = static_cast<uint8_t>(v);
    return t;
}
constexpr auto kFreq = MakeFreqClass();
static_assert(kFreq[236] == 26 && kFreq[257] == 26 && kFreq[258] == 27 && kFreq[259] == 27 && kFreq[235] == 25);

// Entry m is one more than the count of kFreq entries whose value is at most m. For m = 7 that is
// indices 0..10, giving 12; for m = 24, value 24 ends at index 214, giving 216.
constexpr std::array<uint8_t, 25> MakeBinDivisor() {
    std::array<uint8_t, 25> d{};
    for (int m = 0; m < 25; ++m) {
        int n = 0;
        for (int i = 0; i < 260; ++i) n += kFreq[i] <= m;
        d[m] = static_cast<uint8_t>(n + 1);
    }
    return d;
}
constexpr auto kDiv = MakeBinDivisor();
static_assert(kDiv[0] == 2 && kDiv[7] == 12 && kDiv[24] == 216);

// Bit l of a column k picks weight 2l or 2l+1, and the six picked weights are summed in
// MakeInitTables.
constexpr int8_t kBinEscWeights[12] = {16, -10, 1, 51, 14, 89, 23, 35, 64, 26, -42, 43};

struct TInitTables {
    uint16_t BinProb[25][64];
    TSeeContext See[23][32];
};

// Builds the starting binary probabilities and escape estimators that StartModel copies in. For k
// = 0 the sum is 16+1+14+23+64-42 = 76, times 128 gives 9728, and row 0 gets 16384 - 9728/2 =
// 11520, row 24 16384 - 45 = 16339.
constexpr TInitTables MakeInitTables() {
    TInitTables t{};
    for (int k = 0; k < 64; ++k) {
        int s = 0;
        for (int l = 0; l < 6; ++l) s += kBinEscWeights[2 * l + ((k >> l) & 1)];
        s = std::clamp(s, 32, 224) * 128;
        for (int m = 0; m < 25; ++m) t.BinProb[m][k] = static_cast<uint16_t>(16384 - s / kDiv[m]);
    }
    for (int r = 0; r < 23; ++r)
        for (int c = 0; c < 32; ++c) t.See[r][c] = TSeeContext{static_cast<uint16_t>(64 * r + 40), 3, 7};
    return t;
}
constexpr TInitTables kInit = MakeInitTables();
static_assert(kInit.BinProb[0][0] == 11520 && kInit.BinProb[24][0] == 16339);

}  // namespace

// These macros spell out the constexpr arrays element by element, so the exported tables hold
// exactly the computed values: 260 = 5·50 + 10 and 25 = 10 + 10 + 5.
#define VUR_T10(t, b) t[b], t[b + 1], t[b + 2], t[b + 3], t[b + 4], t[b + 5], t[b + 6], t[b + 7], t[b + 8], t[b + 9]
#define VUR_T50(t, b) VUR_T10(t, b), VUR_T10(t, b + 10), VUR_T10(t, b + 20), VUR_T10(t, b + 30), VUR_T10(t, b + 40)
const uint8_t kPpmdFreqClass[260] = {VUR_T50(kFreq, 0),   VUR_T50(kFreq, 50),  VUR_T50(kFreq, 100),
                                     VUR_T50(kFreq, 150), VUR_T50(kFreq, 200), VUR_T10(kFreq, 250)};
const uint8_t kPpmdBinDivisor[25] = {VUR_T10(kDiv, 0), VUR_T10(kDiv, 10), kDiv[20], kDiv[21], kDiv[22], kDiv[23], kDiv[24]};
#undef VUR_T50
#undef VUR_T10

const uint8_t kPpmdSuffixClass[256] = {
    0, 2, 2, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 6, 6, 6,
    6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6,
    6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6,
    6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6,
    6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6,
    6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6,
    6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6,
    6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6};

// Indexed by the frequency class of LastBinProb >> 8 when a binary context gains its second state
// in LearnSymbol.
const uint8_t kPpmdEscapeInit[16] = {51, 43, 18, 12, 11, 9, 8, 7, 6, 5, 4, 3, 3, 2, 2, 2};

void TPpmdModel::StartModel(int order) {
    std::memset(OpenMask, 0xFF, sizeof OpenMask);
    Order = order;
    OrderGap = order;
    // The heap must be reset before the root's unit and state block are taken from it.
    Heap.Init();
    RunInit = -std::min(order, 13);
    BinRun = RunInit;

    const uint32_t root = Heap.TakeContextUnit();
    uint8_t* const c = Ptr(root);
    c[0] = 255;
    // 256 states of frequency 1 plus 1.
    SetFreqSum(c, 257);
    // 256 states of 6 bytes fill 128 units of 12 bytes.
    const uint32_t states = Heap.TakeBlock(kPpmdIndexOfUnits[127]);
    SetStates(c, states);
    c[1] = 0;
    // A zero suffix marks the root; suffix walks stop there.
    SetSuffix(c, 0);
    TopContext = root;
    PrevHit = 0;
    uint8_t* s = Ptr(states);
    for (int i = 0; i < 256; ++i, s += kStateSize) {
        s[0] = static_cast<uint8_t>(i);
        s[1] = 1;
        SetSuccessor(s, 0);
    }
    std::memcpy(BinProb, kInit.BinProb, sizeof BinProb);
    std::memcpy(SeeTable, kInit.See, sizeof SeeTable);
}

// Everything learned, including BinProb and SeeTable, starts over at the same order.
void TPpmdModel::RestartModel() {
    ++Restarts;
    StartModel(Order);
}

// Needs a context with two or more states; scans from the first to the last state and raises
// TPpmdDamaged instead of reading past the array when sym is absent.
uint8_t* TPpmdModel::FindState(uint8_t* ctx, uint8_t sym) const {
    uint8_t* s = Ptr(States(ctx));
    uint8_t* const last = s + kStateSize * ctx[0];
    while (s[0] != sym) {
        if (s == last) throw TPpmdDamaged();
        s += kStateSize;
    }
    return s;
}

void TPpmdModel::LearnSymbol(uint8_t* cur) {
    uint8_t* const fs = Found;
    const uint8_t fsym = fs[0];
    const uint32_t ffreq = fs[1];
    uint32_t fsucc = Successor(fs);

    // 1: the suffix's statistics of the symbol.
    uint8_t* p = nullptr;
    if (Suffix(cur) != 0) {
        uint8_t* const pc = Ptr(Suffix(cur));
        if (pc[0] != 0) {
            p = Ptr(States(pc));
            if (p[0] != fsym) {
                p = FindState(pc, fsym);
                // p is not the first state here, so p[1 - kStateSize] is its predecessor's
                // frequency; a tie or gain swaps it ahead to keep the array in descending order.
                if (p[1] >= p[1 - static_cast<int>(kStateSize)]) {
                    SwapStates(p, p - kStateSize);
                    p -= kStateSize;
                }
            }
            if (p[1] < 124) {
                // The suffix gains 2 when the symbol was rare (below 32) in cur, else 1.
                const uint32_t c = 1 + (ffreq < 32);
                p[1] = static_cast<uint8_t>(p[1] + c);
                SetFreqSum(pc, FreqSum(pc) + c);
            }
        } else {
            p = Single(pc);
            if (p[1] < 11) ++p[1];
        }
    }

    // 2: at full order the successors are built and nothing else is learned.
    if (OrderGap == 0 && fsucc != 0) {
        // With skip set, Found itself is not listed; only the suffix states that still point at
        // the text position get new contexts.
        const uint32_t r = BuildSuccessors(true, p, cur);
        SetSuccessor(fs, r);
        if (r == 0) return RestartModel();
        TopContext = r;
        return;
    }

    // 3: record the symbol in the text area.
    Heap.Base[Heap.TextPtr++] = fsym;
    uint32_t succ = Heap.TextPtr;
    // The text area grows upward toward the units; reaching UnitsBase restarts the model.
    if (Heap.TextPtr >= Heap.UnitsBase) return RestartModel();

    // 4: the context that follows the symbol.
    if (fsucc != 0) {
        // A successor below UnitsBase is a text position, not yet a context, so its contexts are
        // built now.
        if (fsucc < Heap.UnitsBase) {
            fsucc = BuildSuccessors(false, p, cur);
            if (fsucc == 0) return RestartModel();
        }
    } else {
        fsucc = FindSuccessor(p, cur);
        if (fsucc == 0) return RestartModel();
    }

    // 5
    if (--OrderGap == 0) {
        succ = fsucc;
        if (TopContext != Ref(cur)) --Heap.TextPtr;
    }

    // 6, 7: add the symbol to every context that escaped.
    const uint32_t s0 = FreqSum(cur) - ffreq;
    const uint32_t ns = cur[0];
    const uint8_t flag = fsym >= 0x40 ? 0x08 : 0;
    const uint32_t curRef = Ref(cur);
    // The contexts from TopContext up to cur are those that escaped; reaching 0 before cur means
    // the chain is broken.
    for (uint32_t pcRef = TopContext; pcRef != curRef;) {
        if (pcRef == 0) throw TPpmdDamaged();
        uint8_t* const pc = Ptr(pcRef);
        if (pc[0] != 0) {
            // An odd LastIndex means an even state count that exactly fills its units (two states
            // per unit), so one more unit is needed: LastIndex 1 has 2 states in 1 unit.
            if (pc[0] & 1) {
                const uint32_t a = Heap.GrowStates(States(pc), (pc[0] + 1u) / 2);
                if (a == 0) return RestartModel();
                SetStates(pc, a);
            }
            // The added escape mass grows with cur's state count: ns = 20 gives class 10 >> 3 = 1,
            // and a handful of states gives 0.
            SetFreqSum(pc, FreqSum(pc) + (kPpmdFreqClass[ns + 4] >> 3));
        } else {
            const uint32_t a = Heap.TakeBlock(0);
            if (a == 0) return RestartModel();
            uint8_t* const as = Ptr(a);
            std::memcpy(as, Single(pc), kStateSize);
            SetStates(pc, a);
            // A binary frequency f up to 41 becomes 2f-1; above that it becomes 109.
            const uint32_t f = as[1] <= 41 ? 2u * as[1] - 1 : 109u;
            as[1] = static_cast<uint8_t>(f);
            SetFreqSum(pc, f + (ns > 1 ? 1 : 0) + kPpmdEscapeInit[kPpmdFreqClass[LastBinProb >> 8]]);
        }
        const uint32_t F = FreqSum(pc);
        // The new state's frequency comes from comparing 2·ffreq·(F+4) with F+s0. For example,
        // ffreq 5, F 20 and s0 30 give 240 against 50: 240 ≤ 300, so cf = 3 and FreqSum rises by
        // 4.
        uint32_t cf = 2 * ffreq * (F + 4);
        const uint32_t sf = F + s0;
        if (cf <= 6 * sf) {
            cf = 1 + (cf > sf) + (cf > 3 * sf);
            SetFreqSum(pc, F + 4);
        } else {
            cf = 4 + (cf > 8 * sf) + (cf > 10 * sf) + (cf > 13 * sf);
            SetFreqSum(pc, F + cf);
        }
        // LastIndex rises first, so the new state lands in the slot made free above.
        ++pc[0];
        uint8_t* const ns1 = Ptr(States(pc)) + kStateSize * pc[0];
        ns1[0] = fsym;
        ns1[1] = static_cast<uint8_t>(cf);
        SetSuccessor(ns1, succ);
        pc[1] |= flag;
        pcRef = Suffix(pc);
    }
    // The next symbol is coded from the context following this one, possibly shorter than full
    // order.
    TopContext = fsucc;
}

uint32_t TPpmdModel::BuildSuccessors(bool skip, uint8_t* p, uint8_t* cur) {
    constexpr int kCapacity = 64;
    uint8_t* list[kCapacity];
    int n = 0;
    const uint32_t up = Successor(Found);
    const uint8_t sym = Found[0];
    uint8_t* pc = cur;
    // The text byte is needed only after the walk; fetch it meanwhile.
    __builtin_prefetch(Heap.Base + up);

    // Without skip, Found is listed first; if cur is the root, there is nothing to walk.
    bool walk = true;
    if (!skip) {
        list[n++] = Found;
        if (Suffix(pc) == 0) walk = false;
    }
    if (walk) {
        // A p given by the caller is the symbol's state in cur's suffix, already counted, so the
        // first pass uses it without a search or an increment.
        bool haveP = p != nullptr;
        if (haveP) pc = Ptr(Suffix(pc));
        for (;;) {
            if (!haveP) {
                const uint32_t sr = Suffix(pc);
                if (sr == 0) throw TPpmdDamaged();
                pc = Ptr(sr);
                if (pc[0] != 0) {
                    p = FindState(pc, sym);
                    const uint32_t t = p[1] < 124 ? 1 : 0;
                    p[1] = static_cast<uint8_t>(p[1] + t);
                    SetFreqSum(pc, FreqSum(pc) + t);
                } else {
                    p = Single(pc);
                    // A binary state gains 1 (below 11) only when its own suffix is binary too.
                    if (Ptr(Suffix(pc))[0] == 0 && p[1] < 11) ++p[1];
                }
            }
            haveP = false;
            const uint32_t ps = Successor(p);
            // The first state whose successor differs from up already leads to a real context,
            // which must lie in the unit area; the new contexts hang below it.
            if (ps != up) {
                if (ps < Heap.UnitsBase || ps > Heap.Bytes - kPpmdUnitSize) throw TPpmdDamaged();
                pc = Ptr(ps);
                break;
            }
            // More than 64 states sharing one text successor is taken as damage.
            if (n == kCapacity) throw TPpmdDamaged();
            list[n++] = p;
            if (Suffix(pc) == 0) break;
        }
    }
    // Nothing to build: the context found is the result.
    if (n == 0) return Ref(pc);

    if (up >= Heap.Bytes) throw TPpmdDamaged();
    const uint8_t usym = Heap.Base[up];
    const uint32_t upNext = up + 1;
    const uint8_t flags = static_cast<uint8_t>((sym >= 0x40 ? 0x10 : 0) | (usym >= 0x40 ? 0x08 : 0));
    uint32_t ufreq;
    // A multi-state context derives the frequency from its own count of usym. For example, q at 9,
    // FreqSum 40 and LastIndex 4 give cf 8 and s0 28, so ufreq 2; cf 20 with s0 8 gives 1 + 36/8 =
    // 5. The result is capped at 7.
    if (pc[0] == 0) {
        // A binary context passes its frequency on as it is (up to 196).
        ufreq = Single(pc)[1];
    } else {
        const uint8_t* const q = FindState(pc, usym);
        const uint32_t cf = q[1] - 1u;
        const uint32_t s0 = FreqSum(pc) - pc[0] - cf;
        if (2 * cf > s0) {
            if (s0 == 0) throw TPpmdDamaged();
            ufreq = 1 + (cf + 2 * s0) / s0;
        } else {
            ufreq = 1 + (12 * cf > s0 ? 1 : 0);
        }
        if (ufreq > 7) ufreq = 7;
    }

    return ChainBinaryContexts(Heap, list, n, Ref(pc), flags, usym, static_cast<uint8_t>(ufreq), upNext);
}

// Called when Found had no successor: every suffix state that also lacks one is pointed at the
// current text position, each raising OrderGap, until a state with a successor or the root ends
// the walk. A zero result from BuildSuccessors passes through, and the caller restarts.
uint32_t TPpmdModel::FindSuccessor(uint8_t* p, uint8_t* cur) {
    const uint32_t up = Heap.TextPtr;
    SetSuccessor(Found, up);
    const uint8_t sym = Found[0];
    ++OrderGap;
    uint8_t* pc = cur;
    bool haveP = p != nullptr;
    if (haveP) pc = Ptr(Suffix(pc));
    for (;;) {
        if (!haveP) {
            const uint32_t sr = Suffix(pc);
            // Past the root, the symbol is new to every context, and the root follows.
            if (sr == 0) return Ref(pc);
            pc = Ptr(sr);
            if (pc[0] != 0) {
                p = FindState(pc, sym);
                const uint32_t t = p[1] < 121 ? 2 : 0;
                p[1] = static_cast<uint8_t>(p[1] + t);
                SetFreqSum(pc, FreqSum(pc) + t);
            } else {
                p = Single(pc);
                if (p[1] < 11) ++p[1];
            }
        }
        haveP = false;
        if (Successor(p) == 0) {
            SetSuccessor(p, up);
            ++OrderGap;
            continue;
        }
        // A successor at or below up is a text position, so its contexts are built now;
        // BuildSuccessors takes its state from Found, which is swapped in and then restored.
        if (Successor(p) <= up) {
            uint8_t* const saved = Found;
            Found = p;
            const uint32_t r = BuildSuccessors(false, nullptr, pc);
            Found = saved;
            SetSuccessor(p, r);
        }
        // One order short of full from the top context: Found leads straight to the built context,
        // and the text byte is taken back.
        if (OrderGap == 1 && Ref(cur) == TopContext) {
            SetSuccessor(Found, Successor(p));
            --Heap.TextPtr;
        }
        return Successor(p);
    }
}

void TPpmdModel::HalveContext(uint8_t* ctx) {
    // With adder 1, every halved frequency stays at least 1 ((1+1)>>1); only at full order can
    // states fall to 0 and be dropped.
    const uint32_t adder = OrderGap != 0 ? 1 : 0;
    const uint32_t n = ctx[0];
    uint8_t flags = ctx[1] & 0x14;

    // 2: the found state goes to the front.
    uint8_t* st = Ptr(States(ctx));
    // Found must lie in the array; it is swapped to the front, and the others keep their order.
    if (Found < st || Found > st + kStateSize * n) throw TPpmdDamaged();
    for (uint8_t* f = Found; f != st; f -= kStateSize) SwapStates(f, f - kStateSize);

    // 3, 4: halve, keeping the array sorted (a stable insertion).
    const uint32_t f0 = st[1];
    const uint32_t S = FreqSum(ctx);
    // After the loop, esc is S minus all old frequencies: the escape share.
    uint32_t esc = S - f0;
    st[1] = static_cast<uint8_t>((f0 + adder) >> 1);
    uint32_t sum = st[1];
    for (uint32_t i = 1; i <= n; ++i) {
        uint8_t* const p = st + kStateSize * i;
        esc -= p[1];
        p[1] = static_cast<uint8_t>((p[1] + adder) >> 1);
        sum += p[1];
        if (p[1] != 0 && p[0] >= 0x40) flags |= 0x08;
        // The front state can now be below its neighbour; ResortUp restores the descending order.
        if (p[1] > p[1 - static_cast<int>(kStateSize)]) ResortUp(st, p);
    }
    SetFreqSum(ctx, sum);

    // 5: states that fell to 0 go.
    if (st[kStateSize * n + 1] == 0) {
        uint32_t z = 0;
        for (uint32_t i = n; i > 0 && st[kStateSize * i + 1] == 0; --i) ++z;
        esc += z;
        const uint32_t u = (n + 2) >> 1;
        ctx[0] = static_cast<uint8_t>(n - z);
        if (ctx[0] == 0) {
            // The first state is copied before the release stamps its unit.
            uint8_t t[kStateSize];
            std::memcpy(t, st, kStateSize);
            flags &= 0x18;
            // esc is at least z ≥ 1 here. The surviving frequency becomes ceil(2f/esc), capped at
            // 41: f 10 with esc 6 gives 4.
            uint32_t tf = (2 * t[1] + esc - 1) / esc;
            if (tf > 41) tf = 41;
            t[1] = static_cast<uint8_t>(tf);
            Heap.ReleaseStates(Ref(st), u);
            ctx[1] = flags;
            std::memcpy(Single(ctx), t, kStateSize);
            Found = Single(ctx);
            return;
        }
        SetStates(ctx, Heap.ShrinkStates(Ref(st), u, (ctx[0] + 2u) >> 1));
        st = Ptr(States(ctx));
    }

    // 6, 7: the escape allowance, then the first state's increment.
    SetFreqSum(ctx, FreqSum(ctx) + ((esc + 1) >> 1));
    uint32_t inc;
    if (OrderGap == 0 && (flags & 0x04)) {
        inc = 2;
    } else {
        // For example, old frequencies 40, 20, 10 and S 80 halve to 20, 10, 5 with esc 10, so T =
        // 35 + 5 = 40. Then inc = (1600 - 20·70 + 29)/30 = 7, clamped to 2..44.
        const uint32_t T = FreqSum(ctx);
        const uint32_t a = st[1];
        const uint32_t s1 = S - esc;
        const uint32_t d = s1 - f0;
        if (d == 0) throw TPpmdDamaged();
        inc = (T * f0 - a * s1 + d - 1) / d;
        inc = std::clamp(inc, 2u, 44u);
    }
    Found = st;
    st[1] = static_cast<uint8_t>(st[1] + inc);
    SetFreqSum(ctx, FreqSum(ctx) + inc);
    // Flag 0x04 marks the context as halved; at full order, a later halving then adds only 2.
    ctx[1] = flags | 0x04;
}

}  // namespace vur
