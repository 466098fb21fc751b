// SPDX-License-Identifier: MIT
// ZIP central directory, names, times, Unix attributes and data descriptors, on real and hand-built archives.
#include <gtest/gtest.h>

#include <cstdlib>
#include <algorithm>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "base/crc32.h"
#include "base/error.h"
#include "base/stream.h"
#include "formats/zip_directory.h"
#include "zip_util.h"

namespace vur {
namespace {

const std::string kDir = std::string(VUR_TEST_DATA) + "/zip/";

using test::Bytes;
using test::Put16;
using test::Put32;
using test::Put64;

// Throws rather than returning null, so a missing fixture fails the test with its name.
std::unique_ptr<FileStream> OpenFixture(const std::string& name) {
    auto s = FileStream::Open(kDir + name, OpenMode::Read);
    if (!s) throw VurError("cannot open fixture " + name);
    return s;
}

// Local times are read in UTC here, whatever the machine's zone.
class ZipTimes : public test::UtcTimeTest {};

// A null firstName checks only that the directory yields entries, not their count or names.
TEST(ZipDirectory, RealArchivesByTheirTools) {
    const struct {
        const char* archive;
        size_t entries;
        const char* firstName;
    } cases[] = {
        {"infozip.zip", 7, nullptr},
        {"zip64.zip", 2, "a.txt"},
        {"received/python_pipe.zip", 5, "a.txt"},
        {"received/zip_stdin.zip", 1, "-"},
        {"received/manifest.jar", 4, "META-INF/"},
        {"received/7zz_aes256.zip", 2, "a.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.archive);
        auto s = OpenFixture(c.archive);
        const auto d = ReadZipDirectory(*s, 0);
        ASSERT_TRUE(d.has_value());
        // None of these archives has bytes before it, so no offset needs shifting.
        EXPECT_EQ(d->Shift, 0);
        // The directory is read a second time from the same stream, and that copy serves ReadAll
        // and the lookups.
        auto d2 = *ReadZipDirectory(*s, 0);
        const auto entries = d2.ReadAll();
        ASSERT_GE(entries.size(), 1u);
        if (c.firstName == nullptr) continue;
        EXPECT_EQ(entries.size(), c.entries);
        EXPECT_EQ(entries[0].RawName, c.firstName);
        // Every entry's local header is where the directory says.
        for (const auto& e : entries) {
            s->Seek(e.LocalOffset + d->Shift);
            uint8_t sig[4];
            ASSERT_EQ(s->Read(sig, 4), 4u);
            // 0x04034B50 is the local header signature "PK\3\4" read little-endian.
            EXPECT_EQ(sig[0] | sig[1] << 8 | sig[2] << 16 | sig[3] << 24, 0x04034B50) << e.RawName;
            // AtLocalHeader finds an entry by the absolute offset of its local header.
            const auto* found = d2.AtLocalHeader(e.LocalOffset + d->Shift);
            ASSERT_NE(found, nullptr);
            EXPECT_EQ(found->RawName, e.RawName);
        }
    }
}

TEST(ZipDirectory, StreamedEntriesGetTheirSizesHere) {
    auto s = OpenFixture("received/zip_stdin.zip");
    auto d = ReadZipDirectory(*s, 0);
    ASSERT_TRUE(d.has_value());
    const auto entries = d->ReadAll();
    // The size, CRC and packed size checked below are the ones the central record reports.
    ASSERT_EQ(entries.size(), 1u);
    const auto& e = entries[0];
    EXPECT_EQ(e.Size, 9000);
    EXPECT_EQ(e.Crc, 0x39D032E9u);
    EXPECT_GT(e.PackedSize, 0);
}

// A stub before the archive: offsets that count from the archive's start are
// corrected by where the walk found the first header (sfx.exe was made with
// unzipsfx without zip -A), and so are prepended bytes before a plain archive.
TEST(ZipDirectory, StubsAndPrependedBytes) {
    auto sfx = OpenFixture("sfx.exe");
    std::vector<uint8_t> all(static_cast<size_t>(sfx->Size()));
    sfx->Read(all.data(), all.size());
    const uint8_t sig[4] = {'P', 'K', 3, 4};
    // The offset of the first local header signature in the stub tells the reader where the
    // archive's offsets count from.
    const int64_t first = std::search(all.begin(), all.end(), sig, sig + 4) - all.begin();
    auto d = ReadZipDirectory(*sfx, first);
    ASSERT_TRUE(d.has_value());
    ASSERT_GT(d->Count, 0u);
    EXPECT_NE(d->AtLocalHeader(first), nullptr);

    auto plain = OpenFixture("received/python_pipe.zip");
    std::vector<uint8_t> bytes(static_cast<size_t>(plain->Size()));
    plain->Read(bytes.data(), bytes.size());
    // 1000 filler bytes go before an unchanged archive. Every recorded offset is now 1000 short,
    // and Shift makes up the difference.
    std::vector<uint8_t> shifted(1000 + bytes.size(), 0xCC);
    std::copy(bytes.begin(), bytes.end(), shifted.begin() + 1000);
    MemoryStream m(shifted);
    auto e = ReadZipDirectory(m, 1000);
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->Shift, 1000);
    // The first entry's header is found at the shifted offset 1000.
    EXPECT_EQ(e->AtLocalHeader(1000)->RawName, "a.txt");
}

TEST(ZipDirectory, EndRecordsThatLeadNowhere) {
    // No end record, an end record with a comment, counts that cannot fit,
    // a directory cut short.
    std::vector<uint8_t> end;
    // An end record with both disk numbers, both counts, the directory size and its offset all 0,
    // and a comment length of 3.
    Put32(end, 0x06054B50);
    Put16(end, 0);
    Put16(end, 0);
    Put16(end, 0);
    Put16(end, 0);
    Put32(end, 0);
    Put32(end, 0);
    Put16(end, 3);
    // The same record with its 3-byte comment actually present.
    const auto withComment = [&] {
        auto v = end;
        v.insert(v.end(), {'a', 'b', 'c'});
        return v;
    }();
    std::vector<uint8_t> lying = end;
    // The low bytes of both entry counts become 0xFF while the directory size stays 0, so the
    // entries cannot fit.
    lying[10] = lying[8] = 0xFF;  // 65535 entries in 0 bytes
    // Clearing the comment length makes this record end at its last field.
    lying[20] = 0;
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        bool found;
        size_t entries;
    } cases[] = {
        {"nothing", Bytes("PK\3\4 not an archive"), false, 0},
        {"empty with comment", withComment, true, 0},
        {"count beyond the size", lying, false, 0},
    };
    for (const auto& c : cases) {
        MemoryStream m(c.bytes);
        // "nothing" starts with a local header signature but has no end record, and must not be
        // taken for an archive.
        auto d = ReadZipDirectory(m, -1);
        EXPECT_EQ(d.has_value(), c.found) << c.what;
        if (d) {
            EXPECT_EQ(d->ReadAll().size(), c.entries) << c.what;
        }
    }
}

TEST(ZipDirectory, EmptyAndSplitArchives) {
    auto empty = OpenFixture("received/empty.zip");
    // An archive with no entries is only an end record, and so is the last part of a split
    // archive; only the first can be read.
    EXPECT_TRUE(IsZipEndOnly(*empty));
    auto d = ReadZipDirectory(*empty, -1);
    ASSERT_TRUE(d.has_value());
    EXPECT_TRUE(d->ReadAll().empty());

    auto split = OpenFixture("received/split_last.zip");
    EXPECT_TRUE(IsZipEndOnly(*split));
    try {
        // Must throw with the split message; returning at all fails the test.
        ReadZipDirectory(*split, -1);
        ADD_FAILURE() << "a split archive's last part was read";
    } catch (const VurError& e) {
        EXPECT_STREQ(e.what(), kZipSplitMessage);
    }
    auto normal = OpenFixture("infozip.zip");
    EXPECT_FALSE(IsZipEndOnly(*normal));
}

// Builds an Info-ZIP Unicode Path field (0x7075): version 1, the CRC-32 of the stored name it
// replaces, then the UTF-8 name. Its data size is 5 plus the name's length.
std::vector<uint8_t> UnicodePath(const std::string& utf8, uint32_t crc) {
    std::vector<uint8_t> x;
    Put16(x, 0x7075);
    Put16(x, static_cast<uint32_t>(5 + utf8.size()));
    x.push_back(1);
    Put32(x, crc);
    x.insert(x.end(), utf8.begin(), utf8.end());
    return x;
}

// Decoded names turn '/' into '\'. Bit 11 (0x800) declares UTF-8, but bytes that are not valid
// UTF-8 are still read as CP437. Without the flag, valid UTF-8 is taken as such. A NUL ends the
// name. A Unicode Path field whose CRC differs from the stored name's is ignored.
TEST(ZipNames, EncodingByFlagFieldAndContent) {
    const std::string cp437Umlaut = "\x9a";                // Ü in CP437
    const std::string utf8Umlaut = "\xc3\x9c";            // Ü in UTF-8
    const uint32_t staleCrc = 0x2A1F6D32;  // the CRC of some earlier name
    const struct {
        const char* what;
        std::string raw;
        uint16_t flags;
        std::vector<uint8_t> extra;
        std::string expected;
    } cases[] = {
        {"ASCII with folders", "dir/sub/a.txt", 0, {}, "dir\\sub\\a.txt"},
        {"bit 11", "dir/" + utf8Umlaut, 0x800, {}, "dir\\\u00dc"},
        {"bit 11 but not UTF-8", cp437Umlaut, 0x800, {}, "\u00dc"},
        {"UTF-8 without the flag", utf8Umlaut + ".txt", 0, {}, "\u00dc.txt"},
        {"CP437 that is not UTF-8", cp437Umlaut + ".txt", 0, {}, "\u00dc.txt"},
        {"ends at a NUL", std::string("a\0b", 3), 0, {}, "a"},
        {"stale Unicode Path field", "x.txt", 0, UnicodePath("other.txt", staleCrc), "x.txt"},
    };
    for (const auto& c : cases) EXPECT_EQ(DecodeZipName(c.raw, c.flags, c.extra), c.expected) << c.what;
}

TEST(ZipNames, MatchingUnicodePathFieldWins) {
    const std::string raw = "\x9a.txt";
    // CRC-32 of the stored bytes, as Info-ZIP writes it.
    uint32_t crc = 0xFFFFFFFF;
    for (const char ch : raw) {
        crc ^= static_cast<uint8_t>(ch);
        for (int k = 0; k < 8; ++k) crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320 : crc >> 1;
    }
    // The field's CRC matches the stored name, so its UTF-8 name replaces the CP437 one, separator
    // converted.
    EXPECT_EQ(DecodeZipName(raw, 0, UnicodePath("d/\u00dcber.txt", ~crc)), "d\\\u00dcber.txt");
}

// Extended timestamp field 0x5455 with 5 data bytes: flag 1 says only the modification time
// follows, as 32-bit Unix seconds.
std::vector<uint8_t> ExtendedTime(uint32_t t) {
    std::vector<uint8_t> x;
    Put16(x, 0x5455);
    Put16(x, 5);
    x.push_back(1);
    Put32(x, t);
    return x;
}

// NTFS field 0x000A with 32 data bytes: 4 reserved, attribute tag 1 of size 24, then three
// FILETIMEs. Only the first, the modification time, is set.
std::vector<uint8_t> NtfsTime(uint64_t fileTime) {
    std::vector<uint8_t> x;
    Put16(x, 0x000A);
    Put16(x, 32);
    Put32(x, 0);
    Put16(x, 1);
    Put16(x, 24);
    Put64(x, fileTime);
    Put64(x, 0);
    Put64(x, 0);
    return x;
}

TEST_F(ZipTimes, ExtendedThenNtfsThenDos) {
    // Expected times are nanoseconds since 1970.
    constexpr int64_t kS = 1000000000;
    // 2023-11-14 22:13:20 as DOS time and date.
    const uint16_t dosTime = 22 << 11 | 13 << 5 | 10, dosDate = (2023 - 1980) << 9 | 11 << 5 | 14;
    // FILETIME counts 100 ns ticks from 1601, which is 11644473600 seconds before 1970. The extra
    // 1234567 ticks are 0.1234567 s, the 123456700 ns expected below.
    const uint64_t ntfs = (1700000000ull + 11644473600ull) * 10000000ull + 1234567;
    const struct {
        const char* what;
        std::vector<uint8_t> central, local;
        uint16_t time, date;
        std::optional<int64_t> expected;
    } cases[] = {
        {"DOS only", {}, {}, dosTime, dosDate, 1700000000 * kS},
        {"extended in the central record", ExtendedTime(1700000001), {}, dosTime, dosDate, 1700000001 * kS},
        {"extended in the local header", {}, ExtendedTime(1700000003), dosTime, dosDate, 1700000003 * kS},
        {"NTFS, to 100 ns", NtfsTime(ntfs), {}, dosTime, dosDate, 1700000000 * kS + 123456700},
        {"extended before NTFS", NtfsTime(ntfs), ExtendedTime(1700000005), dosTime, dosDate, 1700000005 * kS},
        {"before 1970", ExtendedTime(0xFFFFFFFF), {}, dosTime, dosDate, -1 * kS},
        {"no valid DOS date", {}, {}, 0, 0, std::nullopt},
    };
    // An extended timestamp from either record beats NTFS, and NTFS beats DOS. 0xFFFFFFFF reads as
    // signed, one second before 1970. A DOS date of 0 has no month and gives no time.
    for (const auto& c : cases) EXPECT_EQ(ZipModificationTime(c.central, c.local, c.time, c.date), c.expected) << c.what;
}

TEST(ZipUnixAttributes, ModesKindsAndHosts) {
    const struct {
        uint16_t madeBy;
        uint32_t attributes;
        bool present;
        uint32_t mode;
        bool folder, symlink;
    } cases[] = {
        {0x031E, 0100755u << 16, true, 0755, false, false},
        {0x031E, 0104755u << 16, true, 0755, false, false},  // setuid dropped
        {0x031E, 0107777u << 16, true, 0777, false, false},  // setgid and sticky dropped
        {0x0314, 0100444u << 16 | 1, true, 0444, false, false},
        {0x0314, 0040755u << 16 | 0x10, true, 0755, true, false},
        {0x0314, 0120777u << 16, true, 0777, false, true},
        {0x0014, 0100755u << 16, false, 0, false, false},  // made on MS-DOS: no Unix bits
        {0x0314, 0x20, false, 0, false, false},            // Unix host, no mode recorded
    };
    // madeBy's high byte is the host, 3 for Unix and 0 for MS-DOS. A Unix mode sits in the high 16
    // bits of the external attributes, while the low byte keeps DOS bits such as 0x10 for a
    // folder.
    for (const auto& c : cases) {
        const auto a = ZipUnixAttributesOf(c.madeBy, c.attributes);
        // Setuid, setgid and sticky are dropped, leaving the 0777 bits. Type 0040000 gives a
        // folder and 0120000 a symlink. A Unix host with zero high bits has no attributes.
        ASSERT_EQ(a.has_value(), c.present) << std::oct << c.attributes;
        if (!a) continue;
        EXPECT_EQ(a->Mode, c.mode);
        EXPECT_EQ(a->Folder, c.folder);
        EXPECT_EQ(a->Symlink, c.symlink);
    }
}

TEST(ZipDescriptors, EveryFormFollowedByARecord) {
    const uint32_t crc = 0x12345678;
    // Builds a descriptor in one of its four forms, followed by the signature of the next record.
    auto make = [&](bool sig, bool wide, uint64_t packed, uint64_t size, uint32_t next) {
        std::vector<uint8_t> v;
        if (sig) Put32(v, 0x08074B50);
        Put32(v, crc);
        if (wide) {
            Put64(v, packed);
            Put64(v, size);
        } else {
            Put32(v, static_cast<uint32_t>(packed));
            Put32(v, static_cast<uint32_t>(size));
        }
        Put32(v, next);
        return v;
    };
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        int64_t packed;
        int length;  // 0: none found
    } cases[] = {
        {"signed, 32-bit", make(true, false, 100, 300, 0x04034B50), 100, 16},
        {"signed, 64-bit", make(true, true, 100, 300, 0x02014B50), 100, 24},
        {"unsigned, 32-bit", make(false, false, 100, 300, 0x04034B50), 100, 12},
        {"unsigned, 64-bit", make(false, true, 100, 300, 0x02014B50), 100, 20},
        {"sizes disagree", make(true, false, 99, 300, 0x04034B50), 100, 0},
        {"nothing sensible after it", make(false, false, 100, 300, 0x11111111), 100, 0},
    };
    // A descriptor is 12 bytes with 32-bit sizes, 8 more with 64-bit sizes, and 4 more with a
    // signature. A local or central header must follow, and the packed size must equal the one
    // expected.
    for (const auto& c : cases) {
        MemoryStream m(c.bytes);
        const auto d = ReadZipDescriptor(m, c.packed);
        EXPECT_EQ(d.has_value(), c.length != 0) << c.what;
        if (!d) {
            // A rejected descriptor leaves the stream where it was.
            EXPECT_EQ(m.Tell(), 0) << c.what;
            continue;
        }
        EXPECT_EQ(d->Length, c.length) << c.what;
        // An accepted one leaves the stream just past the descriptor, before the next record's
        // signature.
        EXPECT_EQ(m.Tell(), c.length) << c.what;
        EXPECT_EQ(d->Crc, crc) << c.what;
        EXPECT_EQ(d->Size, 300) << c.what;
    }
    // At the end of the file (no central directory after the last entry).
    auto last = make(false, false, 7, 7, 0);
    // The trailing signature is removed, so the descriptor ends the file with nothing after it.
    last.resize(last.size() - 4);
    MemoryStream m(last);
    const auto d = ReadZipDescriptor(m, 7);
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->Length, 12);
}

}  // namespace
}  // namespace vur

