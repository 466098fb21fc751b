// SPDX-License-Identifier: MIT
// ZIP reader: listing and extracting real archives made by 7zz, zip, unzipsfx and node-pkware, and edited ones.
#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/crc32.h"
#include "base/error.h"
#include "base/stream.h"
#include "codecs/bzip2.h"
#include "formats/zip.h"
#include "formats/zip_reader.h"
#include "zip_util.h"
#include "../codecs/ppmd_i_encoder.h"

namespace vur {
namespace {

const std::string kDir = std::string(VUR_TEST_DATA) + "/zip/";

using test::Bytes;
using test::Deflate;
using test::Fnv64;
using test::Put16;
using test::Put32;
using test::Put64;
using test::TZipEntry;

struct TExpected {
    std::string Name, Method;
    int64_t Size;
    uint32_t Crc;
    uint64_t Fnv;
};

// manifest.tsv: what the fixture script put into each archive.
std::map<std::string, std::vector<TExpected>> Manifest() {
    std::map<std::string, std::vector<TExpected>> m;
    for (const auto& f : test::TsvRows(kDir + "manifest.tsv")) {
        m[f[0]].push_back({f[1], f[2], std::stoll(f[3]), static_cast<uint32_t>(std::stoul(f[4], nullptr, 16)),
                           std::stoull(f[5], nullptr, 16)});
    }
    return m;
}

// The archive opened at its first local header (after a self-extractor's
// stub), as detection leaves it.
struct TOpened {
    std::unique_ptr<FileStream> Stream;
    std::unique_ptr<ArchiveReader> Reader;
};

std::unique_ptr<ArchiveReader> ReaderAtFirstHeader(ByteStream& s) {
    std::vector<uint8_t> all(static_cast<size_t>(s.Size()));
    s.Seek(0);
    s.Read(all.data(), all.size());
    const uint8_t sig[4] = {'P', 'K', 3, 4};
    const auto at = std::search(all.begin(), all.end(), sig, sig + 4);
    s.Seek(at == all.end() ? 0 : at - all.begin());
    return OpenZipReader(s);
}

TOpened Open(const std::string& name) {
    TOpened o;
    o.Stream = FileStream::Open(kDir + name, OpenMode::Read);
    if (!o.Stream) throw VurError("cannot open fixture " + name);
    o.Reader = ReaderAtFirstHeader(*o.Stream);
    return o;
}

struct TRow {
    std::string Name, Method;
    int64_t Size;
};

// Lists like the window does: one row per file entry, the data passed over.
std::vector<TRow> List(const std::string& name) {
    TOpened o = Open(name);
    std::vector<TRow> rows;
    ArchiveEntry e;
    while (o.Reader->NextEntry(e)) {
        if (e.Kind != EntryKind::File) continue;
        rows.push_back({e.Name + (e.Encrypted ? " *" : ""), e.Method, e.Size});
        o.Reader->SkipData();
    }
    return rows;
}

struct TOutcome {
    std::string Name;
    std::vector<uint8_t> Data;
    std::string Error;  // empty when the entry extracted
};

// Extracts every file entry in order; stops at the first failure like the
// worker. An error of the reader itself ends the list as an outcome without
// a name.
std::vector<TOutcome> ExtractWith(ArchiveReader& reader, bool test, std::vector<std::string>* names = nullptr) {
    std::vector<TOutcome> out;
    ArchiveEntry e;
    try {
        while (reader.NextEntry(e)) {
            if (e.Kind != EntryKind::File) continue;
            if (names) names->push_back(e.Name);
            MemoryStream mem;
            TOutcome r{e.Name, {}, {}};
            try {
                reader.ReadData(test ? nullptr : &mem);
            } catch (const EntryError& err) {
                r.Error = err.what();
            }
            r.Data = mem.Data();
            out.push_back(r);
            if (!r.Error.empty()) break;
        }
    } catch (const VurError& err) {
        out.push_back({"", {}, err.what()});
    }
    return out;
}

std::vector<TOutcome> ExtractAll(const std::string& name, bool test = false) {
    TOpened o = Open(name);
    return ExtractWith(*o.Reader, test);
}

bool NeedsBzip2(const std::string& archive) { return archive.find("bzip2") != std::string::npos; }

TEST(ZipReader, ListsEveryArchiveAsItsToolWroteIt) {
    for (const auto& [archive, expected] : Manifest()) {
        SCOPED_TRACE(archive);
        const auto rows = List(archive);
        ASSERT_EQ(rows.size(), expected.size());
        for (size_t i = 0; i < rows.size(); ++i) {
            const bool encrypted = archive == "encrypted.zip";
            EXPECT_EQ(rows[i].Name, expected[i].Name + (encrypted ? " *" : ""));
            EXPECT_EQ(rows[i].Method, expected[i].Method);
            EXPECT_EQ(rows[i].Size, expected[i].Size);
        }
    }
}

// Entries that fail, by archive and entry; every other entry must extract.
const std::map<std::pair<std::string, std::string>, std::string> kFailures = {
    {{"ppmd_damaged.zip", "o16.dna"}, "CRC failed in o16.dna"},
    {{"ppmd_order1.zip", "o2.txt"}, "Unsupported PPMd order in o2.txt"},
    {{"encrypted.zip", "a.txt"}, "Encryption is not supported"},
    {{"odd.zip", "m1.txt"}, "Unknown method in m1.txt"},
    {{"crc_mismatch.zip", "b.txt"}, "CRC failed in b.txt"},
    {{"corrupt_deflate.zip", "a.txt"}, "Inflate error"},
    // node-pkware writes no bytes at all for an empty input, not even the
    // header; such an entry is no DCL stream.
    {{"dcl.zip", "binary-large-empty.bin"}, "Implode error"},
};

TEST(ZipReader, ExtractsEveryEntryByteForByte) {
    for (const auto& [archive, expected] : Manifest()) {
        SCOPED_TRACE(archive);
        if (NeedsBzip2(archive) && !Bzip2Available()) continue;
        for (bool test : {false, true}) {
            const auto got = ExtractAll(archive, test);
            for (size_t i = 0; i < got.size(); ++i) {
                SCOPED_TRACE(got[i].Name);
                const auto fail = kFailures.find({archive, got[i].Name});
                if (fail != kFailures.end()) {
                    EXPECT_EQ(got[i].Error, fail->second);
                    EXPECT_EQ(i + 1, got.size()) << "the walk stops at the failure";
                    continue;
                }
                ASSERT_EQ(got[i].Error, "");
                if (test) {
                    EXPECT_TRUE(got[i].Data.empty());
                    continue;
                }
                EXPECT_EQ(static_cast<int64_t>(got[i].Data.size()), expected[i].Size);
                EXPECT_EQ(Crc32Of(got[i].Data.data(), got[i].Data.size()), expected[i].Crc);
                EXPECT_EQ(Fnv64(got[i].Data), expected[i].Fnv);
            }
            if (got.size() < expected.size()) {
                EXPECT_NE(got.back().Error, "");
            }
        }
    }
}

TEST(ZipReader, ThousandsOfSmallEntries) {
    const auto got = ExtractAll("many.zip");
    ASSERT_EQ(got.size(), 5000u);
    for (size_t k = 0; k < got.size(); ++k) {
        char name[24];
        std::snprintf(name, sizeof name, "%04zu", k);
        ASSERT_EQ(got[k].Name, name);
        ASSERT_EQ(got[k].Error, "");
        const std::string want = k % 3 ? std::to_string(k) : "";
        ASSERT_EQ(std::string(got[k].Data.begin(), got[k].Data.end()), want);
    }
}

TEST(ZipReader, EncryptedEntriesCanBeSkipped) {
    const auto rows = List("encrypted.zip");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].Name, "b.txt *");
}

