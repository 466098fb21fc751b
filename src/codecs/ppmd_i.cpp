// SPDX-License-Identifier: MIT
// PPMd variant I: model start, learning, halving, memory restoration (restart, cut-off, freeze) and the decoder.
#include "codecs/ppmd_i.h"

#include <algorithm>
#include <array>

#include "base/stream.h"
#include "codecs/ppmd_coder.h"

namespace vur {

using namespace ppmd;

namespace {

// Builds a 256-entry class table at compile time: entry 0 maps to 0, entry 1 to 2, entries 2 to 10
// to 4, and every entry from 11 to 255 to 6.
constexpr std::array<uint8_t, 256> MakeSuffixClassI() {
    std::array<uint8_t, 256> t{};
    for (int i = 0; i < 256; ++i) t[i] = static_cast<uint8_t>(i == 0 ? 0 : i == 1 ? 2 : i <= 10 ? 4 : 6);
    return t;
}
constexpr auto kSuffixI = MakeSuffixClassI();

// Eight initial binary values; MakeInitTablesI picks one by k % 8, so each row of BinProb repeats
// with period 8.
constexpr uint16_t kBinInitI[8] = {0x3CDD, 0x1F3F, 0x59BF, 0x48F3, 0x64A1, 0x5ABC, 0x6632, 0x6051};

// The first values of the two probability tables, built once and copied into the model at every
// StartModel.
struct TInitTablesI {
    uint16_t BinProb[25][64];
    TSeeContext See[24][32];
};

// The model's tables are rebuilt at every start; these are their first values.
TInitTablesI MakeInitTablesI() {
    TInitTablesI t{};
    // Each entry is 16384 minus an integer quotient, so it stays below 16384, the total the binary
    // decoder splits between hit and miss.
    for (int m = 0; m < 25; ++m)
        for (int k = 0; k < 64; ++k)
            t.BinProb[m][k] = static_cast<uint16_t>(16384 - kBinInitI[k % 8] / kPpmdBinDivisor[m]);
    for (int r = 0; r < 24; ++r) {
        // (2i + 5) * 8, i counting the frequency classes from entry 3 on that are at most r + 3.
        int i = 0;
        // Reads kPpmdFreqClass[3] through kPpmdFreqClass[259], so that table must have at least
        // 260 entries; i grows with r because the bound r + 3 only widens.
        for (int k = 3; k < 260; ++k) i += kPpmdFreqClass[k] <= r + 3;
        // All 32 columns of a row get the same value: with i = 2 the first field is (2 * 2 + 5) *
        // 8 = 72.
        for (int c = 0; c < 32; ++c) t.See[r][c] = TSeeContext{static_cast<uint16_t>((2 * i + 5) * 8), 3, 7};
    }
    return t;
}
// A function-local static, so the tables are computed on the first call only and every later start
// copies the same values.
const TInitTablesI& InitTablesI() {
    static const TInitTablesI t = MakeInitTablesI();
    return t;
}

}  // namespace

// Spells a constexpr array out as a brace list of 16 (VUR_T16) or 64 (VUR_T64) elements, so the
// plain array below gets a constant initializer; four VUR_T64 blocks give all 256 entries.
#define VUR_T16(t, b)                                                                                          \
    t[b], t[b + 1], t[b + 2], t[b + 3], t[b + 4], t[b + 5], t[b + 6], t[b + 7], t[b + 8], t[b + 9], t[b + 10], \
        t[b + 11], t[b + 12], t[b + 13], t[b + 14], t[b + 15]
#define VUR_T64(t, b) VUR_T16(t, b), VUR_T16(t, b + 16), VUR_T16(t, b + 32), VUR_T16(t, b + 48)
const uint8_t kPpmdISuffixClass[256] = {VUR_T64(kSuffixI, 0), VUR_T64(kSuffixI, 64), VUR_T64(kSuffixI, 128),
                                        VUR_T64(kSuffixI, 192)};
#undef VUR_T64
#undef VUR_T16

// Sixteen entries that never increase, from 25 down to 2.
const uint8_t kPpmdIEscapeByProb[16] = {25, 14, 9, 7, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 2};

// ---------------------------------------------------------------- model

void TPpmdIModel::StartModel(int order, int method) {
    // 0xFF in every slot leaves a state's frequency whole when the escape loop ANDs it with
    // OpenMask, so every symbol starts open.
    std::memset(OpenMask, 0xFF, sizeof OpenMask);
    Order = order;
    // LearnSymbol decrements OrderGap once per recorded symbol; 0 means the model has reached full
    // order.
    OrderGap = order;
    // Chooses RestoreModel's branch: 0 restarts, 1 cuts off or restarts by memory use, 2 freezes
    // and becomes 3, and above 2 is the frozen mode.
    RestoreMethod = method;
    // Init leaves the bytes in place, so every field of the root context and its states is written
    // explicitly below.
    Heap.Init();
    // Order 6 gives -7; any order of 12 or more gives -13.
    RunInit = -std::min(order, 12) - 1;
    BinRun = RunInit;

    const uint32_t root = Heap.TakeContextUnit();
    uint8_t* const c = Ptr(root);
    // ctx[0] holds the state count minus one: 255 means all 256 symbols, matching FindState's last
    // state at index ctx[0].
    c[0] = 255;
    // 256 states of frequency 1, plus one more.
    SetFreqSum(c, 257);
    // Two states share a unit, so 256 states need (255 + 2) >> 1 = 128 units, the smallest index
    // holding 128.
    const uint32_t states = Heap.TakeBlock(kPpmdIndexOfUnits[127]);
    SetStates(c, states);
    c[1] = 0;
    // A suffix of 0 marks the root: RootOf, FindSuccessor and the escape walks stop there.
    SetSuffix(c, 0);
    TopContext = root;
    PrevHit = 0;
    uint8_t* s = Ptr(states);
    // States are laid out in symbol order, each with frequency 1 and no successor.
    for (int i = 0; i < 256; ++i, s += kStateSize) {
        s[0] = static_cast<uint8_t>(i);
        s[1] = 1;
        SetSuccessor(s, 0);
    }
    const TInitTablesI& init = InitTablesI();
    std::memcpy(BinProb, init.BinProb, sizeof BinProb);
    std::memcpy(SeeTable, init.See, sizeof SeeTable);
    // 64 times the heap's unit count: a 1 MiB heap has 1048576 / 12 = 87381 units, giving 5592384;
    // RestoreModel resets it the same way.
    walkBudget_ = uint64_t{64} * (Heap.Bytes / kPpmdUnitSize);
}

// Linear search over the ctx[0] + 1 states; a symbol missing from the array throws instead of
// walking past its end. Only for contexts with at least two states.
uint8_t* TPpmdIModel::FindState(uint8_t* ctx, uint8_t sym) const {
    uint8_t* s = StatesOf(ctx);
    uint8_t* const last = s + kStateSize * ctx[0];
    while (s[0] != sym) {
        if (s == last) throw TPpmdDamaged();
        s += kStateSize;
    }
    return s;
}

// Follows suffix links to the context whose suffix is 0; the depth limit stops a cyclic chain from
// damaged input after 256 steps.
uint32_t TPpmdIModel::RootOf(uint32_t ctx) const {
    for (int depth = 0;; ++depth) {
        const uint32_t sfx = Suffix(Unit(ctx));
        if (sfx == 0) return ctx;
        // A chain of suffixes is at most Order long.
        if (depth > 255) throw TPpmdDamaged();
        ctx = sfx;
    }
}

// Updates the model after Found was coded in cur: the suffix's statistics, the successor context,
// then a new state in each context from TopContext down to cur. Any exhausted heap or full text
// area hands over to RestoreModel and returns.
void TPpmdIModel::LearnSymbol(uint8_t* cur) {
    uint8_t* const fs = Found;
    const uint8_t fsym = fs[0];
    const uint32_t ffreq = fs[1];
    // The unmodified successor goes to RestoreModel, because fsucc may be replaced by a newly
    // built context below.
    const uint32_t fsuccOld = Successor(fs);
    uint32_t fsucc = fsuccOld;
    const uint32_t curRef = Ref(cur);

    // 1: the suffix's statistics of the symbol, only while it is still rare here.
    uint8_t* p = nullptr;
    // When this block is skipped p stays null, and BuildSuccessors and FindSuccessor then look the
    // symbol up in the suffix themselves.
    if (ffreq < 31 && Suffix(cur) != 0) {
        uint8_t* const pc = Context(Suffix(cur));
        if (pc[0] != 0) {
            p = StatesOf(pc);
            if (p[0] != fsym) {
                p = FindState(pc, fsym);
                // p is not the first state, so p - kStateSize exists; a frequency at least that of
                // its predecessor moves it one place forward, and p follows it.
                if (p[1] >= p[1 - static_cast<int>(kStateSize)]) {
                    SwapStates(p, p - kStateSize);
                    p -= kStateSize;
                }
            }
            // Steps of 2 only below 115, so a frequency here tops out at 116.
            if (p[1] < 115) {
                p[1] = static_cast<uint8_t>(p[1] + 2);
                SetFreqSum(pc, FreqSum(pc) + 2);
            }
        } else {
            p = Single(pc);
            if (p[1] < 32) ++p[1];
        }
    }

    // 2: at full order the successors are built and nothing else is learned.
    if (OrderGap == 0 && fsucc != 0) {
        const uint32_t r = BuildSuccessors(true, p, cur);
        SetSuccessor(fs, r);
        if (r == 0) return RestoreModel(TopContext, curRef, fsuccOld);
        TopContext = r;
        return;
    }

    // 3: record the symbol in the text area.
    Heap.Base[Heap.TextPtr++] = fsym;
    uint32_t succ = Heap.TextPtr;
    // The text area has reached the context units.
    if (Heap.TextPtr >= Heap.UnitsBase) return RestoreModel(TopContext, curRef, fsuccOld);

    // 4: the context that follows the symbol.
    if (fsucc != 0) {
        // The successor is still a text position, so the chain of contexts it stands for is built
        // now.
        if (fsucc < Heap.UnitsBase) {
            fsucc = BuildSuccessors(false, p, cur);
            if (fsucc == 0) return RestoreModel(TopContext, curRef, fsuccOld);
        }
    } else {
        fsucc = FindSuccessor(p, cur);
        if (fsucc == 0) return RestoreModel(TopContext, curRef, fsuccOld);
    }

    // 5: a frozen model keeps its text at the start.
    if (--OrderGap == 0) {
        succ = fsucc;
        if (TopContext != curRef) --Heap.TextPtr;
    } else if (RestoreMethod > 2) {
        succ = fsucc;
        // A frozen model rewinds the text area on every symbol, keeping its text at the start.
        Heap.TextPtr = 0;
        OrderGap = 0;
    }

    // 6, 7: add the symbol to every context that escaped.
    const uint32_t s0 = FreqSum(cur) - cur[0] - ffreq;
    const uint32_t ns = cur[0];
    // Bit 0x08 marks a context holding a symbol of 0x40 or above, the same rule HalveContext and
    // Refresh rebuild.
    const uint8_t flag = fsym >= 0x40 ? 0x08 : 0;
    // Every context from TopContext down to cur escaped; reaching the root (0) first means the
    // chain never meets cur.
    for (uint32_t pcRef = TopContext; pcRef != curRef;) {
        if (pcRef == 0) throw TPpmdDamaged();
        uint8_t* const pc = Unit(pcRef);
        if (pc[0] != 0) {
            // An odd count means an even number of states filling whole units: pc[0] = 3 is 4
            // states in 2 units, grown to 3. A count of 255 already holds all 256 symbols.
            if (pc[0] & 1) {
                if (pc[0] == 255) throw TPpmdDamaged();
                const uint32_t a = Heap.GrowStates(Ref(StatesOf(pc)), (pc[0] + 1u) / 2);
                // Contexts from TopContext up to pcRef already got the symbol; RestoreModel takes
                // it out of exactly those.
                if (a == 0) return RestoreModel(pcRef, curRef, fsucc);
                SetStates(pc, a);
            }
            // The sum grows by one when this context has far fewer states than cur: pc[0] = 1 and
            // ns = 5 gives 4 < 5.
            if (3u * pc[0] + 1 < ns) SetFreqSum(pc, FreqSum(pc) + 1);
        } else {
            // A binary context becomes a two-state array in one unit: its single state's frequency
            // is doubled below 30 (12 becomes 24), and 30 or more becomes 120.
            const uint32_t a = Heap.TakeBlock(0);
            if (a == 0) return RestoreModel(pcRef, curRef, fsucc);
            uint8_t* const as = Ptr(a);
            std::memcpy(as, Single(pc), kStateSize);
            SetStates(pc, a);
            const uint32_t f = as[1] < 30 ? 2u * as[1] : 120u;
            as[1] = static_cast<uint8_t>(f);
            SetFreqSum(pc, f + InitEsc + (ns > 2 ? 1 : 0));
        }
        const uint32_t F = FreqSum(pc);
        // Example: F = 10, s0 = 13, ffreq 2 gives cf = 64 and sf = 23; 64 < 138, so cf = 1 + 1 + 0
        // = 2 and the sum grows by 4.
        uint32_t cf = 2 * ffreq * (F + 6);
        const uint32_t sf = F + s0;
        if (cf < 6 * sf) {
            cf = 1 + (cf > sf) + (cf >= 4 * sf);
            SetFreqSum(pc, F + 4);
        } else {
            // High ratios give 4 to 7, and the sum grows by the new frequency itself.
            cf = 4 + (cf > 9 * sf) + (cf > 12 * sf) + (cf > 15 * sf);
            SetFreqSum(pc, F + cf);
        }
        ++pc[0];
        // After the increment pc[0] indexes the new last slot, the room made by the growth above.
        uint8_t* const ns1 = StatesOf(pc) + kStateSize * pc[0];
        ns1[0] = fsym;
        ns1[1] = static_cast<uint8_t>(cf);
        SetSuccessor(ns1, succ);
        pc[1] |= flag;
        pcRef = Suffix(pc);
    }
    Context(fsucc);
    // The context that follows the symbol becomes the one the next symbol is coded in.
    TopContext = fsucc;
}

// Walks down the suffixes collecting states whose successor is the same text position up, stopping
// at the first state that already points elsewhere; that context becomes the parent of a chain of
// new binary contexts, one per collected state. skip leaves Found out, because at full order the
// caller sets its successor.
uint32_t TPpmdIModel::BuildSuccessors(bool skip, uint8_t* p, uint8_t* cur) {
    // One state per order: a sound model never collects more than 16.
    constexpr int kCapacity = 64;
    uint8_t* list[kCapacity];
    int n = 0;
    const uint32_t up = Successor(Found);
    const uint8_t sym = Found[0];
    uint8_t* pc = cur;

    bool walk = true;
    if (!skip) {
        list[n++] = Found;
        if (Suffix(pc) == 0) walk = false;
    }
    if (walk) {
        bool haveP = p != nullptr;
        if (haveP) pc = Context(Suffix(pc));
        for (;;) {
            if (!haveP) {
                const uint32_t sr = Suffix(pc);
                if (sr == 0) throw TPpmdDamaged();
                pc = Context(sr);
                if (pc[0] != 0) {
                    p = FindState(pc, sym);
                    if (p[1] < 115) {
                        ++p[1];
                        SetFreqSum(pc, FreqSum(pc) + 1);
                    }
                } else {
                    p = Single(pc);
                    if (Unit(Suffix(pc))[0] == 0 && p[1] < 24) ++p[1];
                }
            }
            haveP = false;
            const uint32_t ps = Successor(p);
            // This state's successor differs from up, so its context already exists and is the
            // parent of the new chain.
            if (ps != up) {
                pc = Context(ps);
                break;
            }
            if (n == kCapacity) throw TPpmdDamaged();
            list[n++] = p;
            // Reaching the root ends the walk with pc on the root, whose own state is already in
            // the list.
            if (Suffix(pc) == 0) break;
        }
    }
    // Only possible with skip set and the first state looked at already pointing elsewhere; that
    // context is the result.
    if (n == 0) return Ref(pc);

    // up must lie inside the heap, because the byte stored there is the symbol that followed.
    if (up >= Heap.Bytes) throw TPpmdDamaged();
    const uint8_t usym = Heap.Base[up];
    const uint32_t upNext = up + 1;
    // Bit 0x10 marks the symbol that led here and 0x08 the symbol that follows, both for values of
    // 0x40 or above.
    const uint8_t flags = static_cast<uint8_t>((sym >= 0x40 ? 0x10 : 0) | (usym >= 0x40 ? 0x08 : 0));
    uint32_t ufreq;
    if (pc[0] == 0) {
        ufreq = Single(pc)[1];
    } else {
        const uint8_t* const q = FindState(pc, usym);
        const uint32_t cf = q[1] - 1u;
        const uint32_t s0 = FreqSum(pc) - pc[0] - cf;
        // Example: cf = 9 and s0 = 6 gives 18 > 6, so ufreq = 1 + (9 + 12 - 3) / 6 = 4; a low cf
        // gives 1 or 2.
        if (2 * cf > s0) {
            if (s0 == 0) throw TPpmdDamaged();
            ufreq = 1 + (cf + 2 * s0 - 3) / s0;
        } else {
            ufreq = 1 + (5 * cf > s0 ? 1 : 0);
        }
        // A sound context cannot give more (its frequencies stay below 132).
        if (ufreq > 196) throw TPpmdDamaged();
    }

    return ChainBinaryContexts(Heap, list, n, Ref(pc), flags, usym, static_cast<uint8_t>(ufreq), upNext);
}

// Gives Found and each suffix state that has no successor the current text position, raising
// OrderGap once per state, until a state with a successor is met; that successor, built into
// contexts if still a text position, is the result.
uint32_t TPpmdIModel::FindSuccessor(uint8_t* p, uint8_t* cur) {
    // Found and every state that is given the text position: a frozen model
    // replaces it by the context finally found.
    constexpr int kCapacity = 64;
    uint8_t* list[kCapacity];
    int n = 0;
    const uint32_t up = Heap.TextPtr;
    SetSuccessor(Found, up);
    list[n++] = Found;
    const uint8_t sym = Found[0];
    ++OrderGap;
    uint8_t* pc = cur;
    bool haveP = p != nullptr;
    if (haveP) pc = Context(Suffix(pc));
    for (;;) {
        if (!haveP) {
            const uint32_t sr = Suffix(pc);
            // The root was reached without meeting a successor; a frozen model points every listed
            // state at the root and restarts its text at 1.
            if (sr == 0) {
                if (RestoreMethod > 2) {
                    for (int i = 0; i < n; ++i) SetSuccessor(list[i], Ref(pc));
                    Heap.TextPtr = 1;
                    OrderGap = 1;
                }
                return Ref(pc);
            }
            pc = Context(sr);
            if (pc[0] != 0) {
                p = FindState(pc, sym);
                if (p[1] < 115) {
                    p[1] = static_cast<uint8_t>(p[1] + 2);
                    SetFreqSum(pc, FreqSum(pc) + 2);
                }
            } else {
                p = Single(pc);
                if (p[1] < 32) ++p[1];
            }
        }
        haveP = false;
        if (Successor(p) == 0) {
            SetSuccessor(p, up);
            ++OrderGap;
            if (n == kCapacity) throw TPpmdDamaged();
            list[n++] = p;
            continue;
        }
        // A frozen model points all listed states at the context found and keeps its text area at
        // one byte.
        if (RestoreMethod > 2) {
            const uint32_t r = Successor(p);
            for (int i = 0; i < n; ++i) SetSuccessor(list[i], r);
            Heap.TextPtr = 1;
            OrderGap = 1;
            return r;
        }
        // A successor at or below the current text position is still text; BuildSuccessors works
        // on Found, so it is swapped in for the call and put back after.
        if (Successor(p) <= up) {
            uint8_t* const saved = Found;
            Found = p;
            const uint32_t r = BuildSuccessors(false, nullptr, pc);
            Found = saved;
            SetSuccessor(p, r);
        }
        // At the last order below full, Found links directly to the context, and the just-recorded
        // symbol leaves the text area again.
        if (OrderGap == 1 && Ref(cur) == TopContext) {
            SetSuccessor(Found, Successor(p));
            --Heap.TextPtr;
        }
        return Successor(p);
    }
}

// Halves every frequency of ctx, removes states that fall to 0, and leaves Found on the front
// state. Found must lie inside ctx's array, or the input is damaged.
void TPpmdIModel::HalveContext(uint8_t* ctx) {
    const uint32_t n = ctx[0];
    uint8_t* st = StatesOf(ctx);
    if (Found < st || Found > st + kStateSize * n) throw TPpmdDamaged();

    // 1: the found state goes to the front and gets its last increment.
    for (uint8_t* f = Found; f != st; f -= kStateSize) SwapStates(f, f - kStateSize);
    st[1] = static_cast<uint8_t>(st[1] + 4);
    SetFreqSum(ctx, FreqSum(ctx) + 4);

    // 2-4: halve, keeping the array sorted (a stable insertion).
    uint32_t esc = FreqSum(ctx) - st[1];
    // With adder 1 a frequency of 1 stays 1; with 0, at full order in an unfrozen model, it drops
    // to 0 and the state is removed below.
    const uint32_t adder = (OrderGap != 0 || RestoreMethod > 2) ? 1 : 0;
    st[1] = static_cast<uint8_t>((st[1] + adder) >> 1);
    uint32_t sum = st[1];
    for (uint32_t i = 1; i <= n; ++i) {
        uint8_t* const p = st + kStateSize * i;
        esc -= p[1];
        p[1] = static_cast<uint8_t>((p[1] + adder) >> 1);
        sum += p[1];
        if (p[1] > p[1 - static_cast<int>(kStateSize)]) ResortUp(st, p);
    }
    SetFreqSum(ctx, sum);

    // 5: states that fell to 0 go.
    if (st[kStateSize * n + 1] == 0) {
        uint32_t z = 0;
        for (uint32_t i = n; i > 0 && st[kStateSize * i + 1] == 0; --i) ++z;
        // Each removed state adds 1 to the escape part.
        esc += z;
        const uint32_t u = (n + 2) >> 1;
        ctx[0] = static_cast<uint8_t>(n - z);
        if (ctx[0] == 0) {
            // The first state is copied before the release stamps its unit.
            uint8_t t[kStateSize];
            std::memcpy(t, st, kStateSize);
            if (esc == 0) throw TPpmdDamaged();
            // Example: frequency 10 with esc 4 gives (20 + 3) / 4 = 5; never more than 41.
            uint32_t tf = (2 * t[1] + esc - 1) / esc;
            if (tf > 41) tf = 41;
            t[1] = static_cast<uint8_t>(tf);
            Heap.ReleaseStates(Ref(st), u);
            ctx[1] = static_cast<uint8_t>((ctx[1] & 0x10) + (t[0] >= 0x40 ? 0x08 : 0));
            std::memcpy(Single(ctx), t, kStateSize);
            Found = Single(ctx);
            return;
        }
        // Shrinking may move the array, so st is reloaded before the flag scan.
        SetStates(ctx, Heap.ShrinkStates(Ref(st), u, (ctx[0] + 2u) >> 1));
        st = StatesOf(ctx);
        uint8_t flags = ctx[1] & ~0x08;
        for (uint32_t i = 0; i <= ctx[0]; ++i)
            if (st[kStateSize * i] >= 0x40) flags |= 0x08;
        ctx[1] = flags;
    }

    // 6
    SetFreqSum(ctx, FreqSum(ctx) + esc - (esc >> 1));
    ctx[1] |= 0x04;
    // The found state is now the front one.
    Found = st;
}

// ---------------------------------------------------------------- restoration

uint32_t TPpmdIModel::UsedMemory() const {
    // Heap size minus the untouched gap, the free end of the text area and every block on a free
    // list; BlockCount keeps this current.
    uint32_t used = Heap.Bytes - (Heap.GapHigh - Heap.GapLow) - (Heap.UnitsBase - Heap.TextPtr);
    for (int i = 0; i < kPpmdIndexCount; ++i) used -= kPpmdUnitSize * kPpmdUnitsOfIndex[i] * Heap.BlockCount[i];
    return used;
}

void TPpmdIModel::ReleaseContextUnit(uint32_t unit) {
    // A unit right at UnitsBase is stamped free and joins the text area by raising UnitsBase; any
    // other goes on list 0.
    if (unit == Heap.UnitsBase) {
        PpmdStore32(Ptr(unit), kPpmdFreeStamp);
        Heap.UnitsBase += kPpmdUnitSize;
    } else {
        Heap.InsertBlock(unit, 0, 1);
    }
}

// Moves a state array into the head block of its list when that block lies higher and the array
// sits within 16384 bytes of UnitsBase; otherwise the array stays.
uint32_t TPpmdIModel::MoveStatesUp(uint32_t states, uint32_t units) {
    const int k = kPpmdIndexOfUnits[units - 1];
    if (states - Heap.UnitsBase > 16384 || Heap.FreeLists[k] == 0 || Heap.FreeLists[k] < states) return states;
    const uint32_t fresh = Heap.RemoveBlock(k);
    Heap.CopyUnits(fresh, states, units);
    // The vacated block at UnitsBase joins the text area; elsewhere it goes back on its list.
    if (states == Heap.UnitsBase)
        Heap.UnitsBase += kPpmdUnitsOfIndex[k] * kPpmdUnitSize;
    else
        Heap.InsertBlock(states, k, kPpmdUnitsOfIndex[k]);
    return fresh;
}

// Folds free-stamped blocks sitting at UnitsBase into the text area, then unlinks those blocks
// from their free lists.
void TPpmdIModel::ReclaimTextSpace() {
    uint32_t count[kPpmdIndexCount] = {};
    // The gap was never handed out: whatever an earlier model left there is
    // no free block, so the walk ends at its lower end.
    const uint32_t limit = Heap.GapLow != Heap.GapHigh ? Heap.GapLow : Heap.Bytes;
    while (Heap.UnitsBase < limit && PpmdLoad32(Ptr(Heap.UnitsBase)) == kPpmdFreeStamp) {
        const uint32_t n = PpmdLoad32(Ptr(Heap.UnitsBase) + 8);
        // A unit count of 0, above 128 or running past the limit cannot be a free block.
        if (n == 0 || n > 128 || n * kPpmdUnitSize > limit - Heap.UnitsBase) throw TPpmdDamaged();
        ++count[kPpmdIndexOfUnits[n - 1]];
        // Clearing the stamp is what the second pass uses to tell absorbed blocks from those still
        // free.
        PpmdStore32(Ptr(Heap.UnitsBase), 0);
        Heap.UnitsBase += n * kPpmdUnitSize;
    }
    for (int i = 0; i < kPpmdIndexCount; ++i) {
        uint32_t prev = 0;  // 0: the list head
        // count limits each list to as many unlinks as blocks were absorbed from it.
        for (uint32_t b = Heap.FreeLists[i]; count[i] > 0 && b != 0;) {
            const uint32_t next = PpmdLoad32(Unit(b) + 4);
            if (PpmdLoad32(Ptr(b)) == 0) {
                if (prev == 0)
                    Heap.FreeLists[i] = next;
                else
                    PpmdStore32(Ptr(prev) + 4, next);
                --Heap.BlockCount[i];
                --count[i];
            } else {
                prev = b;
            }
            b = next;
        }
    }
}

// Shrinks the array to fit the current count, then divides frequencies by 2 rounding up (scale 1)
// or leaves them (scale 0). Example at scale 1: 9, 4, 1 with sum 20 gives 5, 2, 1 and esc (6 + 1)
// >> 1 = 3, sum 11.
void TPpmdIModel::Refresh(uint8_t* ctx, uint32_t oldUnits, uint32_t scale) {
    SetStates(ctx, Heap.ShrinkStates(Ref(StatesOf(ctx)), oldUnits, (ctx[0] + 2u) >> 1));
    uint8_t* p = StatesOf(ctx);
    // 0x10 is kept, 0x04 only at scale 1, and 0x08 is rebuilt from the states.
    uint8_t flags = static_cast<uint8_t>((ctx[1] & (0x10 + 0x04 * scale)) + (p[0] >= 0x40 ? 0x08 : 0));
    uint32_t esc = FreqSum(ctx) - p[1];
    p[1] = static_cast<uint8_t>((p[1] + scale) >> scale);
    uint32_t sum = p[1];
    for (uint32_t i = 1; i <= ctx[0]; ++i) {
        p += kStateSize;
        esc -= p[1];
        p[1] = static_cast<uint8_t>((p[1] + scale) >> scale);
        sum += p[1];
        if (p[0] >= 0x40) flags |= 0x08;
    }
    ctx[1] = flags;
    SetFreqSum(ctx, sum + ((esc + scale) >> scale));
}

// Depth-first pruning below Order: successors that are still text positions are cleared, subtrees
// are cut, and contexts left empty are released. Returns ref, or 0 when the context was removed.
uint32_t TPpmdIModel::CutOff(uint32_t ref, int depth) {
    Visit();
    uint8_t* const ctx = Unit(ref);
    if (ctx[0] == 0) {
        uint8_t* const s = Single(ctx);
        uint32_t succ = Successor(s);
        if (succ >= Heap.UnitsBase) {
            succ = depth < Order ? CutOff(succ, depth + 1) : 0;
            SetSuccessor(s, succ);
            // A binary context survives when its successor survived or it lies at depth 9 or less;
            // one whose successor was a text position is released.
            if (succ != 0 || depth <= 9) return ref;
        }
        ReleaseContextUnit(ref);
        return 0;
    }

    const uint32_t u = (ctx[0] + 2u) >> 1;
    SetStates(ctx, MoveStatesUp(Ref(StatesOf(ctx)), u));
    const uint32_t states = States(ctx);
    int i = ctx[0];
    // Text-position states are swapped to the tail at i, so afterwards states 0..i keep context
    // successors: 4 states with two text ones leave i = 1.
    for (int k = ctx[0]; k >= 0; --k) {
        uint8_t* const p = Ptr(states) + kStateSize * k;
        const uint32_t succ = Successor(p);
        if (succ < Heap.UnitsBase) {
            SetSuccessor(p, 0);
            SwapStates(p, Ptr(states) + kStateSize * i);
            --i;
        } else {
            SetSuccessor(p, depth < Order ? CutOff(succ, depth + 1) : 0);
        }
    }
    // The root (depth 0) is never shrunk or removed.
    if (i != ctx[0] && depth != 0) {
        ctx[0] = static_cast<uint8_t>(i);
        if (i < 0) {
            Heap.ReleaseStates(states, u);
            ReleaseContextUnit(ref);
            return 0;
        }
        // One state left: the context turns binary with frequency (t + 11) >> 3, so 20 becomes 3.
        if (i == 0) {
            uint8_t t[kStateSize];
            std::memcpy(t, Ptr(states), kStateSize);
            ctx[1] = static_cast<uint8_t>((ctx[1] & 0x10) + (t[0] >= 0x40 ? 0x08 : 0));
            Heap.ReleaseStates(states, u);
            t[1] = static_cast<uint8_t>((t[1] + 11) >> 3);
            std::memcpy(Single(ctx), t, kStateSize);
        } else {
            // Halving only when the sum exceeds 16 per remaining state beyond the first.
            Refresh(ctx, u, FreqSum(ctx) > 16u * static_cast<uint32_t>(i) ? 1 : 0);
        }
    }
    return ref;
}

// Clears successors below Order depth, and removes binary contexts left without a successor whose
// suffix is binary or already released.
uint32_t TPpmdIModel::RemoveBinaryContexts(uint32_t ref, int depth) {
    Visit();
    uint8_t* const ctx = Unit(ref);
    auto prune = [&](uint8_t* s) {
        const uint32_t succ = Successor(s);
        SetSuccessor(s, succ >= Heap.UnitsBase && depth < Order ? RemoveBinaryContexts(succ, depth + 1) : 0);
    };
    if (ctx[0] != 0) {
        uint8_t* const st = StatesOf(ctx);
        for (int k = ctx[0]; k >= 0; --k) prune(st + kStateSize * k);
        return ref;
    }
    prune(Single(ctx));
    // Different longer contexts may share a successor, so the suffix may
    // have been released earlier in this pass: its flags byte then reads 0xFF.
    const uint8_t* const sfx = Unit(Suffix(ctx));
    // ReleaseStates stamps 0xFFFFFFFF over the unit's first four bytes, which is why a released
    // suffix shows 0xFF in byte 1 while byte 0 is no longer 0.
    if (Successor(Single(ctx)) == 0 && (sfx[0] == 0 || sfx[1] == 0xFF)) {
        Heap.ReleaseStates(ref, 1);
        return 0;
    }
    return ref;
}

// Recovers from an exhausted heap or a full text area. Contexts from TopContext to pcRef took the
// new symbol and lose it again; those from pcRef to cur only escaped and get their escape counted.
// Then RestoreMethod chooses freeze, restart or cut-off.
void TPpmdIModel::RestoreModel(uint32_t pcRef, uint32_t curRef, uint32_t fsucc) {
    Heap.TextPtr = 0;

    // 2: undo the partial extension of the contexts before pc.
    for (uint32_t c = TopContext; c != pcRef;) {
        if (c == 0) throw TPpmdDamaged();
        uint8_t* const ctx = Unit(c);
        if (ctx[0] == 0) throw TPpmdDamaged();
        // Back to one state: the context turns binary and its one-unit array is released.
        if (--ctx[0] == 0) {
            const uint32_t array = States(ctx);
            uint8_t t[kStateSize];
            std::memcpy(t, Unit(array), kStateSize);
            ctx[1] = static_cast<uint8_t>((ctx[1] & 0x10) + (t[0] >= 0x40 ? 0x08 : 0));
            t[1] = static_cast<uint8_t>((t[1] + 11) >> 3);
            std::memcpy(Single(ctx), t, kStateSize);
            ReleaseContextUnit(array);
        } else {
            // (ctx[0] + 3) >> 1 is the size before the decrement: 4 states in 2 units drop to 3,
            // and the array shrinks to (2 + 2) >> 1 = 2.
            Refresh(ctx, (ctx[0] + 3u) >> 1, 0);
        }
        c = Suffix(ctx);
    }
    // 3: the contexts that escaped but were not extended.
    for (uint32_t c = pcRef; c != curRef;) {
        if (c == 0) throw TPpmdDamaged();
        uint8_t* const ctx = Unit(c);
        if (ctx[0] == 0) {
            uint8_t* const s = Single(ctx);
            // Keeps the larger half: 7 becomes 4.
            s[1] = static_cast<uint8_t>(s[1] - (s[1] >> 1));
        } else {
            SetFreqSum(ctx, FreqSum(ctx) + 4);
            if (FreqSum(ctx) > 128 + 4u * ctx[0]) Refresh(ctx, (ctx[0] + 2u) >> 1, 1);
        }
        c = Suffix(ctx);
    }

    // 4
    walkBudget_ = uint64_t{64} * (Heap.Bytes / kPpmdUnitSize);
    if (RestoreMethod > 2) {
        ++FrozenExhaustions;
        Context(fsucc);
        TopContext = fsucc;
        if ((Heap.BlockCount[1] & 1) == 0)
            Heap.MergeCountdown = static_cast<int32_t>(static_cast<uint32_t>(Heap.MergeCountdown) + 1);
    } else if (RestoreMethod == 2) {
        ++Freezes;
        TopContext = RootOf(TopContext);
        RemoveBinaryContexts(TopContext, 0);
        // Later exhaustions then take the frozen branch above.
        RestoreMethod = 3;
        Heap.MergeCountdown = 0;
        OrderGap = Order;
    } else if (RestoreMethod == 0 || UsedMemory() < Heap.Bytes / 2) {
        ++Restarts;
        StartModel(Order, RestoreMethod);
    } else {
        ++CutOffs;
        TopContext = RootOf(TopContext);
        // Each pass removes what the one before left without successors; a
        // model that stops shrinking would make the loop endless, which no
        // encoder can have run through, so such an entry is damaged.
        uint32_t used = UsedMemory();
        int idle = 0;
        do {
            CutOff(TopContext, 0);
            ReclaimTextSpace();
            const uint32_t now = UsedMemory();
            idle = now < used ? 0 : idle + 1;
            if (idle == 4) throw TPpmdDamaged();
            used = now;
        } while (used > 3 * (Heap.Bytes / 4));
        Heap.MergeCountdown = 0;
        OrderGap = Order;
    }
}

// ---------------------------------------------------------------- decoder

bool PpmdIAllocHeap(TPpmdI& ppmd, uint32_t mib) {
    // Only 1 to 256 MiB are accepted.
    if (mib < 1 || mib > 256) return false;
    return ppmd.Heap.Alloc(mib);
}

namespace {

// Decoded bytes go out in pieces; the CRC register sees them in order.
struct TOutput {
    // Out may be null, and then the bytes only update the CRC; Flush runs when the buffer fills
    // and once at the end.
    static constexpr size_t kSize = 1 << 16;
    ByteStream* Out;
    TCrc32& Crc;
    uint8_t Buffer[kSize];
    size_t Pos = 0;
    void Flush() {
        UpdateCrc(Crc, Buffer, Pos);
        if (Out != nullptr) Out->Write(Buffer, Pos);
        Pos = 0;
    }
};

// False when more than size bytes would come out.
bool DecodeSymbols(TPpmdIModel& m, TRangeDecoder& rc, TOutput& out, int64_t size) {
    using namespace ppmdi;
    // Returns true when EscapeTo runs out of contexts, and false once more than size symbols would
    // be written.
    int64_t left = size;
    for (;;) {
        uint8_t* ctx = m.Ptr(m.TopContext);
        if (ctx[0] != 0) {
            uint8_t* p = m.Ptr(States(ctx));
            const uint32_t total = FreqSum(ctx);
            const uint32_t count = rc.GetCount(total);
            // The first state's interval is [0, p[1]).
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
                    // A count of total or more has no symbol, so the input is damaged.
                    if (count >= total) throw TPpmdDamaged();
                    rc.Decode(cum, total);
                    MaskAll(m, ctx, m.Ptr(States(ctx)));
                    // A null Found sends the loop below to escape into shorter contexts.
                    m.Found = nullptr;
                }
            }
        } else {
            uint16_t& b = BinProbOf(m, ctx);
            const uint32_t v = b;
            // The binary probability is out of 16384 = 2^14, so Range is scaled directly instead
            // of through GetCount.
            rc.Range >>= 14;
            if (rc.Code - rc.Low < rc.Range * v) {
                rc.Decode(0, v);
                BinaryHit(m, Single(ctx), b, v);
            } else {
                rc.Decode(v, 16384);
                BinaryMiss(m, Single(ctx), b, v);
            }
        }