namespace vur {
namespace {

// Stored data that itself holds a descriptor's signature: only the
// descriptor whose CRC and sizes agree with the bytes before it ends the
// entry, wherever the reading pieces split the data.
TEST(ZipDescriptors, StoredDataFoundByTheDescriptorThatAgrees) {
    // Sizes of 0 and 100, then one just under and one just over 1 << 20.
    for (const size_t size : {size_t{0}, size_t{100}, (size_t{1} << 20) - 10, (size_t{1} << 20) + 7}) {
        std::vector<uint8_t> data(size);
        for (size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>(i * 31 >> 3);
        if (size >= 100) {
            // A fake descriptor inside the data, with a plausible length.
            const uint8_t fake[] = {'P', 'K', 7, 8, 1, 2, 3, 4, 40, 0, 0, 0, 40, 0, 0, 0, 'P', 'K', 3, 4};
            std::copy(std::begin(fake), std::end(fake), data.begin() + 40);
        }
        // Four bytes come before the data, so the search starts at offset 4.
        std::vector<uint8_t> z = {'h', 'e', 'a', 'd'};
        z.insert(z.end(), data.begin(), data.end());
        Put32(z, 0x08074B50);
        Put32(z, Crc32Of(data.data(), data.size()));
        Put32(z, static_cast<uint32_t>(size));
        Put32(z, static_cast<uint32_t>(size));
        // The real descriptor is signed, uses 32-bit sizes and is followed by a local header
        // signature.
        Put32(z, 0x04034B50);
        MemoryStream m(z);
        const auto d = FindStoredDescriptor(m, 4);
        ASSERT_TRUE(d.has_value()) << size;
        EXPECT_EQ(d->Size, static_cast<int64_t>(size));
        EXPECT_EQ(d->PackedSize, static_cast<int64_t>(size));
        // The stream stops just past the 16-byte descriptor; for size 0 that is offset 20.
        EXPECT_EQ(m.Tell(), static_cast<int64_t>(4 + size + 16));
    }
    // No descriptor that agrees: none found.
    std::vector<uint8_t> z = {'P', 'K', 7, 8, 0, 0, 0, 0, 9, 0, 0, 0, 9, 0, 0, 0};
    MemoryStream m(z);
    EXPECT_FALSE(FindStoredDescriptor(m, 0).has_value());
}

}  // namespace
}  // namespace vur
