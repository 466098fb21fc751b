// SPDX-License-Identifier: MIT
// PPMd: heap allocation decisions, model steps, exact streams, round trips, restarts and damaged input.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/crc32.h"
#include "base/stream.h"
#include "codecs/ppmd.h"
#include "codecs/ppmd_model.h"
#include "ppmd_test_data.h"

namespace vur {
namespace {

using namespace ppmd;
using Bytes = std::vector<uint8_t>;

// ---------------------------------------------------------------- helpers

using testing::Next;
using testing::RandomWords;

// Sentences over a small vocabulary: long repeated phrases with novel
// continuations, which is what fills the model's heap fastest.
Bytes WordText(size_t n, size_t vocabulary, uint64_t seed) {
    const std::vector<std::string> words = RandomWords(vocabulary, seed);
    Bytes out;
    out.reserve(n + 512);
    while (out.size() < n) {
        const size_t count = 5 + Next(seed) % 36;
        for (size_t i = 0; i < count; ++i) {
            const std::string& w = words[Next(seed) % words.size()];
            out.insert(out.end(), w.begin(), w.end());
            out.push_back(i + 1 < count ? ' ' : '.');
        }
        out.push_back('\n');
    }
    out.resize(n);
    return out;
}

// A mix of text, counting integers, noise and runs.
Bytes VariedData(size_t n, uint64_t seed) {
    const Bytes text = WordText(n, 400, seed);
    Bytes out;
    out.reserve(n + 4096);
    size_t t = 0;
    while (out.size() < n) {
        const uint64_t kind = Next(seed) % 10;
        if (kind < 5) {
            const size_t len = 20 + Next(seed) % 2000;
            for (size_t i = 0; i < len && t < text.size(); ++i) out.push_back(text[t++]);
        } else if (kind < 7) {
            uint32_t v = static_cast<uint32_t>(Next(seed) % (1u << 20));
            const size_t count = 10 + Next(seed) % 200;
            for (size_t i = 0; i < count; ++i, v += 1 + Next(seed) % 3)
                for (int b = 0; b < 4; ++b) out.push_back(static_cast<uint8_t>(v >> (8 * b)));
        } else if (kind < 9) {
            const size_t len = 10 + Next(seed) % 500;
            for (size_t i = 0; i < len; ++i) out.push_back(static_cast<uint8_t>(Next(seed)));
        } else {
            // Separate statements fix the order of the two draws.
            const auto value = static_cast<uint8_t>(Next(seed));
            const size_t count = 1 + Next(seed) % 300;
            out.insert(out.end(), count, value);
        }
    }
    out.resize(n);
    return out;
}

struct TBuffer {
    std::unique_ptr<uint8_t[]> Data{new uint8_t[kVur2BlockSize]};
};

TPpmd& SharedPpmd() {
    static auto ppmd = NewPpmd();
    return *ppmd;
}

// Encodes data with method 2; returns the stream, sets crc.
Bytes Encode(TPpmd& ppmd, const Bytes& data, uint32_t* crc = nullptr) {
    static TBuffer buffer;
    MemoryStream source(data);
    MemoryStream out;
    TCrc32 c;
    InitCrc(c);
    EntrySource entry(source, c);
    TBlockIO io;
    io.Buffer = buffer.Data.get();
    io.Source = &entry;
    PpmdEncode(ppmd, out, io, 16);
    if (crc != nullptr) *crc = CrcValue(c);
    return out.Data();
}

struct TDecoded {
    Bytes Data;
    uint32_t Crc = 0;
    DecodeStatus Status = DecodeStatus::Ok;
    std::vector<size_t> Blocks;  // the length of every block handed to the sink
};

// Records the length of each block it is handed, then passes the block on.
class RecordingSink final : public BlockSink {
public:
    explicit RecordingSink(BlockSink& next) : next_(next) {}
    void Write(uint8_t* block, size_t n) override {
        Lengths.push_back(n);
        next_.Write(block, n);
    }
    std::vector<size_t> Lengths;

private:
    BlockSink& next_;
};

// Decodes like the pipeline: PpmdDecode delivers every block, the last one included.
TDecoded Decode(TPpmd& ppmd, const Bytes& packed, int64_t size) {
    static TBuffer buffer;
    MemoryStream in(packed);
    MemoryStream out;
    TCrc32 c;
    InitCrc(c);
    EntrySink entry(c, &out);
    RecordingSink recording(entry);
    TBlockIO io;
    io.Buffer = buffer.Data.get();
    io.Sink = &recording;
    TDecoded d;
    d.Status = PpmdDecode(ppmd, in, io, 16, size);
    d.Blocks = recording.Lengths;
    EXPECT_EQ(io.Pos, 0);
    d.Data = out.Data();
    d.Crc = CrcValue(c);
    return d;
}

void ExpectRoundTrip(TPpmd& ppmd, const Bytes& data, const char* what) {
    uint32_t crc = 0;
    const Bytes packed = Encode(ppmd, data, &crc);
    EXPECT_EQ(crc, Crc32Of(data.data(), data.size())) << what;
    const TDecoded d = Decode(ppmd, packed, static_cast<int64_t>(data.size()));
    EXPECT_EQ(d.Crc, crc) << what;
    EXPECT_TRUE(d.Data == data) << what;
}

// ---------------------------------------------------------------- heap

struct PpmdHeapTest : ::testing::Test {
    TPpmdHeap heap;
    void SetUp() override {
        ASSERT_TRUE(heap.Alloc(1));
        heap.Init();
    }
    uint32_t Count(uint32_t block) const { return PpmdLoad32(heap.Base + block + 8); }
    void EmptyGap() { heap.GapLow = heap.GapHigh; }
};

TEST(PpmdHeap, InitLayoutOf64MiB) {
    TPpmdHeap heap;
    ASSERT_TRUE(heap.Alloc(64));
    heap.Init();
    EXPECT_EQ(heap.UnitsBase, 8388664u);  // the text area
    EXPECT_EQ(heap.Bytes - heap.UnitsBase, 58720200u);
    EXPECT_EQ((heap.GapHigh - heap.GapLow) / kPpmdUnitSize, 4893350u);
    EXPECT_EQ(heap.TextPtr, 0u);
    // A second Alloc of the same size keeps the block.
    uint8_t* const base = heap.Base;
    EXPECT_TRUE(heap.Alloc(64));
    EXPECT_EQ(heap.Base, base);
}

TEST(PpmdHeap, SizeTables) {
    const uint8_t expect[38] = {1,  2,  3,  4,  6,  8,  10, 12, 15, 18, 21, 24, 28, 32, 36,  40,  44,  48,  52,
                                56, 60, 64, 68, 72, 76, 80, 84, 88, 92, 96, 100, 104, 108, 112, 116, 120, 124, 128};
    for (int i = 0; i < 38; ++i) EXPECT_EQ(kPpmdUnitsOfIndex[i], expect[i]) << i;
    for (int n = 1; n <= 128; ++n) {
        const int k = kPpmdIndexOfUnits[n - 1];
        EXPECT_GE(kPpmdUnitsOfIndex[k], n);
        if (k > 0) {
            EXPECT_LT(kPpmdUnitsOfIndex[k - 1], n);
        }
    }
}

TEST_F(PpmdHeapTest, ExactFillThenMergeThenRareAllocations) {
    const uint32_t gapUnits = (heap.GapHigh - heap.GapLow) / kPpmdUnitSize;
    for (uint32_t i = 0; i < gapUnits % 128; ++i) ASSERT_NE(heap.TakeContextUnit(), 0u);
    uint32_t last = 0;
    for (uint32_t i = 0; i < gapUnits / 128; ++i) ASSERT_NE(last = heap.TakeBlock(37), 0u);
    EXPECT_EQ(heap.GapLow, heap.GapHigh);  // the last request exactly filled the gap
    EXPECT_EQ(last + 128 * kPpmdUnitSize, heap.GapHigh);

    // The first rare allocation merges at once (nothing to merge) and then
    // counts against the new countdown; 8,192 come from below UnitsBase.
    const uint32_t unitsBase = heap.UnitsBase;
    EXPECT_EQ(heap.TakeContextUnit(), unitsBase - 12);
    EXPECT_EQ(heap.MergeRounds, 1);
    EXPECT_EQ(heap.MergeCountdown, 8191);
    for (int i = 1; i < 8192; ++i) ASSERT_EQ(heap.TakeContextUnit(), unitsBase - 12 * (i + 1));
    EXPECT_EQ(heap.MergeRounds, 1);
    EXPECT_EQ(heap.MergeCountdown, 0);
    ASSERT_NE(heap.TakeContextUnit(), 0u);
    EXPECT_EQ(heap.MergeRounds, 2);
    EXPECT_EQ(heap.MergeCountdown, 16383);
}

TEST_F(PpmdHeapTest, RareAllocationMustNotMeetTheText) {
    EmptyGap();
    heap.MergeCountdown = 5;
    heap.TextPtr = heap.UnitsBase - 12;
    EXPECT_EQ(heap.TakeBlock(0), 0u);  // would exactly meet the text
    EXPECT_EQ(heap.TakeBlock(1), 0u);
    heap.TextPtr = heap.UnitsBase - 25;
    const uint32_t ub = heap.UnitsBase;
    EXPECT_EQ(heap.TakeBlock(0), ub - 12);
    EXPECT_EQ(heap.MergeCountdown, 2);
}

TEST_F(PpmdHeapTest, SplitLeavesTheTail) {
    struct Case {
        int from;  // index of the free block
        int list;  // where the 5-unit request leaves the tail
        uint32_t units;
    };
    for (const Case& c : {Case{7, 4, 6}, Case{6, 3, 4}}) {
        heap.Init();
        EmptyGap();
        const uint32_t block = heap.UnitsBase;
        heap.InsertBlock(block, c.from, kPpmdUnitsOfIndex[c.from]);
        EXPECT_EQ(heap.TakeBlock(kPpmdIndexOfUnits[5 - 1]), block);
        EXPECT_EQ(heap.FreeLists[c.list], block + 6 * 12u) << c.from;
        EXPECT_EQ(Count(block + 6 * 12), c.units);
        for (int i = 0; i < 38; ++i)
            if (i != c.list) {
                EXPECT_EQ(heap.FreeLists[i], 0u) << i;
            }
    }
    // A rest that is no block size is split in two.
    heap.Init();
    heap.ReturnTail(heap.UnitsBase, 37, 0);  // 127 units: 124 + 3
    EXPECT_EQ(heap.FreeLists[36], heap.UnitsBase + 12u);
    EXPECT_EQ(heap.FreeLists[2], heap.UnitsBase + 125 * 12u);
}

TEST_F(PpmdHeapTest, MergeFilesRuns) {
    struct Case {
        std::vector<uint32_t> pieces;  // adjacent free blocks (unit counts)
        std::vector<std::pair<int, uint32_t>> filed;  // (list, unit offset from the run's start)
    };
    const std::vector<Case> cases = {
        {{100, 100, 100}, {{37, 0}, {37, 128}, {16, 256}}},
        {{65, 66}, {{37, 0}, {2, 128}}},
        {{1, 12}, {{7, 0}, {0, 12}}},
    };
    for (const Case& c : cases) {
        heap.Init();
        EmptyGap();
        const uint32_t run = heap.UnitsBase;
        uint32_t at = run;
        // File the pieces from the top down so the lowest one is not popped first.
        std::vector<uint32_t> starts;
        for (uint32_t units : c.pieces) {
            starts.push_back(at);
            at += units * kPpmdUnitSize;
        }
        for (size_t i = c.pieces.size(); i-- > 0;) heap.InsertBlock(starts[i], 5, c.pieces[i]);
        heap.MergeFreeBlocks();
        uint32_t total = 0;
        for (int i = 0; i < 38; ++i) total += heap.BlockCount[i];
        EXPECT_EQ(total, c.filed.size());
        for (const auto& [list, offset] : c.filed) {
            bool seen = false;
            for (uint32_t b = heap.FreeLists[list]; b != 0; b = PpmdLoad32(heap.Base + b + 4))
                if (b == run + offset * kPpmdUnitSize) {
                    seen = true;
                    EXPECT_EQ(Count(b), kPpmdUnitsOfIndex[list]);
                }
            EXPECT_TRUE(seen) << "list " << list << " offset " << offset;
        }
        EXPECT_EQ(heap.MergeCountdown, 8192);
    }
}

TEST_F(PpmdHeapTest, GrowShrinkRelease) {
    const uint32_t a = heap.TakeBlock(1);  // 2 units
    std::memset(heap.Base + a, 0x11, 24);
    const uint32_t b = heap.GrowStates(a, 2);  // 2 units -> a 3-unit block
    ASSERT_NE(b, a);
    EXPECT_EQ(heap.Base[b + 23], 0x11);
    EXPECT_EQ(heap.FreeLists[1], a);
    EXPECT_EQ(Count(a), 2u);
    const uint32_t six = heap.TakeBlock(4);
    EXPECT_EQ(heap.GrowStates(six, 5), six);  // 5 and 6 units share a block size
    // Shrinking 3 units to 1 keeps the block and frees its tail...
    EXPECT_EQ(heap.ShrinkStates(b, 3, 1), b);
    EXPECT_EQ(heap.FreeLists[1], b + 12);
    // ...unless a block of the new size is free: then the states move there.
    heap.ReleaseStates(six, 6);
    EXPECT_EQ(heap.FreeLists[4], six);
    const uint32_t c = heap.TakeBlock(kPpmdIndexOfUnits[8 - 1]);
    std::memset(heap.Base + c, 0x22, 96);
    EXPECT_EQ(heap.ShrinkStates(c, 8, 6), six);
    EXPECT_EQ(heap.Base[six + 71], 0x22);
    EXPECT_EQ(heap.FreeLists[5], c);
}

// ---------------------------------------------------------------- model

struct PpmdModelTest : ::testing::Test {
    TPpmd& ppmd = SharedPpmd();
    TPpmdModel& m = ppmd.Model;
    void SetUp() override { m.StartModel(16); }