        while (m.Found == nullptr) {
            rc.Normalize();
            ctx = EscapeTo(m, ctx);
            if (ctx == nullptr) return true;

            uint32_t e;
            TSeeContext* const see = SelectSee(m, ctx, e);
            uint8_t* s = m.Ptr(States(ctx));
            const uint8_t* const end = s + kStateSize * (ctx[0] + 1u);
            // The masked symbols are all among this context's (a suffix holds
            // every symbol of its longer contexts): whole-array walks.
            uint32_t sum = 0;
            // Each frequency is ANDed with its symbol's OpenMask; open symbols (0xFF) count fully.
            for (const uint8_t* q = s; q != end; q += kStateSize) sum += q[1] & m.OpenMask[q[0]];
            const uint32_t total = e + sum;
            const uint32_t count = rc.GetCount(total);
            if (count < sum) {
                uint32_t hi = 0;
                // count < sum guarantees the running total exceeds count before the array ends.
                for (;; s += kStateSize) {
                    hi += s[1] & m.OpenMask[s[0]];
                    if (hi > count) break;
                }
                rc.Decode(hi - s[1], hi);
                MaskedHit(m, ctx, s, see);
            } else {
                if (count >= total) throw TPpmdDamaged();
                rc.Decode(sum, total);
                MaskedEscape(m, ctx, s, see, total);
            }
        }

        // Checked before writing: with size 3 the fourth decoded symbol returns false.
        if (--left < 0) return false;
        out.Buffer[out.Pos++] = m.Found[0];
        if (out.Pos == TOutput::kSize) out.Flush();
        Update(m, ctx);
        rc.Normalize();
    }
}

}  // namespace

// Any TPpmdDamaged turns into false, and the output is flushed either way, so bytes decoded before
// the damage still reach Out and the CRC.
bool PpmdIDecode(TPpmdI& ppmd, ByteStream* out, ByteStream& in, int order, int method, TCrc32& crc, int64_t size) {
    TRangeDecoder rc{0, 0xFFFFFFFFu, 0, in};
    rc.Start();
    ppmd.Model.StartModel(order, method);
    auto output = std::make_unique<TOutput>(TOutput{out, crc, {}, 0});
    bool ok = false;
    try {
        ok = DecodeSymbols(ppmd.Model, rc, *output, size);
    } catch (const TPpmdDamaged&) {
        ok = false;
    }
    output->Flush();
    return ok;
}

}  // namespace vur
