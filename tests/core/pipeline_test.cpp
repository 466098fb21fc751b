// SPDX-License-Identifier: MIT
// Entries through the VUR2 pipeline: every PPMd method code, block-sized entries, damage,
// and headers whose sizes disagree with the data.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "base/crc32.h"
#include "base/error.h"
#include "base/stream.h"
#include "core/container.h"
#include "core/pipeline.h"

namespace vur {
namespace {

using Bytes = std::vector<uint8_t>;

struct TEntry {
    std::string Name;
    Bytes Data;
    int Method;
};

Bytes WriteArchive(const std::vector<TEntry>& entries) {
    MemoryStream archive;
    TVur2 v(archive);
    for (const TEntry& e : entries) {
        TFileHeader h;
        h.Archive = &archive;
        h.Name = e.Name;
        h.Size = static_cast<int64_t>(e.Data.size());
        h.Method = e.Method;
        WriteHeader(h);
        MemoryStream source(e.Data);
        CompressEntry(v, h, source);
        PatchHeader(h);
    }
    return archive.Data();
}

// Decodes the entries whose index is in want (all when empty), passing over the others.
std::vector<Bytes> ReadArchive(const Bytes& bytes, const std::vector<size_t>& want = {}) {
    MemoryStream archive(bytes);
    TVur2 v(archive);
    TFileHeader h;
    h.Archive = &archive;
    std::vector<Bytes> out;
    for (size_t i = 0; ReadVur2Header(h); ++i) {
        bool decode = want.empty();
        for (size_t w : want) decode = decode || w == i;
        if (!decode) {
            SkipData(h);
            continue;
        }
        MemoryStream data;
        DecodeEntry(v, h, &data);
        out.push_back(data.Data());
    }
    return out;
}

Bytes Sample(size_t n, uint32_t seed) {
    Bytes b(n);
    uint32_t x = seed;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        // Slowly varying 16-bit samples with text in between: every filter has work.
        b[i] = (i / 3000) % 2 ? static_cast<uint8_t>("the quick brown fox "[i % 20])
                              : static_cast<uint8_t>((i * 7 + (x >> 28)) & 0xFF);
    }
    return b;
}

TEST(PpmdPipeline, EveryMethodRoundTrips) {
    std::vector<TEntry> entries;
    for (int m = 2; m <= 8; ++m) {
        const char name[] = {'e', static_cast<char>('0' + m), '\0'};
        entries.push_back({name, Sample(70000 + 1000 * m, static_cast<uint32_t>(m)), m});
    }
    entries.push_back({"empty", {}, 2});
    const Bytes archive = WriteArchive(entries);
    const auto back = ReadArchive(archive);
    ASSERT_EQ(back.size(), entries.size());
    for (size_t i = 0; i < entries.size(); ++i) EXPECT_TRUE(back[i] == entries[i].Data) << entries[i].Name;
    // An entry decodes the same when the ones before it were passed over.
    const auto last = ReadArchive(archive, {entries.size() - 2});
    ASSERT_EQ(last.size(), 1u);
    EXPECT_TRUE(last[0] == entries[entries.size() - 2].Data);
}

TEST(PpmdPipeline, BlockSizedEntries) {
    const int method = 4;  // Delta:3 on the block of one byte, too
    std::vector<TEntry> entries;
    for (size_t n : {static_cast<size_t>(kVur2BlockSize), static_cast<size_t>(kVur2BlockSize) + 1}) {
        Bytes data(n);
        for (size_t i = 0; i < n; ++i) data[i] = static_cast<uint8_t>("0123456789abcdef"[(i / 4096 + i) % 16]);
        data[n - 1] = 'Z';  // the last byte is the one a lost tail would drop
        entries.push_back({std::to_string(n), data, n % 2 ? method : 2});
    }
    const auto back = ReadArchive(WriteArchive(entries));
    ASSERT_EQ(back.size(), 2u);
    for (size_t i = 0; i < 2; ++i) EXPECT_TRUE(back[i] == entries[i].Data) << entries[i].Name;
}

TEST(PpmdPipeline, DamagedEntryFailsItsCrc) {
    const Bytes data = Sample(50000, 3);
    const Bytes archive = WriteArchive({{"docs\\a.txt", data, 2}, {"b", data, 2}});
    for (size_t at : {size_t{40}, size_t{200}, size_t{1000}}) {
        Bytes bad = archive;
        bad[at] ^= 0x10;
        try {
            ReadArchive(bad, {0});
            ADD_FAILURE() << "damage at " << at << " went unnoticed";
        } catch (const VurError& e) {
            EXPECT_STREQ(e.what(), "CRC failed in docs\\a.txt") << at;
        }
    }
    // The second entry is still fine when the first is passed over.
    Bytes bad = archive;
    bad[200] ^= 0x10;
    const auto second = ReadArchive(bad, {1});
    ASSERT_EQ(second.size(), 1u);
    EXPECT_TRUE(second[0] == data);
}

void PutLe32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.at(at + i) = static_cast<uint8_t>(v >> (8 * i));
}