    uint8_t* NewContext(uint8_t last, uint8_t flags, uint32_t suffix) {
        uint8_t* c = m.Ptr(m.Heap.TakeContextUnit());
        c[0] = last;
        c[1] = flags;
        SetSuffix(c, suffix);
        return c;
    }
    // A context with the given (symbol, freq) states; successors 0.
    uint8_t* NewContext(const std::vector<std::pair<uint8_t, uint8_t>>& states, uint32_t freqSum, uint8_t flags,
                        uint32_t suffix) {
        uint8_t* c = NewContext(static_cast<uint8_t>(states.size() - 1), flags, suffix);
        const uint32_t a = m.Heap.TakeBlock(kPpmdIndexOfUnits[(states.size() + 1) / 2 - 1]);
        SetStates(c, a);
        SetFreqSum(c, freqSum);
        uint8_t* s = m.Ptr(a);
        for (const auto& [sym, freq] : states) {
            s[0] = sym;
            s[1] = freq;
            SetSuccessor(s, 0);
            s += kStateSize;
        }
        return c;
    }
    uint8_t* State(uint8_t* ctx, int i) { return m.Ptr(States(ctx)) + kStateSize * i; }
};

TEST_F(PpmdModelTest, StartValues) {
    EXPECT_EQ(m.BinRun, -13);
    EXPECT_EQ(m.RunInit, -13);
    EXPECT_EQ(m.OrderGap, 16);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(m.OpenMask[i], 0xFF);
    uint8_t* root = m.Ptr(m.TopContext);
    EXPECT_EQ(m.TopContext, m.Heap.Bytes - 12);
    EXPECT_EQ(root[0], 255);
    EXPECT_EQ(FreqSum(root), 257u);
    EXPECT_EQ(Suffix(root), 0u);
    EXPECT_EQ(States(root), m.Heap.UnitsBase);
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(State(root, i)[0], i);
        ASSERT_EQ(State(root, i)[1], 1);
        ASSERT_EQ(Successor(State(root, i)), 0u);
    }
    for (int x = 0; x < 32; ++x) {
        EXPECT_EQ(m.SeeTable[22][x].Sum, 1448);
        EXPECT_EQ(m.SeeTable[0][x].Sum, 40);
        EXPECT_EQ(m.SeeTable[5][x].Shift, 3);
        EXPECT_EQ(m.SeeTable[5][x].Countdown, 7);
    }
    EXPECT_EQ(m.BinProb[0][0], 11520);
    EXPECT_EQ(m.BinProb[24][0], 16339);
    // Column 63 sums the odd weights: -10+51+89+35+26+43 = 234, clamped to 224.
    EXPECT_EQ(m.BinProb[0][63], 16384 - 224 * 128 / 2);
    EXPECT_EQ(kPpmdBinDivisor[0], 2);
    EXPECT_EQ(kPpmdBinDivisor[24], 216);
}

TEST_F(PpmdModelTest, FrequencyOfNewBinaryContexts) {
    struct Case {
        uint8_t cf;
        uint32_t s0;
        uint8_t ufreq;
    };
    // (cf + 2 s0) / s0 + 1 when 2 cf > s0, else 1 or 2; at most 7.
    for (const Case& c : {Case{3, 5, 3}, Case{1, 11, 2}, Case{1, 12, 1}, Case{40, 5, 7}, Case{6, 11, 3}}) {
        m.StartModel(16);
        const uint32_t up = 100;
        m.Heap.Base[up] = 'u';
        // cur has no suffix, so the new context's statistics come from cur itself.
        uint8_t* cur = NewContext({{'f', 9}, {'u', static_cast<uint8_t>(c.cf + 1)}, {'v', 1}}, c.s0 + 2 + c.cf, 0, 0);
        SetSuccessor(State(cur, 0), up);
        m.Found = State(cur, 0);
        const uint32_t r = m.BuildSuccessors(false, nullptr, cur);
        ASSERT_NE(r, 0u);
        uint8_t* made = m.Ptr(r);
        EXPECT_EQ(made[0], 0);
        EXPECT_EQ(made[1], 0x18);
        EXPECT_EQ(Single(made)[0], 'u');
        EXPECT_EQ(Single(made)[1], c.ufreq) << int(c.cf) << "/" << c.s0;
        EXPECT_EQ(Successor(Single(made)), up + 1);
        EXPECT_EQ(Suffix(made), m.Ref(cur));
        EXPECT_EQ(Successor(State(cur, 0)), r);
    }
    // A binary context passes its frequency on uncapped.
    m.StartModel(16);
    m.Heap.Base[100] = '!';
    uint8_t* cur = NewContext(0, 0, 0);
    Single(cur)[0] = 'f';
    Single(cur)[1] = 150;
    SetSuccessor(Single(cur), 100);
    m.Found = Single(cur);
    const uint32_t r = m.BuildSuccessors(false, nullptr, cur);
    EXPECT_EQ(Single(m.Ptr(r))[1], 150);
    EXPECT_EQ(m.Ptr(r)[1], 0x10);
}

TEST_F(PpmdModelTest, HalvingTurnsContextBinary) {
    uint8_t* root = m.Ptr(m.TopContext);
    uint8_t* ctx = NewContext({{'a', 1}, {'b', 125}, {'c', 1}, {'d', 1}}, 133, 0x1C, m.Ref(root));
    SetSuccessor(State(ctx, 1), 0x00ABCDEF);
    const uint32_t array = States(ctx);
    m.OrderGap = 0;
    m.Found = State(ctx, 1);
    m.HalveContext(ctx);
    EXPECT_EQ(ctx[0], 0);
    EXPECT_EQ(ctx[1], 0x10);
    EXPECT_EQ(Single(ctx)[0], 'b');
    EXPECT_EQ(Single(ctx)[1], (2 * 62 + 8 - 1) / 8);  // esc 5 + 3 removed states
    EXPECT_EQ(Successor(Single(ctx)), 0x00ABCDEFu);
    EXPECT_EQ(m.Found, Single(ctx));
    EXPECT_EQ(m.Heap.FreeLists[1], array);  // the 2-unit array was released
}

TEST_F(PpmdModelTest, HalvingKeepsStatesAndAddsIncrement) {
    uint8_t* root = m.Ptr(m.TopContext);
    uint8_t* ctx = NewContext({{'x', 126}, {'y', 40}, {'z', 6}}, 182, 0, m.Ref(root));
    m.OrderGap = 1;
    m.Found = State(ctx, 0);
    m.HalveContext(ctx);
    // 63, 20, 3; allowance 10 -> 5; inc = (91*126 - 63*172 + 45) / 46 = 14.
    EXPECT_EQ(ctx[0], 2);
    EXPECT_EQ(State(ctx, 0)[1], 63 + 14);
    EXPECT_EQ(State(ctx, 1)[1], 20);
    EXPECT_EQ(State(ctx, 2)[1], 3);
    EXPECT_EQ(FreqSum(ctx), 91u + 14);
    EXPECT_EQ(ctx[1], 0x0C);
    EXPECT_EQ(m.Found, State(ctx, 0));
}

TEST_F(PpmdModelTest, HalvingResortsStably) {
    uint8_t* root = m.Ptr(m.TopContext);
    // After halving (adder 0): 62, 2, 5, 5, 1 -> sorted 62, 5, 5, 2, 1 with 3 before 4.
    uint8_t* ctx = NewContext({{'1', 125}, {'2', 4}, {'3', 10}, {'4', 11}, {'5', 3}}, 160, 0, m.Ref(root));
    m.OrderGap = 0;
    m.Found = State(ctx, 0);
    m.HalveContext(ctx);
    const char order[] = "13425";
    for (int i = 0; i < 5; ++i) EXPECT_EQ(State(ctx, i)[0], order[i]) << i;
    EXPECT_EQ(ctx[1], 0x04);  // no symbol at or above 0x40
}

TEST_F(PpmdModelTest, BinaryContextGainsASecondState) {
    for (const auto& [freq, first, sum] : {std::tuple{41, 81, 81 + 1 + 51 + 4}, std::tuple{42, 109, 109 + 1 + 51 + 4}}) {
        m.StartModel(16);
        m.LastBinProb = 0;
        uint8_t* root = m.Ptr(m.TopContext);
        uint8_t* x = NewContext(0, 0, m.Ref(root));
        Single(x)[0] = 'a';
        Single(x)[1] = static_cast<uint8_t>(freq);
        SetSuccessor(Single(x), 0);
        m.Found = State(root, 'b');
        SetSuccessor(m.Found, m.Ref(root));
        m.TopContext = m.Ref(x);
        m.OrderGap = 1;
        m.LearnSymbol(root);
        EXPECT_EQ(m.TopContext, m.Ref(root));
        EXPECT_EQ(x[0], 1);
        EXPECT_EQ(x[1], 0x08);
        EXPECT_EQ(State(x, 0)[0], 'a');
        EXPECT_EQ(State(x, 0)[1], first);
        EXPECT_EQ(State(x, 1)[0], 'b');
        EXPECT_EQ(State(x, 1)[1], 1);
        EXPECT_EQ(Successor(State(x, 1)), m.Ref(root));
        EXPECT_EQ(FreqSum(x), static_cast<uint32_t>(sum));
    }
}

TEST(PpmdSee, Adaptation) {
    struct Case {
        TSeeContext before, after;
    };
    const Case cases[] = {
        {{3000, 3, 0}, {6000, 4, 96}},      // mean 375: Shift 5 wanted, one step up
        {{40000, 3, 0}, {14464, 4, 96}},    // the doubled Sum wraps at 16 bits
        {{64000, 5, 0}, {32000, 4, 96}},    // mean 2000: Shift 4 wanted, one step down
        {{16000, 5, 0}, {16000, 5, 192}},   // mean 500: stays
        {{6400, 6, 0}, {6400, 6, 128}},     // mean 100: stays
        {{1920, 6, 0}, {3840, 7, 0}},       // mean 30: Shift 7, countdown 0 = 256 uses
        {{40000, 4, 0}, {40000, 4, 96}},    // mean 2500: stays at 4
    };
    for (const Case& c : cases) {
        TSeeContext x = c.before;
        PpmdAdaptSee(x);
        EXPECT_EQ(x.Sum, c.after.Sum) << c.before.Sum << "/" << int(c.before.Shift);
        EXPECT_EQ(x.Shift, c.after.Shift) << c.before.Sum;
        EXPECT_EQ(x.Countdown, c.after.Countdown) << c.before.Sum;
    }
}

// ---------------------------------------------------------------- streams

TEST(PpmdCodec, EmptySource) {
    TPpmd& ppmd = SharedPpmd();
    uint32_t crc = 1;
    const Bytes packed = Encode(ppmd, {}, &crc);
    EXPECT_EQ(packed, (Bytes{0xFF, 0x00, 0xFF, 0x00, 0x00}));
    EXPECT_EQ(crc, 0u);
    const TDecoded d = Decode(ppmd, packed, 0);
    EXPECT_TRUE(d.Data.empty());
    EXPECT_TRUE(d.Blocks.empty()) << "no empty block is handed over";
    EXPECT_EQ(d.Status, DecodeStatus::Ok);
    EXPECT_EQ(d.Crc, 0u);
}

TEST(PpmdCodec, RoundTrips) {
    TPpmd& ppmd = SharedPpmd();
    Bytes all;
    for (int i = 0; i < 256; ++i) all.push_back(static_cast<uint8_t>(i));
    Bytes allTwice = all;
    allTwice.insert(allTwice.end(), all.rbegin(), all.rend());
    uint64_t seed = 7;
    Bytes noise(200000);
    for (auto& b : noise) b = static_cast<uint8_t>(Next(seed));
    // Runs long enough to push BinRun far and binary frequencies to 196.
    Bytes runs(300000, 'a');
    for (size_t i = 0; i < runs.size(); i += 1 + Next(seed) % 5000) runs[i] = static_cast<uint8_t>(Next(seed) % 3);
    Bytes fewSymbols(100000);
    for (auto& b : fewSymbols) b = "ab\xff"[Next(seed) % 3];
    const struct {
        const char* name;
        Bytes data;
    } cases[] = {
        {"one byte", Bytes{0x42}},
        {"byte 255", Bytes{0xFF}},
        {"all values", allTwice},
        {"noise", noise},
        {"runs", runs},
        {"few symbols", fewSymbols},
        {"text", WordText(300000, 2000, 3)},
        {"varied", VariedData(600000, 4)},
    };
    for (const auto& c : cases) ExpectRoundTrip(ppmd, c.data, c.name);
}

// The exact stream of a fixed varied input, pinned so that speed work cannot
// change the format.
TEST(PpmdCodec, PinnedStream) {
    TPpmd& ppmd = SharedPpmd();
    const Bytes data = VariedData(1500000, 99);
    const Bytes packed = Encode(ppmd, data);
    EXPECT_EQ(packed.size(), 450472u);
    EXPECT_EQ(Crc32Of(packed.data(), packed.size()), 424671292u);
    const Bytes small = Encode(ppmd, WordText(2000, 50, 5));
    EXPECT_EQ(Crc32Of(small.data(), small.size()), 1358796530u);
}

// LastBinProb carries over between entries, but a binary context can only
// head an escape chain, so its value is always fresh when it is read: an
// entry encodes the same alone and after another entry, and decodes alone.
TEST(PpmdCodec, EntriesAreIndependent) {
    const Bytes a = VariedData(200000, 11);
    const Bytes b = WordText(150000, 500, 12);
    auto one = NewPpmd();
    const Bytes packedA = Encode(*one, a);
    ASSERT_NE(one->Model.LastBinProb, 0u);  // what a can hand on to b
    const Bytes packedB = Encode(*one, b);
    auto alone = NewPpmd();
    EXPECT_TRUE(Encode(*alone, b) == packedB);
    auto fresh = NewPpmd();
    const TDecoded d = Decode(*fresh, packedB, static_cast<int64_t>(b.size()));
    EXPECT_EQ(d.Crc, Crc32Of(b.data(), b.size()));
    // And the other way round: b's leftovers do not disturb a.
    EXPECT_TRUE(Encode(*one, a) == packedA);
}

TEST(PpmdCodec, ModelRestartsWhenTheHeapIsFull) {
    auto ppmd = NewPpmd();
    const Bytes data = WordText(4500000, 300, 1);
    uint32_t crc = 0;
    const Bytes packed = Encode(*ppmd, data, &crc);
    const uint64_t restarts = ppmd->Model.Restarts;
    EXPECT_GE(restarts, 1u);
    const TDecoded d = Decode(*ppmd, packed, static_cast<int64_t>(data.size()));
    EXPECT_EQ(ppmd->Model.Restarts, 2 * restarts);
    EXPECT_EQ(d.Crc, crc);
    EXPECT_TRUE(d.Data == data);
}

TEST(PpmdCodec, BlockBoundaries) {
    TPpmd& ppmd = SharedPpmd();
    for (const size_t n : {static_cast<size_t>(kVur2BlockSize), static_cast<size_t>(kVur2BlockSize) + 1}) {
        Bytes data(n);
        for (size_t i = 0; i < n; ++i) data[i] = static_cast<uint8_t>("0123456789abcdef"[(i / 4096 + i) % 16]);
        uint32_t crc = 0;
        const Bytes packed = Encode(ppmd, data, &crc);
        const TDecoded d = Decode(ppmd, packed, static_cast<int64_t>(n));
        EXPECT_EQ(d.Status, DecodeStatus::Ok);
        EXPECT_EQ(d.Crc, crc);
        EXPECT_TRUE(d.Data == data);
        // A full block, then the tail as a block of its own (none when there is no tail).
        std::vector<size_t> blocks = {static_cast<size_t>(kVur2BlockSize)};
        if (n > blocks[0]) blocks.push_back(n - blocks[0]);
        EXPECT_EQ(d.Blocks, blocks);
    }
}

TEST(PpmdCodec, DamagedStreamsEndAndFailTheCrc) {
    TPpmd& ppmd = SharedPpmd();
    const Bytes data = VariedData(100000, 21);
    uint32_t crc = 0;
    const Bytes packed = Encode(ppmd, data, &crc);
    const int64_t size = static_cast<int64_t>(data.size());
    uint64_t seed = 5;
    std::vector<Bytes> damaged = {Bytes{}, Bytes(1000, 0), Bytes(1000, 0xFF), Bytes(packed.begin(), packed.begin() + 10)};
    for (int i = 0; i < 40; ++i) {
        Bytes d = packed;
        d[Next(seed) % d.size()] ^= static_cast<uint8_t>(1 << (Next(seed) % 8));
        damaged.push_back(d);
    }
    for (int i = 0; i < 5; ++i) {
        Bytes d(5000);
        for (auto& b : d) b = static_cast<uint8_t>(Next(seed));
        damaged.push_back(d);
    }
    for (const Bytes& d : damaged) {
        const TDecoded r = Decode(ppmd, d, size);
        EXPECT_LE(r.Data.size(), data.size());
        EXPECT_TRUE(r.Status != DecodeStatus::Ok || r.Crc != crc);
    }
    // A stream longer than the entry's size fails even though the bytes up
    // to that size are right; one shorter than it ends early.
    const TDecoded r = Decode(ppmd, packed, size - 1);
    EXPECT_EQ(r.Data.size(), data.size() - 1);
    EXPECT_EQ(r.Status, DecodeStatus::TooLong);
    const TDecoded shorter = Decode(ppmd, packed, size + 1);
    EXPECT_TRUE(shorter.Data == data);
    EXPECT_EQ(shorter.Status, DecodeStatus::InputEnded);
}

}  // namespace
}  // namespace vur
