// SPDX-License-Identifier: MIT
// PPMd variant I: start values, heap rules, restoration steps and round trips under every restoration method.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/crc32.h"
#include "base/stream.h"
#include "codecs/ppmd_i.h"
#include "ppmd_i_encoder.h"
#include "ppmd_test_data.h"

namespace vur {
namespace {

using namespace ppmd;
using Bytes = std::vector<uint8_t>;

using testing::Next;
using testing::RandomWords;

// Sentences over a vocabulary of random words, with stretches of noise and
// counting integers: many novel long contexts, which fill a heap fast.
Bytes Mixed(size_t n, size_t vocabulary, uint64_t seed) {
    const std::vector<std::string> words = RandomWords(vocabulary, seed);
    Bytes out;
    while (out.size() < n) {
        const uint64_t kind = Next(seed) % 8;
        if (kind < 6) {
            const size_t count = 5 + Next(seed) % 30;
            for (size_t i = 0; i < count; ++i) {
                const std::string& w = words[Next(seed) % words.size()];
                out.insert(out.end(), w.begin(), w.end());
                out.push_back(' ');
            }
            out.push_back('\n');
        } else if (kind == 6) {
            const size_t len = 10 + Next(seed) % 300;
            for (size_t i = 0; i < len; ++i) out.push_back(static_cast<uint8_t>(Next(seed)));
        } else {
            uint32_t v = static_cast<uint32_t>(Next(seed) % (1u << 20));
            const size_t count = 10 + Next(seed) % 100;
            for (size_t i = 0; i < count; ++i, v += 1 + Next(seed) % 3)
                for (int b = 0; b < 4; ++b) out.push_back(static_cast<uint8_t>(v >> (8 * b)));
        }
    }
    out.resize(n);
    return out;
}

struct TPpmdIFixture {
    TPpmdI ppmd;
    explicit TPpmdIFixture(uint32_t mib = 1) { EXPECT_TRUE(PpmdIAllocHeap(ppmd, mib)); }
};

struct TDecoded {
    bool Ok;
    Bytes Data;
    uint32_t Crc;
};

TDecoded Decode(TPpmdI& ppmd, const Bytes& packed, int order, int method, int64_t size) {
    MemoryStream in(packed);
    MemoryStream out;
    TCrc32 crc;
    InitCrc(crc);
    const bool ok = PpmdIDecode(ppmd, &out, in, order, method, crc, size);
    return {ok, out.Data(), CrcValue(crc)};
}

// ---------------------------------------------------------------- start

TEST(PpmdIModel, StartValues) {
    TPpmdIFixture f;
    TPpmdIModel& m = f.ppmd.Model;
    // Order 6 (parameter word 0x0055), and orders 12 and above that share the limit.
    const struct {
        int order, binRun;
    } runs[] = {{2, -3}, {6, -7}, {12, -13}, {16, -13}};
    for (const auto& r : runs) {
        m.StartModel(r.order, 0);
        EXPECT_EQ(m.BinRun, r.binRun) << r.order;
        EXPECT_EQ(m.RunInit, r.binRun) << r.order;
        EXPECT_EQ(m.OrderGap, r.order);
    }
    const uint16_t row0[8] = {8594, 12385, 4897, 7047, 3504, 4770, 3303, 4056};
    for (int k = 0; k < 64; ++k) EXPECT_EQ(m.BinProb[0][k], row0[k % 8]) << k;
    EXPECT_EQ(m.BinProb[24][0], 16384 - 0x3CDD / 216);
    const uint16_t sums[24] = {56,   72,   88,   120,  168,  232,  312,  408,  520,  648,  792,  952,
                               1128, 1320, 1528, 1752, 1992, 2248, 2520, 2808, 3112, 3432, 3768, 4120};
    for (int r = 0; r < 24; ++r) {
        EXPECT_EQ(m.SeeTable[r][0].Sum, sums[r]) << r;
        EXPECT_EQ(m.SeeTable[r][31].Sum, sums[r]) << r;
        EXPECT_EQ(m.SeeTable[r][5].Shift, 3);
        EXPECT_EQ(m.SeeTable[r][5].Countdown, 7);
    }
    const uint8_t* root = m.Ptr(m.TopContext);
    EXPECT_EQ(root[0], 255);
    EXPECT_EQ(FreqSum(root), 257u);
    EXPECT_EQ(kPpmdISuffixClass[1], 2);
    EXPECT_EQ(kPpmdISuffixClass[10], 4);
    EXPECT_EQ(kPpmdISuffixClass[11], 6);
}

// A hit on the first state counts for PrevHit when it holds at least half of
// FreqSum, the exact half included, and then also advances BinRun.
TEST(PpmdIModel, FirstStateHitAtHalfCountsAsPrevHit) {
    TPpmdIFixture f;
    TPpmdIModel& m = f.ppmd.Model;
    const struct {
        uint32_t freq, total;
        int prevHit;
    } cases[] = {{20, 40, 1}, {20, 39, 1}, {20, 41, 0}, {1, 257, 0}};
    for (const auto& c : cases) {
        m.StartModel(16, 0);
        uint8_t* root = m.Ptr(m.TopContext);
        uint8_t* p0 = m.Ptr(States(root));
        p0[1] = static_cast<uint8_t>(c.freq);
        SetFreqSum(root, c.total);
        const int32_t run = m.BinRun;
        ppmdi::FirstHit(m, root, p0, c.total);
        EXPECT_EQ(m.PrevHit, c.prevHit) << c.freq << "/" << c.total;
        EXPECT_EQ(m.BinRun, run + c.prevHit);
        EXPECT_EQ(p0[1], c.freq + 4);
        EXPECT_EQ(FreqSum(root), c.total + 4);
    }
}

// An estimator adapts only while its Shift is below 7: Sum doubles and the
// countdown restarts from the old Shift.
TEST(PpmdIModel, EstimatorAdaptsOnHits) {
    TPpmdIFixture f;
    TPpmdIModel& m = f.ppmd.Model;
    m.StartModel(16, 0);
    uint8_t* root = m.Ptr(m.TopContext);
    const struct {
        TSeeContext before, after;
    } cases[] = {
        {{100, 3, 1}, {200, 4, 24}},
        {{100, 6, 1}, {200, 7, 192}},
        {{100, 5, 9}, {100, 5, 8}},
        {{100, 7, 1}, {100, 7, 1}},
        {{40000, 4, 1}, {static_cast<uint16_t>(80000 - 65536), 5, 48}},
    };
    for (const auto& c : cases) {
        TSeeContext see = c.before;
        uint8_t* p = m.Ptr(States(root)) + kStateSize * 9;
        ppmdi::MaskedHit(m, root, p, &see);
        EXPECT_EQ(see.Sum, c.after.Sum) << c.before.Sum << "/" << int{c.before.Shift};
        EXPECT_EQ(see.Shift, c.after.Shift);
        EXPECT_EQ(see.Countdown, c.after.Countdown);
    }
}

// ---------------------------------------------------------------- heap and restoration steps

TEST(PpmdIHeap, MergesWhenTheCountdownIsZeroAndRestartsItAt8192) {
    TPpmdIFixture f;
    TPpmdHeap& h = f.ppmd.Heap;
    f.ppmd.Model.StartModel(16, 0);
    h.GapLow = h.GapHigh;
    // Two adjacent free 1-unit blocks merge into one 2-unit block.
    const uint32_t a = h.UnitsBase - 2 * kPpmdUnitSize;
    h.UnitsBase = a;
    h.InsertBlock(a + kPpmdUnitSize, 0, 1);
    h.InsertBlock(a, 0, 1);
    h.MergeCountdown = 0;
    EXPECT_EQ(h.TakeBlock(1), a);
    EXPECT_EQ(h.MergeCountdown, 8192);
    EXPECT_EQ(h.BlockCount[0] + h.BlockCount[1], 0u);
    // No free block: units come from below UnitsBase and the countdown falls.
    const uint32_t below = h.UnitsBase - 2 * kPpmdUnitSize;
    EXPECT_EQ(h.TakeBlock(1), below);
    EXPECT_EQ(h.MergeCountdown, 8191);
    // A request that would meet the text fails.
    h.TextPtr = h.UnitsBase - 2 * kPpmdUnitSize;
    EXPECT_EQ(h.TakeBlock(1), 0u);
    EXPECT_EQ(h.MergeCountdown, 8190);
}

TEST(PpmdIHeap, ReclaimAndAccounting) {
    TPpmdIFixture f;
    TPpmdIModel& m = f.ppmd.Model;
    TPpmdHeap& h = f.ppmd.Heap;
    m.StartModel(16, 0);
    const uint32_t base = h.UnitsBase;
    const uint32_t used0 = m.UsedMemory();
    // 128-unit root array, then three 1-unit blocks and a 2-unit block.
    const uint32_t b1 = h.TakeBlock(0), b2 = h.TakeBlock(0), b3 = h.TakeBlock(1), b4 = h.TakeBlock(0);
    ASSERT_EQ(b1, base + 128 * kPpmdUnitSize);
    EXPECT_EQ(m.UsedMemory(), used0 + 5 * kPpmdUnitSize);
    h.ReleaseStates(b3, 2);
    h.ReleaseStates(b2, 1);
    h.ReleaseStates(b1, 1);
    EXPECT_EQ(m.UsedMemory(), used0 + 1 * kPpmdUnitSize);
    // The root's array at UnitsBase moves up into a free block only when one
    // of its size lies above it; none does, so it stays.
    EXPECT_EQ(m.MoveStatesUp(base, 128), base);
    // Releasing the unit at UnitsBase moves UnitsBase instead of filing it.
    h.UnitsBase = b1;
    h.FreeLists[0] = PpmdLoad32(h.Base + b1 + 4);  // b1 leaves list 0 for the test
    --h.BlockCount[0];
    m.ReleaseContextUnit(b1);
    EXPECT_EQ(h.UnitsBase, b2);
    // The free blocks now at UnitsBase (b2, then b3) go to the text area.
    m.ReclaimTextSpace();
    EXPECT_EQ(h.UnitsBase, b4);
    EXPECT_EQ(h.BlockCount[0], 0u);
    EXPECT_EQ(h.BlockCount[1], 0u);
    EXPECT_EQ(h.FreeLists[0], 0u);
}

// A cut drops the states whose successor is a text position (or none) and
// turns a context left with one state binary, with frequency (f + 11) >> 3.
TEST(PpmdIModel, CutOffTurnsOneStateContextsBinary) {
    TPpmdIFixture f;
    TPpmdIModel& m = f.ppmd.Model;
    const struct {
        uint8_t freq, binaryFreq;
    } cases[] = {{4, 1}, {124, 16}, {12, 2}};
    for (const auto& c : cases) {
        m.StartModel(16, 1);
        TPpmdHeap& h = f.ppmd.Heap;
        // root -'a'-> ctx {x -> leaf, y -> text}; leaf is binary with a text successor.
        const uint32_t ctx = h.TakeContextUnit();
        const uint32_t leaf = h.TakeContextUnit();
        const uint32_t states = h.TakeBlock(0);
        uint8_t* cp = m.Ptr(ctx);
        cp[0] = 1;
        cp[1] = 0x10;
        SetFreqSum(cp, c.freq + 10);
        SetStates(cp, states);
        SetSuffix(cp, m.TopContext);
        uint8_t* s = m.Ptr(states);
        s[0] = 'y';
        s[1] = 3;
        SetSuccessor(s, 5);  // a text position
        s[6] = 'x';
        s[7] = c.freq;
        SetSuccessor(s + 6, leaf);
        uint8_t* lp = m.Ptr(leaf);
        lp[0] = 0;
        lp[1] = 0;
        Single(lp)[0] = 'z';
        Single(lp)[1] = 1;
        SetSuccessor(Single(lp), 7);
        SetSuffix(lp, m.TopContext);
        SetSuccessor(m.Ptr(States(m.Ptr(m.TopContext))) + kStateSize * 'a', ctx);
        EXPECT_EQ(m.CutOff(m.TopContext, 0), m.TopContext);
        // The root keeps all its states (reordered): 'a' still leads to ctx.
        const uint8_t* rs = m.Ptr(States(m.Ptr(m.TopContext)));
        while (rs[0] != 'a') rs += kStateSize;
        EXPECT_EQ(Successor(rs), ctx);
        EXPECT_EQ(cp[0], 0) << int{c.freq};
        EXPECT_EQ(cp[1], 0x18);
        EXPECT_EQ(Single(cp)[0], 'x');
        EXPECT_EQ(Single(cp)[1], c.binaryFreq);
        EXPECT_EQ(Successor(Single(cp)), 0u);  // the leaf went
        EXPECT_EQ(h.BlockCount[0], 2u);        // the leaf and the one-unit array
    }
}

// Undoing an exhaustion: a context that escaped but was not extended gets 4
// more in FreqSum and is halved when that passes 128 + 4 * LastIndex.
TEST(PpmdIModel, RestoreRefreshesEscapedContexts) {
    TPpmdIFixture f;
    TPpmdIModel& m = f.ppmd.Model;
    for (const uint32_t sum : {136u, 137u}) {
        m.StartModel(16, 3);
        TPpmdHeap& h = f.ppmd.Heap;
        const uint32_t root = m.TopContext;
        const uint32_t ctx = h.TakeContextUnit();
        uint8_t* cp = m.Ptr(ctx);
        cp[0] = 3;
        cp[1] = 0;
        SetFreqSum(cp, sum);
        SetStates(cp, h.TakeBlock(1));
        SetSuffix(cp, root);
        uint8_t* s = m.Ptr(States(cp));
        const uint8_t freqs[4] = {30, 29, 28, 27};  // 114, so the escape part is sum - 114
        for (int i = 0; i < 4; ++i) {
            s[6 * i] = static_cast<uint8_t>('a' + i);
            s[6 * i + 1] = freqs[i];
            SetSuccessor(s + 6 * i, 0);
        }
        m.TopContext = ctx;
        m.RestoreModel(ctx, root, root);  // frozen: TopContext := fsucc
        EXPECT_EQ(m.TopContext, root);
        s = m.Ptr(States(cp));
        if (sum + 4 > 140) {
            EXPECT_EQ(s[1], 15) << sum;
            EXPECT_EQ(s[19], 14);
            EXPECT_EQ(FreqSum(cp), 15u + 15 + 14 + 14 + (sum + 4 - 114 + 1) / 2);
            EXPECT_EQ(cp[1], 0x08);
        } else {
            EXPECT_EQ(s[1], 30) << sum;
            EXPECT_EQ(FreqSum(cp), sum + 4);
            EXPECT_EQ(cp[1], 0);
        }
    }
}

// ---------------------------------------------------------------- streams

TEST(PpmdICodec, EmptyAndSmallStreams) {
    TPpmdIFixture f;
    const Bytes inputs[] = {Bytes{}, Bytes{0}, Bytes{0xFF}, Bytes(1000, 'a')};
    for (const Bytes& data : inputs) {
        const Bytes packed = testing::PpmdIEncode(f.ppmd, data, 6, 0);
        const TDecoded d = Decode(f.ppmd, packed, 6, 0, static_cast<int64_t>(data.size()));
        EXPECT_TRUE(d.Ok) << data.size();
        EXPECT_TRUE(d.Data == data) << data.size();
    }
}

// Inputs far larger than a 1 MiB heap, under each restoration method; the
// counters show that the path ran, and the decoder runs it identically.
// Method 2 freezes once and then meets the full heap again and again; a
// model frozen from the start (method 5) never grows beyond its root.
TEST(PpmdICodec, RoundTripsThroughEveryRestoration) {
    const Bytes data = Mixed(1500000, 3000, 17);
    const uint32_t crc = Crc32Of(data.data(), data.size());
    const struct {
        int order, method;
        uint64_t TPpmdIModel::*counter;  // null: the model must not grow
    } cases[] = {
        {16, 0, &TPpmdIModel::Restarts},
        {3, 0, &TPpmdIModel::Restarts},
        {16, 1, &TPpmdIModel::CutOffs},
        {12, 1, &TPpmdIModel::CutOffs},
        {16, 2, &TPpmdIModel::Freezes},
        {10, 2, &TPpmdIModel::FrozenExhaustions},
        {16, 5, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "order " << c.order << " method " << c.method);
        TPpmdIFixture enc, dec;
        const Bytes packed = testing::PpmdIEncode(enc.ppmd, data, c.order, c.method);
        const uint64_t ran = c.counter != nullptr ? enc.ppmd.Model.*c.counter : 0;
        if (c.counter != nullptr) {
            EXPECT_GE(ran, 1u);
        }
        const TDecoded d = Decode(dec.ppmd, packed, c.order, c.method, static_cast<int64_t>(data.size()));
        EXPECT_TRUE(d.Ok);
        EXPECT_EQ(d.Crc, crc);
        EXPECT_TRUE(d.Data == data);
        if (c.counter != nullptr) {
            EXPECT_EQ(dec.ppmd.Model.*c.counter, ran);
        } else {
            const TPpmdHeap& h = dec.ppmd.Heap;
            EXPECT_EQ(h.GapLow, h.UnitsBase + 128 * kPpmdUnitSize);
            EXPECT_EQ(h.GapHigh, h.Bytes - kPpmdUnitSize);
        }
    }
}

TEST(PpmdICodec, DamagedStreamsStopAndNeverOverrun) {
    TPpmdIFixture f;
    const Bytes data = Mixed(300000, 500, 3);
    const Bytes packed = testing::PpmdIEncode(f.ppmd, data, 8, 1);
    const int64_t size = static_cast<int64_t>(data.size());
    uint64_t seed = 9;
    std::vector<Bytes> damaged = {Bytes{}, Bytes(1000, 0), Bytes(1000, 0xFF)};
    for (int i = 0; i < 30; ++i) {
        Bytes d = packed;
        d[Next(seed) % d.size()] ^= static_cast<uint8_t>(1 << (Next(seed) % 8));
        damaged.push_back(d);
    }
    for (size_t i = 0; i < damaged.size(); ++i) {
        const TDecoded r = Decode(f.ppmd, damaged[i], 8, 1, size);
        EXPECT_LE(r.Data.size(), data.size());
        EXPECT_FALSE(r.Ok && r.Data == data) << i;
    }
    // The intact stream read with the other restoration methods: whatever
    // comes out, nothing beyond the size.
    for (const int method : {0, 2, 7}) EXPECT_LE(Decode(f.ppmd, packed, 8, method, size).Data.size(), data.size());
    // One byte fewer than the stream holds: stopped, nothing beyond the size.
    const TDecoded r = Decode(f.ppmd, packed, 8, 1, size - 1);
    EXPECT_FALSE(r.Ok);
    EXPECT_EQ(r.Data.size(), data.size() - 1);
}

}  // namespace
}  // namespace vur
