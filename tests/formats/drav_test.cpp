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
#include "range_encoder.h"

namespace vur {
namespace {

using test::TestRangeEncoder;
using Table = std::array<uint16_t, 512>;  // [0] total, [1 + s] count of s

// Writes a DRAV file symbol by symbol. The caller chooses literals and matches
// (by ring index); the writer keeps the block, the rings and the tables in step
// with what the decoder will rebuild.
class DravWriter {
public:
    explicit DravWriter(int32_t size) : remaining_(size) {
        for (int k = 0; k < 4; ++k) rc_.Out().push_back(static_cast<uint8_t>(static_cast<uint32_t>(size) >> (8 * k)));
        for (int s = 0; s < 510; ++s) order0[1 + s] = 1;
        order0[0] = 510;
        for (int k = 0; k < 64; ++k) idx[1 + k] = 1;
        idx[0] = 64;
        contexts.assign(1024, Table{});
        slots.assign(65536 * 64, 0);
        filled.assign(65536, 0);
        StartBlock();
    }

    // Position within the current block.
    int32_t Pos() const { return i_; }
    const std::vector<uint8_t>& Block() const { return block_; }

    void Literal(uint8_t b) {
        Symbol(b);
        block_[i_] = b;
        Advance(1);
    }

    void Match(int len, int k) {
        if (i_ < 2 || len < 3 || len > 256 || k < 0 || k > 63) throw std::logic_error("bad match");
        Symbol(len + 253);
        Encode(idx, k);
        AddIndex(k);
        const uint32_t src = slots[Ctx() * 64 + static_cast<uint8_t>(head[Ctx()] - k) % 64];
        for (int j = 0; j < len; ++j) block_[i_ + j] = block_[src + j];
        Advance(len);
    }

    // The most recent ring index (0 first) whose position starts a match of at
    // least len bytes, or -1.
    int FindMatch(const uint8_t* data, int len) const {
        const uint32_t c = Ctx();
        for (int k = 0; k < std::min<int>(filled[c], 64); ++k) {
            const uint32_t src = slots[c * 64 + static_cast<uint8_t>(head[c] - k) % 64];
            if (src >= static_cast<uint32_t>(i_)) continue;
            int j = 0;
            // Overlapping sources read bytes this match itself produces.
            while (j < len && (src + j < static_cast<uint32_t>(i_) ? block_[src + j] : data[src + j - i_]) == data[j])
                ++j;
            if (j == len) return k;
        }
        return -1;
    }

    std::vector<uint8_t> Finish() {
        rc_.Flush();
        return rc_.Out();
    }

    // Model state, open so that tests can start both sides from the same tables.
    std::vector<Table> contexts;
    Table order0{}, idx{};
    std::array<uint8_t, 65536> head{};
    std::vector<uint32_t> slots;
    std::vector<uint32_t> filled;

private:
    uint32_t Ctx() const { return block_[i_ - 2] | (uint32_t{block_[i_ - 1]} << 8); }

    void Encode(const Table& t, int s) {
        uint32_t cum = 0;
        for (int k = 0; k < s; ++k) cum += t[1 + k];
        rc_.Encode(cum, t[1 + s], t[0]);
    }
    static void Rescale(Table& t) {
        uint16_t sum = 0;
        for (int e = 1; e < 512; ++e) {
            t[e] = static_cast<uint16_t>(t[e] - t[e] / 2);
            sum = static_cast<uint16_t>(sum + t[e]);
        }
        t[0] = sum;
    }
    static void Add4(Table& t, int s) {
        t[1 + s] = static_cast<uint16_t>(t[1 + s] + 4);
        t[0] = static_cast<uint16_t>(t[0] + 4);
        if (t[1 + s] >= 256) Rescale(t);
    }
    void AddIndex(int k) {
        idx[1 + k] = static_cast<uint16_t>(idx[1 + k] + 8);
        idx[0] = static_cast<uint16_t>(idx[0] + 8);
        if (idx[0] >= 32768) Rescale(idx);
    }

    void Symbol(int s) {
        if (i_ < 2 && s >= 256) throw std::logic_error("block starts with a match");
        Table& t = contexts[i_ < 2 ? 0 : Ctx() >> 6];
        if (t[0] == 0) {
            Encode(order0, s);
            Add4(order0, s);
            Add4(t, 510);
        } else if (t[1 + s] != 0) {
            Encode(t, s);
        } else {
            Encode(t, 510);
            Table x{};
            for (int k = 0; k < 510; ++k) {
                x[1 + k] = t[1 + k] != 0 ? 0 : order0[1 + k];
                x[0] = static_cast<uint16_t>(x[0] + x[1 + k]);
            }
            Encode(x, s);
            Add4(order0, s);
            Add4(t, 510);
        }
        Add4(t, s);
    }

