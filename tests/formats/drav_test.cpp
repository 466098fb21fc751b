// SPDX-License-Identifier: MIT
// DRAV decoder tests, driven by a test-only encoder that runs the same models forwards.
#include "formats/drav.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/stream.h"
#include "formats/drav_state.h"
#include "drav_writer.h"

namespace vur {
namespace {

using test::DravWriter;
using test::EncodeDrav;

struct Decoded {
    std::vector<uint8_t> out;
    int64_t endPos = 0;
    DecodeStatus status = DecodeStatus::Ok;
};

Decoded Decode(const std::vector<uint8_t>& file, TUnDrav* state = nullptr, MemoryStream* in = nullptr) {
    MemoryStream local(file);
    MemoryStream& s = in ? *in : local;
    std::unique_ptr<TUnDrav, TUnDravDeleter> owned;
    if (!state) owned = NewUnDrav(s);
    TUnDrav& u = state ? *state : *owned;
    TFileHeader h;
    h.Type = atDrav;
    h.Size = static_cast<int32_t>(file[0] | (file[1] << 8) | (file[2] << 16) | (uint32_t{file[3]} << 24));
    s.Seek(4);
    MemoryStream out;
    const DecodeStatus status = DravDecode(u, h, &out);
    return {out.Data(), s.Tell(), status};
}

std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

TEST(DravDecode, RoundTripsVariedData) {
    std::mt19937 rng(7);
    std::vector<std::vector<uint8_t>> inputs = {
        Bytes("a"),
        Bytes("ab"),
        Bytes("abcabcabcabcabcabcabcabcabc the quick brown fox, the quick brown fox"),
        std::vector<uint8_t>(5000, 'z'),
    };
    std::vector<uint8_t> random(20000);
    for (auto& b : random) b = static_cast<uint8_t>(rng());
    inputs.push_back(random);
    // Text-like data with repeats and x86 call opcodes, so the Exe step matters.
    std::vector<uint8_t> code;
    for (int k = 0; k < 3000; ++k) {
        code.push_back(static_cast<uint8_t>("\xE8\x55\x8B\xEC\xE9mov eax, "[rng() % 12]));
        if (rng() % 5 == 0) code.insert(code.end(), code.end() - std::min<size_t>(code.size(), 20), code.end());
    }
    inputs.push_back(code);
    for (const auto& data : inputs) {
        const auto file = EncodeDrav(data);
        const Decoded d = Decode(file);
        EXPECT_EQ(d.status, DecodeStatus::Ok);
        EXPECT_EQ(d.out, data) << "size " << data.size();
        EXPECT_EQ(d.endPos, static_cast<int64_t>(file.size())) << "reads exactly the coded bytes";
    }
}

TEST(DravDecode, SizeZeroStillReadsFiveStartUpBytes) {
    DravWriter w(0);
    auto file = w.Finish();
    ASSERT_EQ(file.size(), 9u);
    file.push_back(0x77);  // a byte the decoder must not touch
    const Decoded d = Decode(file);
    EXPECT_TRUE(d.out.empty());
    EXPECT_EQ(d.endPos, 9);
}

TEST(DravDecode, FirstSymbolOfUnusedContextComesFromOrder0) {
    DravWriter w(3);
    w.Literal('x');
    w.Literal('y');
    w.Literal('q');
    const auto file = w.Finish();
    MemoryStream in(file);
    auto u = NewUnDrav(in);
    const Decoded d = Decode(file, u.get(), &in);
    EXPECT_EQ(d.out, Bytes("xyq"));
    const TFreqTable& t = u->Contexts[('x' | ('y' << 8)) >> 6];
    EXPECT_EQ(t.E[0], 8);
    EXPECT_EQ(t.E[1 + 510], 4);
    EXPECT_EQ(t.E[1 + 'q'], 4);
    EXPECT_EQ(u->Order0.E[1 + 'q'], 5);
    EXPECT_EQ(u->Order0.E[0], 510 + 3 * 4);  // x, y and q each came from Order0
    EXPECT_EQ(u->Order0.E[1 + 510], 0);
}

TEST(DravDecode, EscapeExcludesWhatTheContextHasSeen) {
    // Order0 at its start state; Contexts[0] has seen only 'a'.
    DravWriter w(1);
    w.contexts[0][1 + 'a'] = 4;
    w.contexts[0][1 + 510] = 4;
    w.contexts[0][0] = 8;
    w.Literal('b');
    const auto file = w.Finish();
    MemoryStream in(file);
    auto u = NewUnDrav(in);
    u->Contexts[0].E[1 + 'a'] = 4;
    u->Contexts[0].E[1 + 510] = 4;
    u->Contexts[0].E[0] = 8;
    const Decoded d = Decode(file, u.get(), &in);
    EXPECT_EQ(d.out, Bytes("b"));
    EXPECT_EQ(u->Excluded.E[0], 509);
    EXPECT_EQ(u->Excluded.E[1 + 'a'], 0);
    EXPECT_EQ(u->Excluded.E[1 + 'b'], 1);
    EXPECT_EQ(u->Excluded.E[1 + 509], 1);
    EXPECT_EQ(u->Excluded.E[1 + 510], 0);
    EXPECT_EQ(u->Contexts[0].E[1 + 510], 8);
    EXPECT_EQ(u->Contexts[0].E[1 + 'b'], 4);
    EXPECT_EQ(u->Contexts[0].E[0], 16);
    EXPECT_EQ(u->Order0.E[1 + 'b'], 5);
}

TEST(DravDecode, MatchSymbolsCopyThreeTo256Bytes) {
    struct Case {
        int len;
        std::string expect;
    };
    std::string long_ = "ab";
    while (long_.size() < 5 + 256) long_ += "cab";
    long_.resize(5 + 256);
    for (const Case& c : {Case{3, "abcabcab"}, Case{256, long_}}) {
        DravWriter w(static_cast<int32_t>(c.expect.size()));
        for (char ch : std::string("abcab")) w.Literal(static_cast<uint8_t>(ch));
        w.Match(c.len, 0);  // ring of "ab" holds position 2
        const Decoded d = Decode(w.Finish());
        EXPECT_EQ(d.out, Bytes(c.expect)) << "len " << c.len;
    }
}

TEST(DravDecode, BlockBoundaryAt16MiB) {
    constexpr int32_t kTail = 5;
    DravWriter w(kDravBlockSize + kTail);
    for (int k = 0; k < 3; ++k) w.Literal('a');
    while (w.Pos() != 0) w.Match(std::min(256, kDravBlockSize - w.Pos()), 0);
    for (char ch : std::string("bcdef")) w.Literal(static_cast<uint8_t>(ch));
    const auto file = w.Finish();
    MemoryStream in(file);
    auto u = NewUnDrav(in);
    const Decoded d = Decode(file, u.get(), &in);
    ASSERT_EQ(d.out.size(), static_cast<size_t>(kDravBlockSize + kTail));
    EXPECT_EQ(std::count(d.out.begin(), d.out.begin() + kDravBlockSize, 'a'), kDravBlockSize);
    EXPECT_EQ(std::string(d.out.end() - kTail, d.out.end()), "bcdef");
    // 'b' and 'c' open the second block in Contexts[0] and enter no ring: the
    // ring of "aa" saw one literal and 65,536 matches, nothing more.
    EXPECT_EQ(u->Contexts[0].E[1 + 'b'], 4);
    EXPECT_EQ(u->Contexts[0].E[1 + 'c'], 4);
    EXPECT_EQ(u->SlotHead['a' | ('a' << 8)], (1 + 65536) % 256);
    EXPECT_EQ(u->SlotHead['b' | ('c' << 8)], 1);
    EXPECT_EQ(d.endPos, static_cast<int64_t>(file.size()));
}

// Damaged input: each case names the fault, builds a file (and may doctor the
// fresh state), and expects a status or a bounded output.
TEST(DravDecode, DamagedInput) {
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        void (*doctor)(TUnDrav&);
        DecodeStatus status;  // Ok: decodes to exactly the declared size
    };
    auto sized = [](int32_t size, std::vector<uint8_t> coded) {
        std::vector<uint8_t> f;
        for (int k = 0; k < 4; ++k) f.push_back(static_cast<uint8_t>(static_cast<uint32_t>(size) >> (8 * k)));
        for (uint8_t b : coded) f.push_back(b);
        return f;
    };
    auto valid = [](int32_t size, const std::string& lits, int matchLen, int k) {
        DravWriter w(size);
        for (char ch : lits) w.Literal(static_cast<uint8_t>(ch));
        if (matchLen) w.Match(matchLen, k);
        return w.Finish();
    };
    // "abcab" then a 256-byte match in a file that declares only 20 bytes: the
    // writer is told 261 and the size field is patched afterwards.
    auto longMatch = valid(5 + 256, "abcab", 256, 0);
    std::memset(longMatch.data(), 0, 4);
    longMatch[0] = 20;
    // A match through ring index 5 of "ab", whose slots were never filled.
    std::vector<uint8_t> unfilled;
    {
        DravWriter w(300);
        for (char ch : std::string("abcab")) w.Literal(static_cast<uint8_t>(ch));
        w.Match(3, 5);  // the writer's own empty slot holds 0, as the decoder's does
        for (int k = 0; k < 292; ++k) w.Literal('z');
        unfilled = w.Finish();
    }
    const std::vector<Case> cases = {
        {"code beyond the table", sized(1, {0, 0xFF, 0xFF, 0xFF, 0xFF}), nullptr, DecodeStatus::Damaged},
        {"truncated after start-up", sized(100000, {0, 0x12, 0x34, 0x56, 0x78}), nullptr, DecodeStatus::InputEnded},
        {"no coded bytes at all", sized(100000, {}), nullptr, DecodeStatus::InputEnded},
        {"match longer than the file", longMatch, nullptr, DecodeStatus::Ok},
        {"ring slot never filled", unfilled, nullptr, DecodeStatus::Ok},
        {"ring slot at the end of the buffer", valid(40, "abcab", 3, 1),
         [](TUnDrav& u) {
             // Every slot of every context points 2 bytes before the buffer's end.
             for (auto& ring : u.Slots)
                 for (auto& p : ring) p = kDravBlockSize - 2;
         },
         DecodeStatus::Damaged},
        {"Order0 total wrapped to 0", sized(1, {0, 0, 0, 0, 0}),
         [](TUnDrav& u) {
             for (int s = 0; s < 510; ++s) u.Order0.E[1 + s] = s < 257 ? 255 : 0;
             u.Order0.E[1 + 300] = 1;  // 257 * 255 + 1 = 65,536
             u.Order0.E[0] = 0;
         },
         DecodeStatus::Damaged},
        {"escape from a context that has seen everything", sized(1, {0, 0xFF, 0xFF, 0x00, 0x00}),
         [](TUnDrav& u) {
             for (int s = 0; s <= 510; ++s) u.Contexts[0].E[1 + s] = 1;
             u.Contexts[0].E[0] = 511;
         },
         DecodeStatus::NoSymbolLeft},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryStream in(c.file);
        auto u = NewUnDrav(in);
        if (c.doctor) c.doctor(*u);
        const int32_t size = static_cast<int32_t>(c.file[0] | (c.file[1] << 8) | (c.file[2] << 16) |
                                                  (uint32_t{c.file[3]} << 24));
        const Decoded d = Decode(c.file, u.get(), &in);
        EXPECT_EQ(d.status, c.status);
        if (c.status == DecodeStatus::Ok) EXPECT_EQ(d.out.size(), static_cast<size_t>(size));
        else EXPECT_LT(d.out.size(), static_cast<size_t>(size));
    }
}

TEST(DravDecode, FirstSymbolOfABlockMustBeALiteral) {
    // Contexts[0] is primed on both sides so that a match symbol can open the block.
    DravWriter w(10);
    for (char ch : std::string("ab")) w.Literal(static_cast<uint8_t>(ch));
    auto file = w.Finish();
    MemoryStream in(file);
    auto u = NewUnDrav(in);
    // Swap the meaning of 'a' and symbol 300 in the decoder's Contexts[0]: the
    // code that means 'a' to the writer now lands on a match symbol.
    u->Contexts[0].E[0] = 8;
    u->Contexts[0].E[1 + 300] = 4;
    u->Contexts[0].E[1 + 510] = 4;
    EXPECT_EQ(Decode(file, u.get(), &in).status, DecodeStatus::Damaged);
}

}  // namespace
}  // namespace vur