TEST(ZipMethodNames, Table) {
    const std::pair<int, const char*> cases[] = {
        {0, "Store"},   {8, "Deflate"},  {9, "Deflate64"},           {10, "DCL Implode"}, {12, "BZip2"},
        {14, "LZMA"},   {93, "Zstandard"}, {95, "XZ"},              {96, "Compressed JPEG *"},
        {97, "WavPack *"}, {98, "PPMd"}, {1, "Unknown"},            {6, "Unknown"},      {99, "Unknown"},
        {65535, "Unknown"}};
    for (const auto& [m, text] : cases) EXPECT_EQ(ZipMethodName(m), text) << m;
}

// --- archives built here, for the cases no tool writes ------------------

TZipEntry StoredEntry(const std::string& name, const std::vector<uint8_t>& data) {
    TZipEntry e;
    e.Name = name;
    e.Data = data;
    e.Crc = Crc32Of(data.data(), data.size());
    e.Packed = e.Size = static_cast<uint32_t>(data.size());
    return e;
}

std::vector<uint8_t> LocalHeaders(const std::vector<TZipEntry>& entries) {
    std::vector<uint8_t> z;
    for (const auto& e : entries) test::PutLocal(z, e);
    Put32(z, 0x02014B50);  // where the central directory would start
    return z;
}