std::string DecodeError(const Bytes& archive) {
    try {
        ReadArchive(archive);
    } catch (const VurError& e) {
        return e.what();
    }
    return "";
}

TEST(Pipeline, FenoStreamCutShortFailsEvenWhenItsBytesMatchTheCrc) {
    const Bytes data = Sample(60000, 5);
    Bytes archive = WriteArchive({{"f.txt", data, 1}});
    // Header: "VUR2", method, "f.txt\0", size, packed, CRC.
    const size_t crcAt = 4 + 1 + 6 + 8;
    archive.resize(archive.size() / 2);
    MemoryStream in(archive);
    TVur2 v(in);
    TFileHeader h;
    h.Archive = &in;
    ASSERT_TRUE(ReadVur2Header(h));
    MemoryStream partial;
    EXPECT_THROW(DecodeEntry(v, h, &partial), VurError);
    ASSERT_LT(partial.Data().size(), data.size());
    // The checksum of just the bytes the cut stream gives: still a failure.
    PutLe32(archive, crcAt, Crc32Of(partial.Data().data(), partial.Data().size()));
    EXPECT_EQ(DecodeError(archive), "CRC failed in f.txt");
}

TEST(Pipeline, DecodedLengthOtherThanTheSizeFailsEvenWhenTheCrcMatches) {
    const Bytes data = Sample(5000, 9);
    const uint32_t n = static_cast<uint32_t>(data.size());
    const size_t sizeAt = 4 + 1 + 2;  // "VUR2", method, "e\0"
    struct Case {
        int method;
        uint32_t recorded;
    };
    const Case cases[] = {{2, n + 1}, {2, n * 1000}, {10, n + 1}, {10, n * 1000}};
    for (const Case& c : cases) {
        Bytes archive = WriteArchive({{"e", data, c.method}});
        EXPECT_EQ(DecodeError(archive), "") << c.method;
        // The stream ends before the recorded size; its bytes still match the CRC.
        PutLe32(archive, sizeAt, c.recorded);
        EXPECT_EQ(DecodeError(archive), "CRC failed in e") << c.method << " " << c.recorded;
    }
}

TEST(Pipeline, StoreEntrySizes) {
    const Bytes abc = {'a', 'b', 'c'};
    const Bytes next = {'n'};
    const size_t packedAt = 4 + 1 + 2 + 4;  // "VUR2", method, "p\0", size
    const Bytes plain = WriteArchive({{"p", abc, 0}, {"q", next, 0}});
    // Room to spare after the data is passed over.
    Bytes padded = plain;
    PutLe32(padded, packedAt, 6);
    padded.insert(padded.begin() + static_cast<long>(packedAt + 8 + 3), {'x', 'y', 'z'});
    const auto back = ReadArchive(padded);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_TRUE(back[0] == abc && back[1] == next);
    // Data shorter than the size fails before reading the next entry's bytes.
    Bytes shorter = plain;
    PutLe32(shorter, packedAt, 2);
    EXPECT_EQ(DecodeError(shorter), "CRC failed in p");
}

TEST(Pipeline, PackedSizeAtTheLimitEndsTheListing) {
    // Long form: size and packed size in 64 bits; the packed size reaches
    // the largest position, so passing over the data meets the end.
    Bytes a = {'V', 'U', 'R', '2', 0, 'a', 0, 0xFF, 0xFF, 0xFF, 0xFF, 3, 0, 0, 0, 0, 0, 0, 0};
    for (int i = 0; i < 7; ++i) a.push_back(0xFF);
    a.push_back(0x7F);
    const Bytes tail = {0, 0, 0, 0, 'a', 'b', 'c'};
    a.insert(a.end(), tail.begin(), tail.end());
    MemoryStream in(a);
    TFileHeader h;
    h.Archive = &in;
    ASSERT_TRUE(ReadVur2Header(h));
    EXPECT_EQ(h.PackedSize, std::numeric_limits<int64_t>::max());
    SkipData(h);
    EXPECT_FALSE(ReadVur2Header(h));
}

}  // namespace
}  // namespace vur
