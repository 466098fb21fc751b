// SPDX-License-Identifier: MIT
// BZip2 entries: stream bytes, filtered blocks, bounded and truncated decoding, ZIP method 12.
#include <gtest/gtest.h>

#include <bzlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "base/crc32.h"
#include "base/stream.h"
#include "codecs/bzip2.h"
#include "codecs/filters.h"

namespace vur {
namespace {

using Bytes = std::vector<uint8_t>;

// Text-like bytes: compressible, but not a degenerate run.
Bytes Source(size_t n, uint32_t seed) {
    static const char kAlphabet[] = "etaoin shrdlu cmfwyp vbgkqjxz ETAOIN\n,.0123456789";
    Bytes b(n);
    for (auto& x : b) {
        seed = seed * 1103515245u + 12345u;
        x = static_cast<uint8_t>(kAlphabet[(seed >> 16) % (sizeof kAlphabet - 1)]);
    }
    return b;
}

// The pipeline's side of an entry: the block buffer, the block record and the
// CRC, with the method's filter in the chain as the VUR2 entry code puts it.
struct Entry {
    std::unique_ptr<uint8_t[]> buffer{new uint8_t[kVur2BlockSize]};
    TCrc32 crc;
    TBlockIO io;
    Entry() {
        InitCrc(crc);
        io.Buffer = buffer.get();
    }
};

Bytes Compress(const Bytes& src, int method, uint32_t* crc = nullptr) {
    Entry e;
    MemoryStream source(src);
    MemoryStream archive;
    EntrySource entry(source, e.crc);
    FilteringSource filtered(FilterOfMethod(method), entry);
    e.io.Source = &filtered;
    Bzip2Compress(e.io, archive);
    if (crc) *crc = CrcValue(e.crc);
    return archive.Data();
}

struct Decoded {
    Bytes out;
    uint32_t crc;
};
Decoded Decompress(const Bytes& packed, int method, int64_t size, bool withOutput = true) {
    Entry e;
    MemoryStream archive(packed);
    MemoryStream out;
    EntrySink entry(e.crc, withOutput ? &out : nullptr);
    UnfilteringSink unfiltered(FilterOfMethod(method), entry);
    e.io.Sink = &unfiltered;
    Bzip2Decompress(e.io, archive, size);
    return {out.Data(), CrcValue(e.crc)};
}

// What the library's stdio interface writes for the same bytes.
Bytes ReferenceStream(const Bytes& src) {
    FILE* f = std::tmpfile();
    EXPECT_NE(f, nullptr);
    int err = BZ_OK;
    BZFILE* h = BZ2_bzWriteOpen(&err, f, 9, 0, 0);
    EXPECT_NE(h, nullptr);
    for (size_t at = 0; at < src.size(); at += 1000003) {
        const size_t n = std::min<size_t>(1000003, src.size() - at);
        BZ2_bzWrite(&err, h, const_cast<uint8_t*>(src.data() + at), static_cast<int>(n));
    }
    BZ2_bzWriteClose(&err, h, 0, nullptr, nullptr);
    Bytes packed;
    std::rewind(f);
    for (int c; (c = std::fgetc(f)) != EOF;) packed.push_back(static_cast<uint8_t>(c));
    std::fclose(f);
    return packed;
}

Bytes BuffToBuff(const Bytes& packed, size_t size) {
    Bytes out(size + 1);
    auto len = static_cast<unsigned>(out.size());
    EXPECT_EQ(BZ2_bzBuffToBuffDecompress(reinterpret_cast<char*>(out.data()), &len,
                                         const_cast<char*>(reinterpret_cast<const char*>(packed.data())),
                                         static_cast<unsigned>(packed.size()), 0, 0),
              BZ_OK);
    out.resize(len);
    return out;
}

TEST(Bzip2, SameBytesAsTheStdioInterfaceAndRoundTrip) {
    // Several 900 k blocks, with a run that the library's run-length stage
    // sees across our input pieces.
    Bytes src = Source(2500000, 7);
    std::fill(src.begin() + 899990, src.begin() + 900300, 'A');
    for (const auto& data : {Bytes{}, Bytes{'x'}, src}) {
        uint32_t crc = 0;
        const Bytes packed = Compress(data, 10, &crc);
        EXPECT_EQ(packed, ReferenceStream(data)) << data.size();
        EXPECT_EQ(crc, Crc32Of(data.data(), data.size()));
        const Decoded d = Decompress(packed, 10, static_cast<int64_t>(data.size()));
        EXPECT_TRUE(d.out == data) << data.size();
        EXPECT_EQ(d.crc, crc);
        // Testing (no output) still folds every byte into the CRC.
        EXPECT_EQ(Decompress(packed, 10, static_cast<int64_t>(data.size()), false).crc, crc);
    }
}

TEST(Bzip2, FiltersBlocksOfSixteenMebibytes) {
    // 16,777,217 bytes: a full block and a one-byte block. With Delta:1 the
    // last byte is a block of its own and stays as it is; a decoder that cut
    // the output anywhere else would restore it wrongly.
    const Bytes src = Source(16777217, 3);
    uint32_t crc = 0;
    const Bytes packed = Compress(src, 14, &crc);
    EXPECT_EQ(crc, Crc32Of(src.data(), src.size()));

    Bytes expected = src;
    DeltaFilter(expected.data(), kVur2BlockSize, 1, true);
    DeltaFilter(expected.data() + kVur2BlockSize, 1, 1, true);
    EXPECT_TRUE(BuffToBuff(packed, src.size()) == expected) << "the stream holds the filtered blocks";

    const Decoded d = Decompress(packed, 14, static_cast<int64_t>(src.size()));
    EXPECT_TRUE(d.out == src);
    EXPECT_EQ(d.crc, crc);
}

TEST(Bzip2, PlainMethodIsReadableByTheBzip2Command) {
    if (std::system("command -v bzip2 >/dev/null 2>&1") != 0) GTEST_SKIP() << "bzip2 not installed";
    const auto dir = std::filesystem::temp_directory_path() / ("vur_bz2_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    Bytes src = Source(300000, 11);
    for (size_t i = 0; i + 5 < src.size(); i += 97) {  // calls with near targets for Exe to change
        src[i] = 0xE8;
        src[i + 1] = static_cast<uint8_t>(i & 0x7F);
        src[i + 2] = src[i + 3] = src[i + 4] = 0;
    }
    for (int method : {10, 11}) {
        const Bytes packed = Compress(src, method);
        const auto in = dir / "entry.bz2";
        const auto out = dir / "entry";
        std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(packed.data()),
                                                  static_cast<std::streamsize>(packed.size()));
        std::filesystem::remove(out);
        ASSERT_EQ(std::system(("bzip2 -d -k \"" + in.string() + "\"").c_str()), 0);
        std::ifstream f(out, std::ios::binary);
        const Bytes got((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        Bytes expected = src;
        if (method == 11) ExeFilter(expected.data(), static_cast<int32_t>(expected.size()), true);
        EXPECT_TRUE(got == expected) << "method " << method;
        if (method == 11) {
            EXPECT_FALSE(got == src);
        }
    }
    std::filesystem::remove_all(dir);
}

TEST(Bzip2, DamagedStreamsEndDecodingWithAWrongCrc) {
    const Bytes src = Source(1200000, 5);
    uint32_t crc = 0;
    const Bytes packed = Compress(src, 12, &crc);
    const auto size = static_cast<int64_t>(src.size());
    struct Case {
        const char* what;
        Bytes data;
    };
    Bytes flipped = packed;
    flipped[packed.size() / 2] ^= 0x10;
    Bytes notBzip2(packed.size(), 0x55);
    const Case cases[] = {
        {"empty", {}},
        {"magic only", Bytes(packed.begin(), packed.begin() + 4)},
        {"cut inside the first block", Bytes(packed.begin(), packed.begin() + 1000)},
        {"cut in the middle", Bytes(packed.begin(), packed.begin() + static_cast<long>(packed.size() / 2))},
        {"end marker cut", Bytes(packed.begin(), packed.end() - 1)},
        {"one bit flipped", flipped},
        {"not bzip2", notBzip2},
    };
    for (const auto& c : cases) {
        const Decoded d = Decompress(c.data, 12, size);
        EXPECT_LE(d.out.size(), src.size()) << c.what;
        EXPECT_NE(d.crc, crc) << c.what;
    }
}

TEST(Bzip2, AStreamLongerThanTheEntryFailsWithinTheSize) {
    // More data than the header records: nothing beyond the size is written,
    // and the CRC does not come out right for the prefix either.
    const Bytes src = Source(50000, 9);
    const Bytes packed = Compress(src, 10);
    for (int64_t size : {1, 49999}) {
        const Decoded d = Decompress(packed, 10, size);
        EXPECT_LE(d.out.size(), static_cast<size_t>(size));
        EXPECT_NE(d.crc, Crc32Of(src.data(), static_cast<size_t>(size))) << size;
    }
    EXPECT_TRUE(Decompress(packed, 10, 0).out.empty());
}

TEST(ZipBzip2, ReadsNoMoreThanThePackedSize) {
    const Bytes src = Source(400000, 13);
    const Bytes packed = Compress(src, 10);
    const uint32_t want = Crc32Of(src.data(), src.size());
    // The entry is followed by other data that must not be consumed.
    Bytes archive(100, 'H');
    archive.insert(archive.end(), packed.begin(), packed.end());
    archive.insert(archive.end(), 200000, 'T');
    const auto n = static_cast<int64_t>(packed.size());
    struct Case {
        int64_t packedSize, size;
        bool ok;  // the CRC comes out as that of the source
    };
    const Case cases[] = {
        {n, 400000, true},
        {n, 1000, false},    // more data than recorded
        {n, 500000, true},   // less data than recorded: all of it, and no more
        {n - 1, 400000, false},
        {n / 2, 400000, false},
        {0, 400000, false},
        {-5, 400000, false},
    };
    for (const auto& c : cases) {
        for (bool withOutput : {true, false}) {
            MemoryStream zip(archive);
            zip.Seek(100);
            MemoryStream out;
            TCrc32 crc;
            InitCrc(crc);
            ZipBzip2Decompress(zip, c.packedSize, c.size, crc, withOutput ? &out : nullptr);
            EXPECT_LE(zip.Tell(), 100 + std::max<int64_t>(c.packedSize, 0)) << c.packedSize;
            EXPECT_EQ(CrcValue(crc) == want, c.ok) << c.packedSize << " " << c.size;
            EXPECT_LE(out.Data().size(), static_cast<size_t>(c.size));
            if (c.ok && withOutput) {
                EXPECT_TRUE(out.Data() == src);
            }
            if (!withOutput) {
                EXPECT_TRUE(out.Data().empty());
            }
        }
    }
}

}  // namespace
}  // namespace vur