std::vector<TOutcome> ExtractBytes(const std::vector<uint8_t>& zipBytes, std::vector<std::string>* names = nullptr) {
    MemoryStream s(zipBytes);
    auto reader = ReaderAtFirstHeader(s);
    return ExtractWith(*reader, false, names);
}


TEST(ZipReader, StoredEntryOverEightMebibytes) {
    std::vector<uint8_t> big((8u << 20) + 4321);
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 2654435761u >> 13);
    const auto got = ExtractBytes(LocalHeaders({StoredEntry("big", big), StoredEntry("next", Bytes("n"))}));
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].Error, "");
    EXPECT_TRUE(got[0].Data == big);
    EXPECT_EQ(got[1].Data, Bytes("n"));
}

TEST(ZipReader, StoredEntryCutShortFailsItsCrc) {
    auto z = LocalHeaders({StoredEntry("cut.txt", Bytes("0123456789abcdef"))});
    z.resize(z.size() - 4 - 6);  // the end of the data and the central directory
    const auto got = ExtractBytes(z);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].Error, "CRC failed in cut.txt");
    EXPECT_EQ(got[0].Data, Bytes("0123456789"));
}

TEST(ZipReader, DecoderNeverWritesMoreThanTheRecordedSize) {
    std::vector<uint8_t> data(300000, 'x');
    for (uint16_t method : {uint16_t{8}, uint16_t{0}}) {
        TZipEntry e = StoredEntry("over.bin", data);
        e.Method = method;
        if (method == 8) e.Data = Deflate(data);
        e.Packed = static_cast<uint32_t>(e.Data.size());
        e.Size = 1000;  // understated
        const auto got = ExtractBytes(LocalHeaders({e}));
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].Error, method == 8 ? "Inflate error" : "CRC failed in over.bin");
        EXPECT_LE(got[0].Data.size(), 1000u);
    }
}

TEST(ZipReader, HeaderWalkCases) {
    // A folder entry that carries data, a signed Zip64 data descriptor, an
    // entry named through bit 11 with bytes that are not UTF-8 (read as
    // CP437), and a Zip64 entry with both sizes in its extra field.
    TZipEntry folder = StoredEntry("dir/", Bytes("folder data"));
    TZipEntry a = StoredEntry("dir/a.txt", Bytes("alpha"));
    a.Flags = 8;
    Put32(a.After, 0x08074B50);
    Put32(a.After, a.Crc);
    Put64(a.After, 5);
    Put64(a.After, 5);
    TZipEntry b = StoredEntry(std::string("\x81", 1), Bytes("beta"));
    b.Flags = 1u << 11;
    TZipEntry c = StoredEntry("c", Bytes("gamma"));
    Put16(c.Extra, 0x5455);  // an unrelated field first
    Put16(c.Extra, 1);
    c.Extra.push_back(0);
    Put16(c.Extra, 1);
    Put16(c.Extra, 16);
    Put64(c.Extra, 5);
    Put64(c.Extra, 5);
    c.Packed = c.Size = 0xFFFFFFFF;
    std::vector<std::string> names;
    const auto got = ExtractBytes(LocalHeaders({folder, a, b, c}), &names);
    ASSERT_EQ(names, (std::vector<std::string>{"dir\\a.txt", "\u00fc", "c"}));
    for (const auto& r : got) EXPECT_EQ(r.Error, "");
    EXPECT_EQ(got[2].Data, Bytes("gamma"));
}