    void Advance(int len) {
        if (i_ >= 2) {
            const uint32_t c = Ctx();
            head[c] = static_cast<uint8_t>(head[c] + 1);
            slots[c * 64 + head[c] % 64] = static_cast<uint32_t>(i_);
            ++filled[c];
        }
        i_ += len;
        if (i_ > limit_) throw std::logic_error("past the block");
        if (i_ == limit_) {
            remaining_ -= limit_;
            StartBlock();
        }
    }

    void StartBlock() {
        limit_ = std::min(remaining_, kDravBlockSize);
        if (block_.size() < static_cast<size_t>(limit_)) block_.resize(static_cast<size_t>(limit_));
        i_ = 0;
    }

    TestRangeEncoder rc_;
    std::vector<uint8_t> block_;
    int32_t remaining_;
    int32_t limit_ = 0;
    int32_t i_ = 0;
};

// A DRAV file for data: each block Exe-filtered forwards, then coded greedily
// with the longest ring match of up to 256 bytes.
std::vector<uint8_t> EncodeDrav(const std::vector<uint8_t>& data) {
    const auto size = static_cast<int32_t>(data.size());
    DravWriter w(size);
    for (int32_t start = 0; start < size; start += kDravBlockSize) {
        const int32_t n = std::min(size - start, kDravBlockSize);
        std::vector<uint8_t> block(data.begin() + start, data.begin() + start + n);
        test::ForwardExe(block.data(), n);
        for (int32_t i = 0; i < n;) {
            int best = 0, bestK = -1;
            if (i >= 2) {
                for (int len = std::min(256, n - i); len >= 3; len = len > 3 ? std::max(3, len / 2) : 2) {
                    const int k = w.FindMatch(block.data() + i, len);
                    if (k >= 0) {
                        best = len;
                        bestK = k;
                        break;
                    }
                }
            }
            if (bestK >= 0) {
                w.Match(best, bestK);
                i += best;
            } else {
                w.Literal(block[i]);
                ++i;
            }
        }
    }
    return w.Finish();
}

struct Decoded {
    std::vector<uint8_t> out;
    int64_t endPos = 0;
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
    DravDecode(u, h, &out);
    return {out.Data(), s.Tell()};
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
// fresh state), and expects a message or a bounded output.
TEST(DravDecode, DamagedInput) {
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        void (*doctor)(TUnDrav&);
        const char* error;  // null: decodes to exactly the declared size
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
        {"code beyond the table", sized(1, {0, 0xFF, 0xFF, 0xFF, 0xFF}), nullptr, "Data error"},
        {"truncated after start-up", sized(100000, {0, 0x12, 0x34, 0x56, 0x78}), nullptr, "Data error"},
        {"no coded bytes at all", sized(100000, {}), nullptr, "Data error"},
        {"match longer than the file", longMatch, nullptr, nullptr},
        {"ring slot never filled", unfilled, nullptr, nullptr},
        {"ring slot at the end of the buffer", valid(40, "abcab", 3, 1),
         [](TUnDrav& u) {
             // Every slot of every context points 2 bytes before the buffer's end.
             for (auto& ring : u.Slots)
                 for (auto& p : ring) p = kDravBlockSize - 2;
         },
         "Data error"},
        {"Order0 total wrapped to 0", sized(1, {0, 0, 0, 0, 0}),
         [](TUnDrav& u) {
             for (int s = 0; s < 510; ++s) u.Order0.E[1 + s] = s < 257 ? 255 : 0;
             u.Order0.E[1 + 300] = 1;  // 257 * 255 + 1 = 65,536
             u.Order0.E[0] = 0;
         },
         "Data error"},
        {"escape from a context that has seen everything", sized(1, {0, 0xFF, 0xFF, 0x00, 0x00}),
         [](TUnDrav& u) {
             for (int s = 0; s <= 510; ++s) u.Contexts[0].E[1 + s] = 1;
             u.Contexts[0].E[0] = 511;
         },
         "Stream error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryStream in(c.file);
        auto u = NewUnDrav(in);
        if (c.doctor) c.doctor(*u);
        const int32_t size = static_cast<int32_t>(c.file[0] | (c.file[1] << 8) | (c.file[2] << 16) |
                                                  (uint32_t{c.file[3]} << 24));
        if (c.error) {
            try {
                Decode(c.file, u.get(), &in);
                ADD_FAILURE() << "no error";
            } catch (const VurError& e) {
                EXPECT_STREQ(e.what(), c.error);
            }
        } else {
            EXPECT_EQ(Decode(c.file, u.get(), &in).out.size(), static_cast<size_t>(size));
        }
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
    EXPECT_THROW(
        {
            try {
                Decode(file, u.get(), &in);
            } catch (const VurError& e) {
                EXPECT_STREQ(e.what(), "Data error");
                throw;
            }
        },
        VurError);
}

}  // namespace
}  // namespace vur
