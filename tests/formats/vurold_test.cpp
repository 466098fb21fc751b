// SPDX-License-Identifier: MIT
// Older container decoder tests, driven by a test-only archive writer that runs the same models forwards.
#include "formats/vurold.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/stream.h"
#include "codecs/filters.h"
#include "codecs/legacy_filters.h"
#include "formats/vurold_state.h"
#include "vurold_writer.h"

namespace vur {
namespace {


using test::VurWriter;

// Reads the archive's entry headers the way the listing does.
bool ReadOldHeader(ByteStream& s, TFileHeader& h) {
    uint8_t sig[4];
    if (s.Read(sig, 4) != 4 || std::memcmp(sig, "\2VUR", 4) != 0) return false;
    h.Param = s.ReadByte();
    h.Name.clear();
    for (int c; (c = s.ReadByte()) > 0;) h.Name += static_cast<char>(c);
    uint32_t v[2];
    if (s.Read(v, 8) != 8) return false;
    h.Type = atVurOld;
    h.Size = v[0];
    h.PackedSize = v[1];
    return true;
}

// Decodes every entry in order; wanted[k] false passes entry k over without
// output. Stops after an entry whose status is not Ok (in *failed when given).
std::vector<std::vector<uint8_t>> DecodeAll(const std::vector<uint8_t>& archive, std::vector<bool> wanted = {},
                                            TUnVur* state = nullptr, DecodeStatus* failed = nullptr) {
    MemoryStream in(archive);
    std::unique_ptr<TUnVur, TUnVurDeleter> owned;
    if (!state) owned = NewUnVur(in);
    TUnVur& u = state ? *state : *owned;
    if (state) u.Decoder.Stream = &in;
    std::vector<std::vector<uint8_t>> result;
    TFileHeader h;
    for (size_t k = 0; ReadOldHeader(in, h); ++k) {
        const bool want = k >= wanted.size() || wanted[k];
        MemoryStream out;
        const DecodeStatus status = VurOldDecode(u, h, want ? &out : nullptr);
        EXPECT_TRUE(failed != nullptr || status == DecodeStatus::Ok) << "entry " << k;
        if (failed != nullptr) *failed = status;
        if (status != DecodeStatus::Ok) break;
        result.push_back(want ? out.Data() : std::vector<uint8_t>{});
    }
    return result;
}

std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

std::vector<uint8_t> Sample(uint32_t seed, size_t n) {
    std::mt19937 rng(seed);
    static const char* words[] = {"call ", "\xE8\x10\x20\x30\x00", "jmp ", "\xE9\xF0\xFF\xFF\xFF", "data ", "\x01\x02"};
    std::vector<uint8_t> v;
    while (v.size() < n) {
        const char* w = words[rng() % 6];
        v.insert(v.end(), w, w + std::max<size_t>(2, std::strlen(w)));
        if (rng() % 7 == 0) v.push_back(static_cast<uint8_t>(rng()));
    }
    v.resize(n);
    return v;
}

TEST(VurOldDecode, RoundTripsEveryFilterAcrossEntries) {
    VurWriter w;
    std::vector<std::vector<uint8_t>> data;
    std::mt19937 rng(3);
    for (int param : {0, 1, 2, 3, 4, 5, 6, 7, 200}) {
        auto d = Sample(static_cast<uint32_t>(param), 3000 + 500 * static_cast<size_t>(param % 5));
        if (param == 3) for (auto& b : d) b = static_cast<uint8_t>(rng());  // incompressible
        data.push_back(d);
        w.AddEntry("file" + std::to_string(param), param, d);
    }
    data.push_back({});
    w.AddEntry("empty", 0, {});
    data.push_back(Bytes("tiny"));
    w.AddEntry("tiny", 6, Bytes("tiny"));
    const auto got = DecodeAll(w.Archive());
    ASSERT_EQ(got.size(), data.size());
    for (size_t k = 0; k < data.size(); ++k) EXPECT_EQ(got[k], data[k]) << "entry " << k;
}

TEST(VurOldDecode, SkippedEntriesKeepTheModelInStep) {
    VurWriter w;
    const auto a = Sample(1, 4000), b = Sample(2, 100), c = Sample(3, 4000);
    w.AddEntry("a", 0, a);
    w.AddEntry("b", 6, b);
    w.AddEntry("c", 1, c);
    const auto got = DecodeAll(w.Archive(), {false, false, true});
    EXPECT_TRUE(got[0].empty());
    EXPECT_EQ(got[2], c);
}

TEST(VurOldDecode, SecondEntryContinuesRangeAndModels) {
    VurWriter w;
    const auto a = Sample(5, 2000);
    w.AddEntry("a", 0, a);
    const uint32_t rangeAfterFirst = w.Range();
    w.AddEntry("b", 0, a);
    ASSERT_NE(rangeAfterFirst, 0xFFFFFFFFu);
    MemoryStream in(w.Archive());
    auto u = NewUnVur(in);
    TFileHeader h;
    ASSERT_TRUE(ReadOldHeader(in, h));
    ASSERT_EQ(VurOldDecode(*u, h, nullptr), DecodeStatus::Ok);
    EXPECT_EQ(u->Decoder.Range, rangeAfterFirst);
    EXPECT_EQ(in.Tell(), static_cast<int64_t>(w.Entries()[1].header));
    ASSERT_TRUE(ReadOldHeader(in, h));
    MemoryStream out;
    ASSERT_EQ(VurOldDecode(*u, h, &out), DecodeStatus::Ok);
    EXPECT_EQ(out.Data(), a);
    // A fresh decoder cannot read the second entry on its own.
    MemoryStream in2(w.Archive());
    in2.Seek(static_cast<int64_t>(w.Entries()[1].header));
    auto fresh = NewUnVur(in2);
    ASSERT_TRUE(ReadOldHeader(in2, h));
    MemoryStream out2;
    const DecodeStatus status = VurOldDecode(*fresh, h, &out2);
    EXPECT_TRUE(status != DecodeStatus::Ok || out2.Data() != a);
}

TEST(VurOldDecode, FirstEightBytesUseKeyZeroAndByteZero) {
    VurWriter w;
    const auto d = Bytes("ABCDEFGHIJ");
    w.AddEntry("one", 0, d);
    w.AddEntry("two", 0, Bytes("ABCDEFGH"));
    MemoryStream in(w.Archive());
    auto u = NewUnVur(in);
    TFileHeader h;
    ASSERT_TRUE(ReadOldHeader(in, h));
    MemoryStream out;
    VurOldDecode(*u, h, &out);
    EXPECT_EQ(out.Data(), d);
    // Eight new symbols in the key-0 table (slot 0) and in Order1[0]: an escape
    // (4 each time) plus 4 for the symbol, whatever bytes preceded them.
    const TCountTable& t = u->Hashed[0];
    EXPECT_EQ(t.Key, 0u);
    EXPECT_EQ(t.Total, 64u);
    EXPECT_EQ(t.Count[0], 32);
    EXPECT_EQ(t.Count[1 + 'H'], 4);
    EXPECT_EQ(u->Order1[0].Total, 64u);
    EXPECT_EQ(u->Order1[0].Count[1 + 'A'], 4);
    EXPECT_EQ(u->Order1['A'].Total, 0u);  // 'B' at 1 was not coded after 'A'
    // The second entry's first block starts over in the same two tables.
    ASSERT_TRUE(ReadOldHeader(in, h));
    MemoryStream out2;
    VurOldDecode(*u, h, &out2);
    EXPECT_EQ(out2.Data(), Bytes("ABCDEFGH"));
    EXPECT_EQ(u->Hashed[0].Total, 96u);
    EXPECT_EQ(u->Hashed[0].Count[1 + 'H'], 8);
}

TEST(VurOldDecode, FirstMatchWithEmptySlotsCopiesFromPositionZero) {
    // After eight literals the writer's prediction at position 8 is position 0
    // (all slots empty), so "ABCD" repeats as a match of length 4 (symbol 257).
    VurWriter w;
    const auto d = Bytes("ABCDEFGHABCD");
    w.AddEntry("m", 0, d);
    const auto& a = w.Archive();
    MemoryStream in(a);
    auto u = NewUnVur(in);
    TFileHeader h;
    ASSERT_TRUE(ReadOldHeader(in, h));
    MemoryStream out;
    VurOldDecode(*u, h, &out);
    EXPECT_EQ(out.Data(), d);
    // Position 8 was recorded as one symbol: the match, not four literals.
    EXPECT_EQ(u->MatchLast2[('H' << 8 | 'G')], 8);
    const TCountTable& t = FindContext(*u, 'F' | 'G' << 8 | 'H' << 16);
    EXPECT_EQ(t.Count[257], 4);
}

TEST(VurOldDecode, FilterCodes) {
    // Bytes as the decoder produces them before the filter, and what each code
    // turns them into. Position 16 holds the call of the worked example.
    std::vector<uint8_t> raw(32, 0x11);
    const uint8_t call[] = {0xE8, 0x12, 0x34, 0x56, 0x00};
    std::memcpy(raw.data() + 16, call, 5);
    struct Case {
        int param;
        std::vector<uint8_t> expect;
    };
    auto with = [&](std::initializer_list<uint8_t> at16) {
        auto v = raw;
        std::copy(at16.begin(), at16.end(), v.begin() + 16);
        return v;
    };
    auto delta = [&](int d) {
        auto v = raw;
        DeltaFilter(v.data(), 32, d, false);
        return v;
    };
    const std::vector<Case> cases = {
        {0, raw},
        {7, raw},
        {255, raw},
        {1, with({0xE8, 0x46, 0x34, 0x12, 0x00})},
        {2, delta(1)},
        {5, delta(4)},
        // Exe: 0x00563412 is not below n = 32, so the operand stays.
        {6, raw},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.param);
        // Code the raw bytes with "no filter" and relabel the entry's code.
        VurWriter w;
        w.AddEntry("f", 0, raw);
        auto archive = w.Archive();
        archive[4] = static_cast<uint8_t>(c.param);
        EXPECT_EQ(DecodeAll(archive)[0], c.expect);
    }
    // Delta's first bytes and the worked example through the filter alone.
    std::vector<uint8_t> d = {1, 0xFF, 0xFF, 0xFF};
    DeltaFilter(d.data(), 4, 1, false);
    EXPECT_EQ(d, (std::vector<uint8_t>{1, 2, 3, 4}));
    std::vector<uint8_t> e = {0xE8, 0x00, 0x00, 0x00, 0xFF, 0xE9, 0xFF, 0xFF, 0xFF, 0x00};
    legacy::InverseCallJump24(e.data(), 10);
    EXPECT_EQ(e, (std::vector<uint8_t>{0xE8, 0x00, 0x00, 0x00, 0xFF, 0xE9, 0xFA, 0xFF, 0xFF, 0x00}));
}

TEST(VurOldDecode, FindContextProbesFourTablesThenEvictsTheLeastUsed) {
    MemoryStream in;
    auto u = NewUnVur(in);
    // Keys 0x80 * j + j ... all hash to bucket 1? Build keys with the same h directly.
    auto hashOf = [](uint32_t k) { return (k ^ (k >> 7)) & 0xFFFF; };
    std::vector<uint32_t> keys;
    for (uint32_t k = 1; keys.size() < 5; ++k)
        if (hashOf(k << 16) == hashOf(1u << 16)) keys.push_back(k << 16);
    const uint32_t h = hashOf(keys[0]);
    for (int j = 0; j < 4; ++j) {
        TCountTable& t = FindContext(*u, keys[j]);
        EXPECT_EQ(&t, &u->Hashed[h + j]);
        t.Total = 10 - j;  // in use; the last one is least used
        t.Count[0] = 1;
    }
    EXPECT_EQ(&FindContext(*u, keys[1]), &u->Hashed[h + 1]);
    TCountTable& evicted = FindContext(*u, keys[4]);
    EXPECT_EQ(&evicted, &u->Hashed[h + 3]);
    EXPECT_EQ(evicted.Key, keys[4]);
    EXPECT_EQ(evicted.Total, 0u);
    EXPECT_EQ(evicted.Count[0], 0);
}

// Damaged input: each case names the fault and expects a status, or an output
// of exactly the declared size.
TEST(VurOldDecode, DamagedInput) {
    auto entry = [](uint32_t size, uint32_t packed, std::vector<uint8_t> coded) {
        std::vector<uint8_t> a = {2, 'V', 'U', 'R', 0, 'x', 0};
        for (uint32_t v : {size, packed})
            for (int k = 0; k < 4; ++k) a.push_back(static_cast<uint8_t>(v >> (8 * k)));
        a.insert(a.end(), coded.begin(), coded.end());
        return a;
    };
    // A valid 300-byte entry whose header claims only 20 bytes: a long match
    // overshoots what the entry still needs.
    VurWriter w;
    w.AddEntry("x", 0, std::vector<uint8_t>(300, 'q'));
    auto overshoot = w.Archive();
    overshoot[7] = 20;
    overshoot[8] = 1;  // 276 bytes: ends inside the first long match
    struct Case {
        const char* name;
        std::vector<uint8_t> archive;
        DecodeStatus status;
        size_t size;
    };
    const std::vector<Case> cases = {
        {"code beyond the table", entry(5, 5, {0, 0xFF, 0xFF, 0xFF, 0xFF}), DecodeStatus::Damaged, 0},
        {"coded data runs short", entry(100000, 5, {0, 0x12, 0x34, 0x56, 0x78}), DecodeStatus::InputEnded, 0},
        {"packed size smaller than the data read", entry(100000, 2, {0, 0x12, 0x34, 0x56, 0x78, 1, 2, 3, 4, 5, 6}),
         DecodeStatus::InputEnded, 0},
        {"match runs past the entry's size", overshoot, DecodeStatus::Ok, 276},
        // Counted as a signed size, it codes nothing (the reader refuses to write it).
        {"2 GiB or more", entry(0x80000000u, 5, {0, 0, 0, 0, 0}), DecodeStatus::Ok, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DecodeStatus status = DecodeStatus::Ok;
        const auto got = DecodeAll(c.archive, {}, nullptr, &status);
        EXPECT_EQ(status, c.status);
        if (c.status == DecodeStatus::Ok) {
            ASSERT_EQ(got.size(), 1u);
            EXPECT_EQ(got[0].size(), c.size);
            EXPECT_TRUE(std::all_of(got[0].begin(), got[0].end(), [](uint8_t b) { return b == 'q'; }));
        }
    }
}

TEST(VurOldDecode, HugeEntryIsPassedOverInStep) {
    // An entry of 2 GiB or more codes nothing; passing over it reads its start-up
    // bytes and lands on the next header, whose entry still decodes.
    std::vector<uint8_t> a = {2, 'V', 'U', 'R', 0, 'h', 0, 0, 0, 0, 0x80, 5, 0, 0, 0, 0, 0, 0, 0, 0};
    VurWriter w;
    w.AddEntry("dummy", 0, {});  // the huge entry's 5 bytes under the same range
    w.AddEntry("next", 0, Bytes("after the huge one"));
    const auto& wa = w.Archive();
    a.insert(a.end(), wa.begin() + static_cast<long>(w.Entries()[1].header), wa.end());
    const auto got = DecodeAll(a, {false, true});
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1], Bytes("after the huge one"));
}

}  // namespace
}  // namespace vur