TEST(ZipReader, UnicodePathFieldNamesEntriesWhenItMatches) {
    // Info-ZIP's 0x7075 field: used when its CRC matches the header's name,
    // ignored when the name was changed after it was written.
    auto unicode = [](const std::string& headerName, const std::string& utf8, uint32_t crc) {
        TZipEntry e = StoredEntry(headerName, Bytes("u"));
        Put16(e.Extra, 0x7075);
        Put16(e.Extra, static_cast<uint32_t>(5 + utf8.size()));
        e.Extra.push_back(1);
        Put32(e.Extra, crc);
        e.Extra.insert(e.Extra.end(), utf8.begin(), utf8.end());
        return e;
    };
    const std::string raw = "\x9a/ber.txt";
    const auto good = unicode(raw, "dir/\u00dcber.txt", Crc32Of(raw.data(), raw.size()));
    const auto stale = unicode(raw, "other.txt", 12345);
    std::vector<std::string> names;
    ExtractBytes(LocalHeaders({good, stale}), &names);
    EXPECT_EQ(names, (std::vector<std::string>{"dir\\\u00dcber.txt", "\u00dc\\ber.txt"}));
}

TEST(ZipReader, WalkEnds) {
    // A descriptor without its signature after a streamed entry is passed
    // over; after an entry that announced no descriptor, other data ends the
    // list.
    TZipEntry a = StoredEntry("a", Bytes("x"));
    a.Flags = 8;
    Put32(a.After, a.Crc);
    Put32(a.After, 1);
    Put32(a.After, 1);
    std::vector<std::string> names;
    ExtractBytes(LocalHeaders({a, StoredEntry("b", Bytes("y"))}), &names);
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b"}));
    TZipEntry c = StoredEntry("c", Bytes("x"));
    c.After = Bytes("other data");
    names.clear();
    ExtractBytes(LocalHeaders({c, StoredEntry("d", Bytes("y"))}), &names);
    EXPECT_EQ(names, std::vector<std::string>{"c"});
    // A header cut short is reported, not taken for the end.
    auto z = LocalHeaders({StoredEntry("a", Bytes("x")), StoredEntry("b", Bytes("y"))});
    z.resize(z.size() - 4 - 1 - 1 - 10);
    names.clear();
    const auto got = ExtractBytes(z, &names);
    EXPECT_EQ(names, std::vector<std::string>{"a"});
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].Error, kZipTruncatedMessage);
}

// A PPMd stream cut short under a large recorded size: past its end the
// decoder would read ones for ever, so the entry fails as soon as it runs
// out of input (no hang, no gigabytes of made-up output).
TEST(ZipReader, PpmdStreamCutShortFailsAtOnce) {
    std::ifstream in(kDir + "ppmd.zip", std::ios::binary);
    const std::vector<uint8_t> z{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_GE(z.size(), 30u);
    ASSERT_EQ(z[8], 98);  // the first entry is PPMd, with its sizes in the local header
    const size_t data = 30 + (z[26] | z[27] << 8) + (z[28] | z[29] << 8);
    const size_t packed = z[18] | z[19] << 8 | z[20] << 16 | static_cast<size_t>(z[21]) << 24;
    ASSERT_GT(packed, 100u);
    TZipEntry e;
    e.Name = "cut.txt";
    e.Method = 98;
    e.Data.assign(z.begin() + static_cast<std::ptrdiff_t>(data), z.begin() + static_cast<std::ptrdiff_t>(data + packed / 2));
    e.Packed = static_cast<uint32_t>(e.Data.size());
    e.Size = 0xFFFFFFF0u;
    const auto got = ExtractBytes(LocalHeaders({e}));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].Error, "CRC failed in cut.txt");
    EXPECT_LT(got[0].Data.size(), size_t{64} << 20);
}

