// SPDX-License-Identifier: MIT
// Tests of the binary arithmetic coder and the FENO codec.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/crc32.h"
#include "base/error.h"
#include "base/stream.h"
#include "codecs/arith.h"
#include "codecs/feno.h"

namespace vur {
namespace {

using Bytes = std::vector<uint8_t>;

// ---------------------------------------------------------------- arith

TEST(Arith, FlushWithoutBitsWritesTopOfFullInterval) {
    // A fresh encoder that is given only a stream must flush to four 0xFF bytes. An empty FENO
    // source produces exactly these bytes too (EmptySourceIsTheFlushOnly).
    MemoryStream s;
    TEncoder e;
    e.Stream = &s;
    FlushEncoder(e);
    EXPECT_EQ(s.Data(), (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
}

// 2000 updates in one direction are enough to drive both probabilities of each counter to their
// limit. The two sets of limits mirror each other: 65528 + 7 and 65472 + 63 both give 65535.
TEST(Arith, CountersSaturateAtTheirLimits) {
    TCounter ones, zeros;
    for (int i = 0; i < 2000; ++i) {
        UpdateCounter(ones, 1);
        UpdateCounter(zeros, 0);
    }
    EXPECT_EQ(ones.P1, 65528);
    EXPECT_EQ(ones.P2, 65472);
    EXPECT_EQ(zeros.P1, 7);
    EXPECT_EQ(zeros.P2, 63);
    // Saturated, they stay put.
    UpdateCounter(ones, 1);
    UpdateCounter(zeros, 0);
    EXPECT_EQ(ones.P1, 65528);
    EXPECT_EQ(ones.P2, 65472);
    EXPECT_EQ(zeros.P1, 7);
    EXPECT_EQ(zeros.P2, 63);
}

TEST(Arith, OneTakesTheLowerPartOfTheInterval) {
    MemoryStream s;
    TEncoder e;
    e.Stream = &s;
    // With a fresh counter, the first bit splits the full interval at its middle. A 1 keeps the
    // lower half, so Low stays 0 and High drops to 0x7FFFFFFF.
    TCounter c;
    EncodeBit(e, c, 1);
    EXPECT_EQ(e.Low, 0u);
    EXPECT_EQ(e.High, 0x7FFFFFFFu);
    TCounter c0;
    // A second fresh encoder and counter, so the 0 bit also starts from the full interval. It
    // shares the stream, but nothing is flushed to it.
    TEncoder e0;
    e0.Stream = &s;
    EncodeBit(e0, c0, 0);
    EXPECT_EQ(e0.Low, 0x80000000u);
    EXPECT_EQ(e0.High, 0xFFFFFFFFu);
}

// Codes a pseudo-random mix of skewed bits and tree values, then decodes it.
struct BitScript {
    // Plain bits are coded with four counters chosen by position; values are coded as 9-bit and
    // 7-bit trees. Each vector holds one entry per step.
    std::vector<int> bits;
    std::vector<uint32_t> values9, values7;
};

BitScript MakeScript(uint32_t seed, int count) {
    std::mt19937 rng(seed);
    BitScript s;
    for (int i = 0; i < count; ++i) {
        // About eight in ten bits are 1, so the counters see a skewed source. values9 cycles
        // through 511, 0 and a random value, which reaches both edges of the 9-bit tree.
        s.bits.push_back(rng() % 10 < 8 ? 1 : 0);
        s.values9.push_back(i % 3 == 0 ? 511u : (i % 3 == 1 ? 0u : rng() % 512));
        s.values7.push_back(rng() % 128);
    }
    return s;
}

void EncodeScript(ByteStream& out, const BitScript& s) {
    TEncoder e;
    e.Stream = &out;
    // The counter layout and the call order here must be the same in CheckScript. The decoder only
    // tracks the encoder while it updates the same counters in the same sequence.
    std::vector<TCounter> bitc(4), row9(512), row7(128);
    for (size_t i = 0; i < s.bits.size(); ++i) {
        EncodeBit(e, bitc[i % 4], s.bits[i]);
        EncodeTree(e, row9.data(), 9, s.values9[i]);
        EncodeTree(e, row7.data(), 7, s.values7[i]);
    }
    // Each script is flushed on its own, and the back-to-back test relies on that.
    FlushEncoder(e);
}

void CheckScript(ByteStream& in, const BitScript& s) {
    TDecoder d;
    d.Stream = &in;
    // InitDecoder must run before the first DecodeBit, because it loads the first input bytes into
    // Code (see MissingInputEntersAsAllOnes).
    InitDecoder(d);
    std::vector<TCounter> bitc(4), row9(512), row7(128);
    for (size_t i = 0; i < s.bits.size(); ++i) {
        ASSERT_EQ(DecodeBit(d, bitc[i % 4]), s.bits[i]) << i;
        const uint32_t v9 = DecodeTree(d, row9.data(), 9);
        const uint32_t v7 = DecodeTree(d, row7.data(), 7);
        ASSERT_LT(v9, 512u);
        ASSERT_LT(v7, 128u);
        ASSERT_EQ(v9, s.values9[i]) << i;
        ASSERT_EQ(v7, s.values7[i]) << i;
    }
    // Missing counts bytes the decoder wanted but the stream lacked. Zero means the whole script
    // came from real input.
    EXPECT_EQ(d.Missing, 0u);
}

TEST(Arith, StreamsBackToBackDecodeWithoutSeekAndConsumeExactlyTheirBytes) {
    // A long script and a 17-step one are encoded one after the other, followed by a marker byte
    // that must remain unread.
    const BitScript a = MakeScript(1, 3000), b = MakeScript(2, 17);
    MemoryStream s;
    EncodeScript(s, a);
    const int64_t firstEnd = s.Tell();
    EncodeScript(s, b);
    s.WriteByte(0x5A);
    MemoryStream in(s.Data());
    CheckScript(in, a);
    // The first decode stops exactly at the first stream's end, so it reads nothing ahead. The
    // second decode can then start at the current position with no seek.
    EXPECT_EQ(in.Tell(), firstEnd);
    CheckScript(in, b);
    EXPECT_EQ(in.ReadByte(), 0x5A);
}

TEST(Arith, MissingInputEntersAsAllOnes) {
    MemoryStream in(Bytes{0x12, 0x34});
    TDecoder d;
    d.Stream = &in;
    InitDecoder(d);
    EXPECT_EQ(d.Code, 0x1233FEFFu);  // ((0x1234 << 8) - 1) << 8, minus 1
    // Only two of the bytes InitDecoder takes are present. The other two enter as 0xFF, and
    // Missing counts them.
    EXPECT_EQ(d.Missing, 2u);
}

// ---------------------------------------------------------------- FENO helpers

struct Encoded {
    // packed is everything in the output stream, which with a shared archive also holds earlier
    // entries. steps is the symbol trace FENO reports while encoding.
    Bytes packed;
    uint32_t crc;
    std::vector<TFenoSymbol> steps;
};

Encoded Encode(const Bytes& data, TFeno* reuse = nullptr, MemoryStream* archive = nullptr) {
    MemoryStream own;
    // With reuse, archive must be the stream the reused object was created on. FenoEncode writes
    // through the object, and out is only read back here.
    MemoryStream& out = archive ? *archive : own;
    std::unique_ptr<TFeno, TFenoDeleter> fresh;
    if (!reuse) fresh = NewFeno(out);
    TFeno& f = reuse ? *reuse : *fresh;
    Encoded r;
    // The trace lambda holds r by reference. It is cleared again before r is returned, so the
    // object keeps no callback into this frame.
    SetFenoTrace(f, [&](const TFenoSymbol& s) { r.steps.push_back(s); });
    MemoryStream src(data);
    // The declared entry size. FenoEncode throws "Size mismatch" when it disagrees with the
    // source, as with 999 against 1000 bytes in SizeMismatchAfterEncoding.
    int64_t entrySize = static_cast<int64_t>(data.size());
    TCrc32 crc;
    InitCrc(crc);
    FenoEncode(f, entrySize, &crc, src);
    SetFenoTrace(f, {});
    r.crc = CrcValue(crc);
    r.packed = out.Data();
    return r;
}

struct Decoded {
    // data and crc are what the decoder produced, and intact is FenoDecode's result. endPos is
    // where reading stopped, which tests compare with the packed size.
    Bytes data;
    uint32_t crc;
    bool intact;
    int64_t endPos;
};

Decoded Decode(const Bytes& packed, int64_t size) {
    MemoryStream in(packed);
    auto f = NewFeno(in);
    MemoryStream out;
    int64_t entrySize = size;
    TCrc32 crc;
    InitCrc(crc);
    Decoded r;
    // size is how many bytes the entry should yield. DamagedStreamsNeverOverrun checks that output
    // never exceeds it.
    r.intact = FenoDecode(*f, entrySize, &crc, &out);
    r.crc = CrcValue(crc);
    r.data = out.Data();
    r.endPos = in.Tell();
    return r;
}

void ExpectRoundTrip(const Bytes& data, const char* what) {
    SCOPED_TRACE(what);
    const Encoded e = Encode(data);
    // The CRC the encoder folds while reading its source must equal one computed independently
    // over the same bytes.
    EXPECT_EQ(e.crc, Crc32Of(data.data(), data.size()));
    const Decoded d = Decode(e.packed, static_cast<int64_t>(data.size()));
    EXPECT_TRUE(d.intact);
    // Decoding must end exactly at the last packed byte, with no read past the flush bytes.
    EXPECT_EQ(d.endPos, static_cast<int64_t>(e.packed.size()));
    ASSERT_EQ(d.data.size(), data.size());
    EXPECT_TRUE(d.data == data);
    EXPECT_EQ(d.crc, e.crc);
}

Bytes Text(size_t n) {
    // Words are drawn with a fixed seed, so every run builds the same text. The resize cuts the
    // last word to give exactly n bytes.
    static const char* words[] = {"the ",  "quick ", "brown ", "fox ",    "jumps ", "over ",  "lazy ",
                                  "dog\n", "lorem ", "ipsum ", "dolor ",  "sit ",   "amet, ", "archive ",
                                  "VUR ",  "block ", "match ", "index\n", "{ ",     "} ",     "return 0;\n"};
    std::mt19937 rng(7);
    Bytes b;
    while (b.size() < n) {
        const char* w = words[rng() % (sizeof(words) / sizeof(words[0]))];
        b.insert(b.end(), w, w + std::strlen(w));
    }
    b.resize(n);
    return b;
}

Bytes Random(size_t n, uint32_t seed) {
    // Uniform bytes from a fixed seed, giving data that barely compresses.
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& x : b) x = static_cast<uint8_t>(rng());
    return b;
}

Bytes Runs(size_t n) {
    std::mt19937 rng(3);
    Bytes b;
    while (b.size() < n) {
        // Two draws, in this order (as separate statements: the order in
        // which a call's arguments are evaluated differs between compilers).
        const auto value = static_cast<uint8_t>(rng() % 4);
        // Runs of one of four values, each 1 to 600 bytes long, so many runs exceed the 258-byte
        // match limit.
        const size_t count = 1 + rng() % 600;
        b.insert(b.end(), count, value);
    }
    b.resize(n);
    return b;
}

// Something like an x86 executable: a header with the PE signature, then
// code with calls and jumps to a handful of targets, then a data section.
Bytes SyntheticPe(size_t n, uint32_t seed) {
    // n must be large enough to hold the header and the signature at 0x80, and n / 2 must be
    // nonzero for the target draw.
    std::mt19937 rng(seed);
    Bytes b(n, 0);
    // sizeof counts the embedded zero and the terminator, so both are copied.
    const char mz[] = "MZ\x90\0This program cannot be run in DOS mode.";
    std::memcpy(b.data(), mz, sizeof(mz));
    std::memcpy(b.data() + 0x80, "PE\0\0", 4);
    std::vector<int64_t> targets;
    // Forty targets from 0x400 up to 0x400 + n / 2, shared by all calls, so the same absolute
    // addresses recur.
    for (int t = 0; t < 40; ++t) targets.push_back(0x400 + static_cast<int64_t>(rng() % (n / 2)));
    const uint8_t fillers[][3] = {{0x8B, 0x45, 0xF8}, {0x89, 0xE5, 0x90}, {0x83, 0xC4, 0x10}, {0x5D, 0xC3, 0x55}};
    size_t i = 0x400;
    while (i + 8 < n * 3 / 4) {
        if (rng() % 3 == 0) {
            // One step in three is a 5-byte call or jump: E8 three times in four, E9 otherwise.
            b[i] = rng() % 4 ? 0xE8 : 0xE9;
            // The operand is relative to the end of the 5-byte instruction and is stored
            // little-endian. Equal targets therefore give different operands at different places.
            const int64_t rel = targets[rng() % targets.size()] - static_cast<int64_t>(i + 5);
            const uint32_t u = static_cast<uint32_t>(rel);
            for (int k = 0; k < 4; ++k) b[i + 1 + k] = static_cast<uint8_t>(u >> (8 * k));
            i += 5;
        } else {
            std::memcpy(b.data() + i, fillers[rng() % 4], 3);
            i += 3;
        }
    }
    // From three quarters of n onward comes data: every seventh byte is random, and the rest are i
    // / 64, which rises by one every 64 bytes.
    for (; i < n; ++i) b[i] = static_cast<uint8_t>(i % 7 == 0 ? rng() : i / 64);
    return b;
}

// ---------------------------------------------------------------- FENO edge cases

TEST(Feno, EmptySourceIsTheFlushOnly) {
    const Encoded e = Encode({});
    // An empty source codes no symbols, so the output is only the encoder's flush.
    EXPECT_EQ(e.packed, (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_TRUE(e.steps.empty());
    Bytes withTail = e.packed;
    // A trailing byte after the stream must stay unread, so endPos is 4.
    withTail.push_back(0x77);
    const Decoded d = Decode(withTail, 0);
    EXPECT_TRUE(d.intact);
    EXPECT_TRUE(d.data.empty());
    EXPECT_EQ(d.endPos, 4);
}

TEST(Feno, SymbolSequencesOfSmallInputs) {
    struct Case {
        const char* name;
        Bytes input;
        std::vector<TFenoSymbol> expect;
    };
    // Each expected step is Symbol, LitRow, Index, IdxRow. Literals carry -1 in both index fields.
    // LitRow is the previous byte, except for the two bytes that open a block, which use row 0. In
    // the 1000-byte case, 3 literals + 3 × 258 + 223 = 1000.
    const uint8_t a = 'a';
    std::vector<Case> cases = {
        {"one byte", {0x42}, {{0x42, 0, -1, -1}}},
        {"two bytes", {0x42, 0x43}, {{0x42, 0, -1, -1}, {0x43, 0, -1, -1}}},
        {"three bytes", {1, 2, 3}, {{1, 0, -1, -1}, {2, 0, -1, -1}, {3, 2, -1, -1}}},
        // Two literals with row 0, one more, then matches at index 0; the
        // first copies from one byte behind its own start.
        {"1000 equal bytes",
         Bytes(1000, a),
         {{a, 0, -1, -1},
          {a, 0, -1, -1},
          {a, a, -1, -1},
          {258 + 253, a, 0, a},
          {258 + 253, a, 0, a},
          {258 + 253, a, 0, a},
          {223 + 253, a, 0, a}}},
        // A repeat too short to pay: "xyzxy" never reaches 3 bytes again.
        {"no match below three bytes", {'x', 'y', 'z', 'x', 'y'},
         {{'x', 0, -1, -1}, {'y', 0, -1, -1}, {'z', 'y', -1, -1}, {'x', 'z', -1, -1}, {'y', 'x', -1, -1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Encoded e = Encode(c.input);
        ASSERT_EQ(e.steps.size(), c.expect.size());
        for (size_t i = 0; i < c.expect.size(); ++i) {
            EXPECT_EQ(e.steps[i].Symbol, c.expect[i].Symbol) << i;
            EXPECT_EQ(e.steps[i].LitRow, c.expect[i].LitRow) << i;
            EXPECT_EQ(e.steps[i].Index, c.expect[i].Index) << i;
            EXPECT_EQ(e.steps[i].IdxRow, c.expect[i].IdxRow) << i;
        }
        ExpectRoundTrip(c.input, c.name);
    }
}

TEST(Feno, MatchesNeverExceed258BytesOrTheBlock) {
    const Bytes run(5000, 0);
    const Encoded e = Encode(run);
    int64_t pos = 0;
    for (const TFenoSymbol& s : e.steps) {
        // A symbol above 255 is a match of Symbol - 253 bytes, so symbols 256 to 511 cover lengths
        // 3 to 258. Anything lower is one literal byte.
        const int len = s.Symbol > 255 ? s.Symbol - 253 : 1;
        EXPECT_LE(len, 258);
        pos += len;
    }
    // The lengths must add up to the whole input, so no step is lost or doubled.
    EXPECT_EQ(pos, 5000);
}

uint32_t Le32(const Bytes& b, size_t at) {
    // Reads the little-endian 32-bit operand that starts at offset at.
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

TEST(FenoExe, ConvertsOnlyFromTheSignatureOn) {
    // E8 before the signature stays; E8 after it turns relative into absolute.
    Bytes b(64, 0x90);
    b[2] = 0xE8;  // rel 0x10 at k = 2, before the signature
    b[3] = 0x10, b[4] = b[5] = b[6] = 0;
    std::memcpy(b.data() + 10, "PE\0\0", 4);
    b[20] = 0xE8;  // rel 5 at k = 20 -> 26
    b[21] = 5, b[22] = b[23] = b[24] = 0;
    b[30] = 0xE9;  // rel -31 at k = 30 -> 0
    const uint32_t minus31 = static_cast<uint32_t>(-31);
    for (int k = 0; k < 4; ++k) b[31 + k] = static_cast<uint8_t>(minus31 >> (8 * k));
    b[40] = 0xE8;  // rel 40 at k = 40: 40 >= 64 - 41 and 0 < 40 < 64 -> 40 - 64
    b[41] = 40, b[42] = b[43] = b[44] = 0;
    b[50] = 0xE8;  // rel -100: stays
    const uint32_t minus100 = static_cast<uint32_t>(-100);
    for (int k = 0; k < 4; ++k) b[51 + k] = static_cast<uint8_t>(minus100 >> (8 * k));
    b[55] = 0xE8;  // k = 55 < n - 8: its operand (with the E8 at 57) is negative and stays
    b[57] = 0xE8;  // inside an operand: never looked at as an opcode
    const Bytes original = b;
    // The expectations show that conversion adds k + 1, the operand's own offset: 5 + 21 = 26, and
    // -31 + 31 = 0.
    FenoExe(b.data(), 64, true);
    EXPECT_EQ(Le32(b, 3), 0x10u);
    EXPECT_EQ(Le32(b, 21), 26u);
    EXPECT_EQ(Le32(b, 31), 0u);
    EXPECT_EQ(Le32(b, 41), static_cast<uint32_t>(-24));
    EXPECT_EQ(Le32(b, 51), minus100);
    // 0x9090E890 is bytes 56 to 59 (90 E8 90 90) read little-endian, so they are unchanged.
    EXPECT_EQ(Le32(b, 56), 0x9090E890u);
    EXPECT_EQ(b[57], 0xE8);
    FenoExe(b.data(), 64, false);
    // The inverse pass restores every byte, the untouched ones included.
    EXPECT_EQ(b, original);
}

TEST(FenoExe, WithoutTheFullSignatureNothingChanges) {
    // Each variant differs from "PE\0\0" in one byte. With the whole block filled with E8, any
    // conversion would show.
    for (const char* sig : {"PE\0\1", "PE\1\0", "QE\0\0"}) {
        Bytes b(100, 0xE8);
        std::memcpy(b.data() + 5, sig, 4);
        const Bytes original = b;
        FenoExe(b.data(), 100, true);
        EXPECT_EQ(b, original);
    }
    // A signature that starts after n - 9 is not seen.
    Bytes b(20, 0xE8);
    // For n = 20 the last signature start that is seen is 11, and this one starts at 12.
    std::memcpy(b.data() + 12, "PE\0\0", 4);
    const Bytes original = b;
    FenoExe(b.data(), 20, true);
    EXPECT_EQ(b, original);
    // Tiny blocks: the bounds go negative and nothing is read.
    for (int64_t n = 0; n < 9; ++n) {
        // The buffer is larger than n, and all 16 bytes must come back unchanged.
        Bytes t(16, 0xE8);
        FenoExe(t.data(), n, true);
        EXPECT_EQ(t, Bytes(16, 0xE8));
    }
}

TEST(FenoExe, InverseUndoesForwardForEveryOperand) {
    std::mt19937 rng(11);
    for (const int64_t n : {int64_t{9}, int64_t{13}, int64_t{64}, int64_t{1000}}) {
        // Edge operands, every value from -2n to 2n, and 200 random ones.
        std::vector<uint32_t> values = {0, 1, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
        for (int64_t v = -2 * n; v <= 2 * n; ++v) values.push_back(static_cast<uint32_t>(v));
        for (int r = 0; r < 200; ++r) values.push_back(rng());
        for (const uint32_t v : values) {
            Bytes b(static_cast<size_t>(n), 0);
            std::memcpy(b.data(), "PE\0\0", 4);
            // The call sits at n / 2 in longer blocks and right after the signature in short ones.
            // Cases where k + 8 >= n are skipped.
            const size_t k = static_cast<size_t>(n > 13 ? n / 2 : 4);
            if (k + 8 >= static_cast<size_t>(n)) continue;
            b[k] = 0xE8;
            for (int j = 0; j < 4; ++j) b[k + 1 + j] = static_cast<uint8_t>(v >> (8 * j));
            const Bytes original = b;
            FenoExe(b.data(), n, true);
            FenoExe(b.data(), n, false);
            ASSERT_EQ(b, original) << "n=" << n << " v=" << v;
        }
    }
}

TEST(Feno, RoundTripsOnVariedData) {
    ExpectRoundTrip(Text(200000), "text");
    ExpectRoundTrip(Random(70000, 5), "random");
    ExpectRoundTrip(Runs(300000), "runs");
    ExpectRoundTrip(SyntheticPe(150000, 9), "x86 with PE signature");
    Bytes noSig = SyntheticPe(50000, 10);
    // Byte 0x82 is the third signature byte, so the block reads "PE\1\0" and its E8/E9 operands
    // stay as they are.
    noSig[0x82] = 1;  // "PE\1\0": E8/E9 left as they are
    ExpectRoundTrip(noSig, "x86 without signature");
    Bytes mixed = Text(40000);
    const Bytes r = Random(20000, 6), pe = SyntheticPe(40000, 12);
    mixed.insert(mixed.end(), r.begin(), r.end());
    mixed.insert(mixed.end(), pe.begin(), pe.end());
    // 3000 E8 bytes end the mixed input. The short runs that follow try blocks of 1 to 12 bytes,
    // around the 9 bytes below which FenoExe reads nothing.
    mixed.insert(mixed.end(), 3000, 0xE8);
    ExpectRoundTrip(mixed, "mixed");
    for (size_t n = 1; n <= 12; ++n) ExpectRoundTrip(Bytes(n, 0xE8), "short E8 runs");
}

// One context ("QZ") sees hundreds of insertions; a second pass repeats the
// tails in reverse, so matches name slots from the newest to the 128th,
// before and after the context's list has passed 8, 32 and 128 entries.
TEST(Feno, MatchesNameEveryDepthOfABusyContext) {
    std::mt19937 rng(31);
    std::vector<Bytes> tails(120);
    for (auto& t : tails) {
        t.resize(9);
        for (auto& x : t) x = static_cast<uint8_t>('a' + rng() % 26);
    }
    Bytes in;
    auto put = [&](const Bytes& tail) {
        // Each group puts three bytes from 128 to 255 before "QZ". Those bytes never equal 'Q',
        // 'Z' or the lowercase tail letters, so the (Q, Z) context occurs only right after each
        // "QZ".
        for (int k = 0; k < 3; ++k) in.push_back(static_cast<uint8_t>(128 + rng() % 128));
        in.push_back('Q');
        in.push_back('Z');
        in.insert(in.end(), tail.begin(), tail.end());
    };
    for (const auto& t : tails) put(t);
    // The 120 tails run forward, then the same tails in reverse, then every third, for 280 groups
    // in all. The reverse pass reaches back to the oldest tails.
    for (size_t i = tails.size(); i-- > 0;) put(tails[i]);
    for (size_t i = 0; i < tails.size(); i += 3) put(tails[i]);
    const Encoded e = Encode(in);
    int deepest = -1, shallowest = 200;
    for (const auto& st : e.steps)
        if (st.Symbol > 255) {
            deepest = std::max(deepest, st.Index);
            shallowest = std::min(shallowest, st.Index);
        }
    // Some match must name a slot deeper than 100, and some must name one of the newest 8.
    EXPECT_GT(deepest, 100);
    EXPECT_LT(shallowest, 8);
    ExpectRoundTrip(in, "busy context");
}

TEST(Feno, CompressesWhatIsRedundant) {
    const Bytes text = Text(200000);
    // Text must pack below a third of its size, and 100000 equal bytes must pack below 600 bytes.
    EXPECT_LT(Encode(text).packed.size(), text.size() / 3);
    const Bytes run(100000, 7);
    EXPECT_LT(Encode(run).packed.size(), 600u);
}

// The exact bytes of the format, pinned: another implementation of the same
// format must produce them, and speed work must not change them.
TEST(Feno, PinnedOutput) {
    Bytes in = Text(60000);
    const Bytes pe = SyntheticPe(60000, 21), r = Random(5000, 22), runs = Runs(40000);
    in.insert(in.end(), pe.begin(), pe.end());
    in.insert(in.end(), r.begin(), r.end());
    in.insert(in.end(), runs.begin(), runs.end());
    in.insert(in.end(), 1000, 'a');
    const Encoded e = Encode(in);
    // Together these two numbers pin the encoded bytes. A change in either means the format's
    // output changed.
    EXPECT_EQ(e.packed.size(), 36546u);
    EXPECT_EQ(Crc32Of(e.packed.data(), e.packed.size()), 4198108876u);
}

// The encoder written the plain way the format describes it: a newest-first
// list per context shifted on every insertion, a full search for every
// score and the whole slot table cleared per block. Slow, but with no
// shortcuts, so the real encoder must match it byte for byte.
Bytes ReferenceEncode(const Bytes& input) {
    // The block size is the codec's own, so block boundaries fall at the same input offsets.
    constexpr int64_t kBlock = kFenoBlockSize;
    MemoryStream out;
    TEncoder e;
    e.Stream = &out;
    // lit holds 256 rows of 512 counters for the 9-bit symbol, picked by the previous byte. idx
    // holds 256 rows of 128 for the 7-bit slot index, picked by the byte two back.
    std::vector<TCounter> lit(256 * 512), idx(256 * 128);
    // There are 128 slots for each of the 65536 two-byte contexts. A slot packs a position into
    // its low 25 bits and a 7-bit tag into its top bits, and 0 ends the list.
    std::vector<uint32_t> slots(65536 * 128);
    Bytes b;
    auto ctx = [&](int64_t i) { return b[i - 2] + 256u * b[i - 1]; };
    // Hashes the next three bytes; the top 7 bits of the 32-bit product form the tag.
    auto tag = [&](int64_t i) { return ((b[i] + 256u * b[i + 1] + 65536u * b[i + 2]) * 0x9E3779B1u) >> 25; };
    for (int64_t start = 0; start < static_cast<int64_t>(input.size()); start += kBlock) {
        const int64_t n = std::min<int64_t>(kBlock, static_cast<int64_t>(input.size()) - start);
        b.assign(input.begin() + start, input.begin() + start + n);
        // Three zero bytes of padding keep tag() and the byte comparisons near the block end
        // inside b. For example, tag(n) reads up to n + 2.
        b.resize(static_cast<size_t>(n) + 3, 0);
        FenoExe(b.data(), n, true);
        // Clearing the table per block keeps every match inside its block. Insertions start at
        // position 2, so a real slot is never 0.
        std::fill(slots.begin(), slots.end(), 0);
        int first[259];
        auto find = [&](int64_t q, int* firstOut, int& idxOut) {
            // best starts at 2, so only matches of 3 bytes or more win. An index of 128 means none
            // was found.
            int best = 2;
            idxOut = 128;
            // Matches stop at 258 bytes and at the block end.
            const int64_t end = std::min<int64_t>(q + 258, n);
            const uint32_t* list = &slots[ctx(q) * 128];
            const uint32_t t = tag(q);
            for (int k = 0; k < 128; ++k) {
                const uint32_t v = list[k];
                if (v == 0) break;
                // A different tag means the next three bytes differ, so this slot cannot match.
                if ((v >> 25) != t) continue;
                const int64_t p = v & 0x1FFFFFF;
                // A candidate whose byte at offset best differs cannot be longer than best, so it
                // is dropped before the full compare.
                if (b[p + best] != b[q + best]) continue;
                int64_t len = 0;
                while (len < end - q && b[p + len] == b[q + len]) ++len;
                if (len > best) {
                    if (firstOut)
                        for (int64_t l = best + 1; l <= len; ++l) firstOut[l] = k;
                    best = static_cast<int>(len);
                    idxOut = k;
                    // A match that reaches end cannot be beaten, so the search stops.
                    if (q + len >= end) break;
                }
            }
            return best;
        };
        auto score = [&](int64_t q) {
            int ix;
            const int best = find(q, nullptr, ix);
            // A match scores 128 per byte minus its slot index, and a literal scores 248. For
            // example, a 3-byte match at slot 0 scores 384.
            return best >= 3 ? best * 128 - ix : 248;
        };
        int64_t i = 0;
        // The first two bytes of a block have no context yet, so they are coded as literals in row
        // 0.
        for (; i < 2 && i < n; ++i) EncodeTree(e, &lit[0], 9, b[i]);
        while (i < n) {
            int ix;
            int best = find(i, first, ix);
            if (best >= 3) {
                // total is the greedy choice: this match plus the best step right after it.
                int total = score(i + best) + best * 128 - ix;
                // Only when total falls below this bound are shorter splits tried. Each j is
                // scored together with the step after it, with j below 3 scored as a literal, and
                // a split must score strictly higher to replace the current choice.
                if (total < (best + 258) * 128) {
                    const int last = best - 1;
                    for (int j = 1; j <= last; ++j) {
                        const int t = score(i + j) + (j >= 3 ? j * 128 - first[j] : 248);
                        if (t > total) {
                            total = t;
                            best = j;
                        }
                    }
                }
                // The coded index is the lowest slot that reaches the chosen length.
                ix = first[best];
            }
            uint32_t* list = &slots[ctx(i) * 128];
            // The current position moves to the front of its context's list, and the 128th entry
            // drops off. This happens after the search, so indexes refer to the list as it was
            // before this step. Only a step's first position is inserted.
            std::memmove(list + 1, list, 127 * sizeof(uint32_t));
            list[0] = static_cast<uint32_t>(i) + (tag(i) << 25);
            if (best >= 3) {
                // The match symbol is length + 253 (lengths 3 to 258 become 256 to 511), coded in
                // the previous byte's row. The index uses the row of the byte two back.
                EncodeTree(e, &lit[b[i - 1] * 512], 9, static_cast<uint32_t>(best + 253));
                EncodeTree(e, &idx[b[i - 2] * 128], 7, static_cast<uint32_t>(ix));
                i += best;
            } else {
                EncodeTree(e, &lit[b[i - 1] * 512], 9, b[i]);
                i += 1;
            }
        }
    }
    FlushEncoder(e);
    return out.Data();
}

TEST(Feno, SameBytesAsThePlainEncoder) {
    std::vector<std::pair<std::string, Bytes>> inputs = {
        {"text", Text(120000)},
        {"runs", Runs(80000)},
        {"x86", SyntheticPe(90000, 51)},
        {"random", Random(20000, 52)},
    };
    // Short inputs of every length up to 40 over a tiny alphabet: many
    // matches that end at or near the end of the block.
    std::mt19937 rng(53);
    for (int len = 0; len <= 40; ++len) {
        Bytes b(static_cast<size_t>(len));
        for (auto& x : b) x = static_cast<uint8_t>('a' + rng() % 3);
        inputs.push_back({"short " + std::to_string(len), b});
    }
    // Long repeats that reach 258 bytes and overlap, mixed with text.
    Bytes mixed = Text(5000);
    mixed.insert(mixed.end(), 2000, 'z');
    const Bytes t = Text(3000);
    // Each copy is 7 bytes shorter than the one before, so the repeats shift against each other.
    for (int r = 0; r < 5; ++r) mixed.insert(mixed.end(), t.begin(), t.end() - r * 7);
    inputs.push_back({"mixed", mixed});
    for (const auto& [name, data] : inputs) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(Encode(data).packed == ReferenceEncode(data));
    }
}

TEST(Feno, TwoBlocksOf32MiBPlusOne) {
    // A 1000-byte pattern repeated: every step after the first KB is a long
    // match, which keeps the 32 MiB quick.
    const Bytes pattern = Random(1000, 31);
    // One byte more than a block, so the second block holds a single byte.
    Bytes in(static_cast<size_t>(kFenoBlockSize) + 1);
    for (size_t i = 0; i < in.size(); ++i) in[i] = pattern[i % 1000];
    const Encoded e = Encode(in);
    ASSERT_FALSE(e.steps.empty());
    const TFenoSymbol& last = e.steps.back();
    EXPECT_EQ(last.Symbol, in.back());
    // The lone byte opens a block, so it is a literal in row 0.
    EXPECT_EQ(last.LitRow, 0);
    const Decoded d = Decode(e.packed, static_cast<int64_t>(in.size()));
    EXPECT_TRUE(d.intact);
    EXPECT_EQ(d.endPos, static_cast<int64_t>(e.packed.size()));
    EXPECT_TRUE(d.data == in);
    EXPECT_EQ(d.crc, e.crc);
}

TEST(Feno, SecondStreamRightBehindTheFirst) {
    const Bytes a = Text(30000), b = SyntheticPe(20000, 4);
    MemoryStream archive;
    auto f = NewFeno(archive);
    const Encoded ea = Encode(a, f.get(), &archive);
    const size_t firstEnd = ea.packed.size();
    const Encoded eb = Encode(b, f.get(), &archive);
    // Reuse changes nothing: the second stream is what a fresh object writes.
    const Bytes alone = Encode(b).packed;
    // The second entry's bytes must follow the first directly and equal a fresh encode of b.
    ASSERT_EQ(eb.packed.size(), firstEnd + alone.size());
    EXPECT_TRUE(std::equal(alone.begin(), alone.end(), eb.packed.begin() + static_cast<int64_t>(firstEnd)));

    MemoryStream in(eb.packed);
    auto g = NewFeno(in);
    for (const Bytes* src : {&a, &b}) {
        MemoryStream out;
        int64_t entrySize = static_cast<int64_t>(src->size());
        // One decoder object reads both entries in turn. A null CRC pointer is accepted.
        EXPECT_TRUE(FenoDecode(*g, entrySize, nullptr, &out));
        EXPECT_TRUE(out.Data() == *src);
        if (src == &a) {
            // After the first entry, the stream must sit exactly at the second, with no seek.
            EXPECT_EQ(in.Tell(), static_cast<int64_t>(firstEnd));
        }
    }
    EXPECT_EQ(in.Tell(), static_cast<int64_t>(eb.packed.size()));
}

TEST(Feno, SizeMismatchAfterEncoding) {
    const Bytes data = Text(1000);
    MemoryStream out, src(data);
    auto f = NewFeno(out);
    // One byte fewer than the source holds.
    int64_t entrySize = 999;
    try {
        FenoEncode(*f, entrySize, nullptr, src);
        FAIL() << "no error";
    } catch (const VurError& e) {
        EXPECT_STREQ(e.what(), "Size mismatch");
    }
}

TEST(Feno, DecodingWithoutOutputOnlyFoldsTheCrc) {
    const Bytes data = Runs(20000);
    const Encoded e = Encode(data);
    MemoryStream in(e.packed);
    auto f = NewFeno(in);
    int64_t entrySize = static_cast<int64_t>(data.size());
    TCrc32 crc;
    InitCrc(crc);
    // With no output stream, the decoder still folds every byte into the CRC and reports success.
    EXPECT_TRUE(FenoDecode(*f, entrySize, &crc, nullptr));
    EXPECT_EQ(CrcValue(crc), e.crc);
}

// ---------------------------------------------------------------- damaged input

// Decodes hostile bytes: never more output than the size, and either a
// failure report, a "Data error", or output whose CRC gives the damage away.
void DecodeDamaged(const Bytes& packed, int64_t size, uint32_t goodCrc, bool mustFail) {
    MemoryStream in(packed);
    auto f = NewFeno(in);
    MemoryStream out;
    int64_t entrySize = size;
    TCrc32 crc;
    InitCrc(crc);
    bool intact = false;
    bool dataError = false;
    try {
        intact = FenoDecode(*f, entrySize, &crc, &out);
    } catch (const VurError& e) {
        EXPECT_STREQ(e.what(), "Data error");
        dataError = true;
    }
    // Output never goes past size, whatever the input. An intact result must have exactly size
    // bytes.
    EXPECT_LE(static_cast<int64_t>(out.Data().size()), size);
    if (intact) {
        EXPECT_EQ(static_cast<int64_t>(out.Data().size()), size);
    }
    // mustFail is false for garbage inputs, which have no good CRC to compare against.
    if (mustFail) {
        EXPECT_TRUE(dataError || !intact || CrcValue(crc) != goodCrc);
    }
}

TEST(Feno, DamagedStreamsNeverOverrun) {
    Bytes data = Text(30000);
    const Bytes pe = SyntheticPe(30000, 40);
    data.insert(data.end(), pe.begin(), pe.end());
    const Encoded e = Encode(data);
    const int64_t size = static_cast<int64_t>(data.size());
    // Truncated: the input runs out.
    for (const size_t keep : {size_t{0}, size_t{3}, size_t{4}, size_t{100}, e.packed.size() / 2, e.packed.size() - 1}) {
        SCOPED_TRACE(keep);
        DecodeDamaged(Bytes(e.packed.begin(), e.packed.begin() + static_cast<int64_t>(keep)), size, e.crc, true);
    }
    // Flipped bytes.
    std::mt19937 rng(99);
    for (int r = 0; r < 40; ++r) {
        Bytes bad = e.packed;
        const size_t at = rng() % (bad.size() - 4);  // the flush bytes may carry no information
        // XOR with a value from 1 to 255 always changes the byte.
        bad[at] ^= static_cast<uint8_t>(1 + rng() % 255);
        SCOPED_TRACE(at);
        DecodeDamaged(bad, size, e.crc, true);
    }
    // Garbage, and a size far beyond what the input holds.
    DecodeDamaged(Random(5000, 1), 1 << 20, 0, false);
    // For these oversized declarations, only the size bound is checked.
    DecodeDamaged(Bytes(64, 0), int64_t{1} << 40, 0, false);
    DecodeDamaged(Bytes(64, 0xFF), 100000, 0, false);
}

TEST(Feno, ObjectDecodesCleanlyAfterADamagedEntry) {
    const Bytes a = Text(40000), b = SyntheticPe(30000, 41);
    Bytes bad = Encode(a).packed;
    // Flips one byte about a third of the way in.
    bad[bad.size() / 3] ^= 0x55;
    const Bytes good = Encode(b).packed;
    Bytes both = bad;
    both.insert(both.end(), good.begin(), good.end());
    MemoryStream in(both);
    auto f = NewFeno(in);
    int64_t entrySize = static_cast<int64_t>(a.size());
    try {
        // The damaged entry may end in a thrown error or in a false result; either is accepted
        // here.
        FenoDecode(*f, entrySize, nullptr, nullptr);
    } catch (const VurError&) {
    }
    // The damaged entry stopped somewhere; the next one starts at its own bytes.
    in.Seek(static_cast<int64_t>(bad.size()));
    MemoryStream out;
    entrySize = static_cast<int64_t>(b.size());
    // The same object decodes the next entry correctly, so nothing from the failed entry carries
    // over.
    EXPECT_TRUE(FenoDecode(*f, entrySize, nullptr, &out));
    EXPECT_TRUE(out.Data() == b);
}

TEST(Feno, MatchBeforeAnyInsertionIsRejected) {
    // Encode symbols by hand: two literals, then a match at index 5 of a
    // context that holds nothing.
    MemoryStream s;
    TEncoder e;
    e.Stream = &s;
    // Counter rows are laid out as in ReferenceEncode: literal rows by the previous byte, index
    // rows by the byte two back.
    static TCounter lit[256][512], idx[256][128];
    EncodeTree(e, lit[0], 9, 'a');
    EncodeTree(e, lit[0], 9, 'b');
    // Symbol 300 is a 47-byte match. Context (a, b) is empty because the two opening literals are
    // never inserted.
    EncodeTree(e, lit['b'], 9, 300);
    EncodeTree(e, idx['a'], 7, 5);
    FlushEncoder(e);
    DecodeDamaged(s.Data(), 200, 0, true);
    // Decoding stops at the bad match with the two literals written, and it reports failure.
    Decoded d = Decode(s.Data(), 200);
    EXPECT_FALSE(d.intact);
    EXPECT_EQ(d.data, (Bytes{'a', 'b'}));
}

TEST(Feno, MatchIndexMustNameAFilledSlot) {
    // "abab..." as literals fills the context (a, b) once per even position
    // from 2 on; then a 3-byte match at index k in that context. Only the
    // slots filled so far may be named, all 128 once the ring has gone round
    // (here also past 256 insertions).
    struct Case {
        // With 4 literals, only position 2 lies in context (a, b), so index 0 is the one filled
        // slot. 256 literals fill 127 slots (even positions 2 to 254), and 258 literals fill all
        // 128.
        int literals, index;
        bool valid;
    } cases[] = {{4, 0, true},     {4, 1, false},    {256, 126, true}, {256, 127, false},
                 {258, 127, true}, {600, 127, true}, {600, 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.literals << " literals, index " << c.index);
        MemoryStream s;
        TEncoder e;
        e.Stream = &s;
        auto lit = std::make_unique<TCounter[]>(256 * 512);
        auto idx = std::make_unique<TCounter[]>(256 * 128);
        Bytes expect;
        for (int i = 0; i < c.literals; ++i) {
            const uint8_t ch = i % 2 ? 'b' : 'a';
            // The first two literals use row 0, and later ones use the previous byte's row.
            EncodeTree(e, lit.get() + 512 * (i < 2 ? 0 : expect.back()), 9, ch);
            expect.push_back(ch);
        }
        // Symbol 256 is a 3-byte match, coded in row 'b' (the last literal). Its index is coded in
        // row 'a', the byte two back.
        EncodeTree(e, lit.get() + 512 * 'b', 9, 256);
        EncodeTree(e, idx.get() + 128 * 'a', 7, static_cast<uint32_t>(c.index));
        FlushEncoder(e);
        // Three bytes more than the literals, exactly what the match adds.
        const Decoded d = Decode(s.Data(), c.literals + 3);
        EXPECT_EQ(d.intact, c.valid);
        if (c.valid) {
            for (const char ch : {'a', 'b', 'a'}) expect.push_back(static_cast<uint8_t>(ch));
            EXPECT_TRUE(d.data == expect);
        } else {
            EXPECT_TRUE(d.data == expect);  // everything before the bad match
        }
    }
}

TEST(Feno, NonLiteralAtBlockStartIsADataError) {
    MemoryStream s;
    TEncoder e;
    e.Stream = &s;
    TCounter row[512];
    // Both symbols use one row. The second symbol is at position 1, still inside the opening pair
    // that must be literals.
    EncodeTree(e, row, 9, 'a');
    // 400 is above 255, so it is a match symbol.
    EncodeTree(e, row, 9, 400);
    FlushEncoder(e);
    MemoryStream in(s.Data());
    auto f = NewFeno(in);
    int64_t entrySize = 10;
    EXPECT_THROW(
        {
            try {
                FenoDecode(*f, entrySize, nullptr, nullptr);
            } catch (const VurError& err) {
                EXPECT_STREQ(err.what(), "Data error");
                // Rethrows so that EXPECT_THROW sees the error after its message is checked.
                throw;
            }
        },
        VurError);
}

}  // namespace
}  // namespace vur