// A streamed entry without a central directory whose end only decoding
// could find: a method whose stream does not end by itself, encrypted data,
// or a stream that does not decode is refused, naming the entry.
TEST(ZipReader, StreamedEntryWhoseEndCannotBeFoundIsRefused) {
    const struct {
        uint16_t Method, Flags;
    } cases[] = {{10, 8}, {1, 8}, {8, 9}, {12, 8}, {14, 8}, {93, 8}, {95, 8}, {98, 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Method);
        TZipEntry e = StoredEntry("s.bin", Bytes("streamed"));
        e.Method = c.Method;
        e.Flags = c.Flags;
        e.Packed = e.Size = e.Crc = 0;
        const auto got = ExtractBytes(LocalHeaders({e}));
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].Error, "Unsupported ZIP archive: cannot find the end of s.bin");
    }
}

}  // namespace

}  // namespace vur

namespace vur {
namespace {

// PPMd entries built with the test encoder: the parameter word's fields
// (order - 1, MiB - 1, restoration method from bit 12) must reach the model
// as written; a word that names another order no longer decodes.
TEST(ZipReader, PpmdParameterWord) {
    std::vector<uint8_t> data;
    for (int i = 0; i < 40000; ++i) data.push_back(static_cast<uint8_t>("abcab cabbage, "[(i * 7 + i / 13) % 15]));
    const struct {
        uint16_t encodedWith, word;
        const char* error;
    } cases[] = {
        {0x0055, 0x0055, ""},  // order 6, 6 MiB, restart
        {0x500F, 0x500F, ""},  // order 16, 1 MiB, frozen from the start
        {0x2107, 0x2107, ""},  // order 8, 17 MiB, freeze
        {0x0055, 0x0056, "CRC failed in p.txt"},
        {0x0055, 0x0050, "Unsupported PPMd order in p.txt"},
    };
    for (const auto& c : cases) {
        TPpmdI ppmd;
        ASSERT_TRUE(PpmdIAllocHeap(ppmd, ((c.encodedWith >> 4) & 0xFF) + 1));
        const auto packed = testing::PpmdIEncode(ppmd, data, (c.encodedWith & 15) + 1, c.encodedWith >> 12);
        TZipEntry e = StoredEntry("p.txt", data);
        e.Method = 98;
        e.Data.clear();
        Put16(e.Data, c.word);
        e.Data.insert(e.Data.end(), packed.begin(), packed.end());
        e.Packed = static_cast<uint32_t>(e.Data.size());
        const auto got = ExtractBytes(LocalHeaders({e, StoredEntry("next", Bytes("n"))}));
        EXPECT_EQ(got[0].Error, c.error) << std::hex << c.word;
        if (*c.error == 0) {
            EXPECT_TRUE(got[0].Data == data) << std::hex << c.word;
            ASSERT_EQ(got.size(), 2u);
        }
    }
}

// Flipped bytes anywhere in a real stream that restarts its model: the
// entry fails its CRC, never writes past its size, and nothing crashes.
TEST(ZipReader, PpmdDamagedRealStreams) {
    auto f = FileStream::Open(kDir + "ppmd_7zz.zip", OpenMode::Read);
    ASSERT_TRUE(f);
    std::vector<uint8_t> zip(static_cast<size_t>(f->Size()));
    f->Read(zip.data(), zip.size());
    const std::string name = "o16.dna";
    const auto at = std::search(zip.begin(), zip.end(), name.begin(), name.end()) - zip.begin();
    const size_t header = static_cast<size_t>(at) - 30;
    const size_t data = static_cast<size_t>(at) + name.size() + (zip[header + 28] | zip[header + 29] << 8) + 2;
    const size_t packed = (zip[header + 18] | zip[header + 19] << 8 | zip[header + 20] << 16) - 2u;
    uint32_t x = 12345;
    for (int i = 0; i < 25; ++i) {
        std::vector<uint8_t> z = zip;
        x = x * 1103515245u + 12345u;
        z[data + (x >> 8) % packed] ^= static_cast<uint8_t>(1 + (x & 0x7F));
        const auto got = ExtractBytes(z);
        ASSERT_FALSE(got.empty());
        EXPECT_EQ(got.back().Name, name);
        EXPECT_EQ(got.back().Error, "CRC failed in " + name) << i;
        EXPECT_LE(got.back().Data.size(), 160000u);
    }
}

}  // namespace
}  // namespace vur
