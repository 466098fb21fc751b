// SPDX-License-Identifier: MIT
// The ZIP reader on archives as people receive them: streamed, Java, macOS, symlinks, passwords, damaged walks.
#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/crc32.h"
#include "base/error.h"
#include "base/stream.h"
#include "formats/zip_directory.h"
#include "formats/zip_reader.h"
#include "zip_util.h"

namespace vur {
namespace {

const std::string kDir = std::string(VUR_TEST_DATA) + "/zip/";
const std::string kReceived = kDir + "received/";

using test::Deflate;
using test::Fnv64;

std::vector<uint8_t> FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// received.tsv: what the fixture script put into each archive.
struct TExpected {
    std::string Name, Kind, Method;
    int64_t Size;
    uint32_t Crc;
    uint64_t Fnv;
    std::string Mode, MTime, Target;
};

std::map<std::string, std::vector<TExpected>> Manifest() {
    std::map<std::string, std::vector<TExpected>> m;
    for (const auto& f : test::TsvRows(kReceived + "received.tsv")) {
        m[f[0]].push_back({f[1], f[2], f[3], std::stoll(f[4]), static_cast<uint32_t>(std::stoul(f[5], nullptr, 16)),
                           std::stoull(f[6], nullptr, 16), f[7], f[8], f[9]});
    }
    return m;
}

struct TGot {
    ArchiveEntry Entry;
    std::vector<uint8_t> Data;
    std::string Error;
};

// Opens the bytes at their first local header (as detection leaves them)
// and reads every entry; stops at an error that ends the reader.
struct TRun {
    std::vector<TGot> Entries;
    std::string Fatal;  // the reader's own error, if any
    std::vector<std::pair<std::string, bool>> Asked;  // password questions
};

TRun ReadAll(const std::vector<uint8_t>& bytes, std::vector<std::optional<std::string>> answers = {"secret"},
             bool test = false) {
    TRun run;
    MemoryStream s(bytes);
    const uint8_t sig[4] = {'P', 'K', 3, 4};
    const auto at = std::search(bytes.begin(), bytes.end(), sig, sig + 4);
    s.Seek(at == bytes.end() ? 0 : at - bytes.begin());
    size_t next = 0;
    ReaderCallbacks cb;
    cb.Password = [&](const std::string& name, bool retry) -> std::optional<std::string> {
        run.Asked.emplace_back(name, retry);
        if (answers.empty()) return std::nullopt;
        return answers[std::min(next++, answers.size() - 1)];
    };
    try {
        ReaderOptions options;
        options.Callbacks = cb;
        auto reader = OpenZipReader(s, options);
        ArchiveEntry e;
        while (reader->NextEntry(e)) {
            TGot g{e, {}, {}};
            MemoryStream out;
            try {
                if (e.Kind == EntryKind::File) reader->ReadData(test ? nullptr : &out);
            } catch (const EntryError& err) {
                g.Error = err.what();
            }
            g.Data = out.Data();
            run.Entries.push_back(g);
        }
    } catch (const VurError& err) {
        run.Fatal = err.what();
    }
    return run;
}

// The fixtures' DOS times were written in UTC.
class ZipReaderReceived : public test::UtcTimeTest {};

const char* KindText(EntryKind k) {
    switch (k) {
        case EntryKind::File: return "F";
        case EntryKind::Folder: return "D";
        case EntryKind::Symlink: return "L";
        default: return "?";
    }
}

void ExpectAsManifest(const std::string& archive, const TRun& run, const std::vector<TExpected>& expected) {
    ASSERT_EQ(run.Fatal, "");
    ASSERT_EQ(run.Entries.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const auto& x = expected[i];
        const auto& g = run.Entries[i];
        SCOPED_TRACE(archive + " " + x.Name);
        EXPECT_EQ(g.Entry.Name, x.Name);
        EXPECT_STREQ(KindText(g.Entry.Kind), x.Kind.c_str());
        EXPECT_EQ(g.Entry.Method, x.Method);
        EXPECT_EQ(g.Entry.Size, x.Size);
        EXPECT_EQ(g.Error, "");
        if (x.Kind == "F") {
            EXPECT_EQ(g.Data.size(), static_cast<size_t>(x.Size));
            EXPECT_EQ(Crc32Of(g.Data.data(), g.Data.size()), x.Crc);
            EXPECT_EQ(Fnv64(g.Data), x.Fnv);
        }
        if (x.Mode != "-") {
            ASSERT_TRUE(g.Entry.Mode.has_value());
            EXPECT_EQ(*g.Entry.Mode, std::stoul(x.Mode, nullptr, 8));
        }
        if (x.MTime != "-") {
            ASSERT_TRUE(g.Entry.MTime.has_value());
            EXPECT_EQ(*g.Entry.MTime / 1000000000, std::stoll(x.MTime));
        }
        if (x.Kind == "L") {
            EXPECT_EQ(g.Entry.LinkTarget, x.Target);
        }
    }
}

TEST_F(ZipReaderReceived, EveryArchiveAsItsToolWroteIt) {
    const auto manifest = Manifest();
    ASSERT_GE(manifest.size(), 15u);
    for (const auto& [archive, expected] : manifest) ExpectAsManifest(archive, ReadAll(FileBytes(kReceived + archive)), expected);
}

// The same archives with their central directory cut off (a download that
// stopped early): Deflate entries end by themselves, stored ones at the
// descriptor that agrees with their bytes.
TEST_F(ZipReaderReceived, StreamedArchivesWithoutTheirDirectory) {
    const auto manifest = Manifest();
    for (const char* archive :
         {"python_pipe.zip", "zip_fd.zip", "zip_stdout.zip", "manifest.jar", "finder.zip", "zip_stdin.zip"}) {
        auto bytes = FileBytes(kReceived + archive);
        MemoryStream s(bytes);
        const auto dir = ReadZipDirectory(s, 0);
        ASSERT_TRUE(dir.has_value()) << archive;
        bytes.resize(static_cast<size_t>(dir->Start));
        auto expected = manifest.at(archive);
        // Without the directory there are no Unix modes, and names of
        // folders only from their trailing slash.
        for (auto& x : expected) x.Mode = "-";
        if (std::string(archive) != "python_pipe.zip" && std::string(archive) != "zip_fd.zip")
            for (auto& x : expected) x.MTime = "-";
        ExpectAsManifest(std::string(archive) + " without directory", ReadAll(bytes), expected);
    }
    // A stored entry whose descriptor has no signature cannot be told from
    // its data: the walk says so after the entries before it.
    auto bytes = FileBytes(kReceived + "descriptor_nosig.zip");
    MemoryStream s(bytes);
    bytes.resize(static_cast<size_t>(ReadZipDirectory(s, 0)->Start));
    const TRun run = ReadAll(bytes);
    EXPECT_EQ(run.Fatal, "Unsupported ZIP archive: cannot find the end of noise.bin");
    ASSERT_EQ(run.Entries.size(), 1u);
    EXPECT_EQ(run.Entries[0].Entry.Name, "a.txt");
}

// Without a directory the descriptor after a decoded stream holds the CRC
// the data is checked against: a stream damaged into another one that still
// decodes fails, and the entries after it are read.
TEST_F(ZipReaderReceived, StreamedEntryCheckedAgainstItsDescriptor) {
    for (const char* archive : {"nocd_bzip2.zip", "nocd_ppmd.zip", "nocd_lzma.zip", "nocd_xz.zip", "nocd_zstd.zip"}) {
        SCOPED_TRACE(archive);
        auto bytes = FileBytes(kReceived + archive);
        // The first entry's descriptor has its signature in every archive
        // but the PPMd and Zstandard ones (the forms go round).
        const uint8_t sig[4] = {'P', 'K', 7, 8};
        const auto at = std::search(bytes.begin(), bytes.end(), sig, sig + 4);
        ASSERT_NE(at, bytes.end());
        at[4] ^= 1;  // the CRC of the entry the descriptor closes
        const TRun run = ReadAll(bytes);
        EXPECT_EQ(run.Fatal, "");
        ASSERT_EQ(run.Entries.size(), 4u);
        int failed = 0;
        for (const auto& e : run.Entries) {
            if (e.Error.empty()) continue;
            ++failed;
            EXPECT_EQ(e.Error, "CRC failed in " + e.Entry.Name);
        }
        EXPECT_EQ(failed, 1);
    }
}

// What decoding an entry needs beyond the reader's buffers, from its first
// bytes: a PPMd model's memory from its parameter word, a dictionary no
// larger than the entry (LZMA, XZ, Zstandard; also when encrypted).
TEST(ZipReaderTest, EntryMemory) {
    constexpr int64_t kMiB = int64_t{1} << 20;
    auto ppmd = FileBytes(kDir + "ppmd.zip");
    ASSERT_EQ(ppmd[8], 98);
    const size_t word = 30 + (ppmd[26] | ppmd[27] << 8) + (ppmd[28] | ppmd[29] << 8);
    const int64_t declared = (((ppmd[word] | ppmd[word + 1] << 8) >> 4) & 0xFF) + 1;
    auto big = ppmd;
    big[word] = static_cast<uint8_t>((big[word] & 0x0F) | 0x70);  // 0xC7 + 1 = 200 MiB
    big[word + 1] = static_cast<uint8_t>((big[word + 1] & 0xF0) | 0x0C);
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        int64_t memory;  // of the first entry
    } cases[] = {
        {"ppmd.zip", ppmd, declared * kMiB},
        {"ppmd.zip asking for 200 MiB", big, 200 * kMiB},
        {"7zz_lzma.zip", FileBytes(kReceived + "7zz_lzma.zip"), 5000 + kMiB},
        {"7zz_aes256.zip (LZMA)", FileBytes(kReceived + "7zz_aes256.zip"), 5000 + kMiB},
        {"nocd_xz.zip", FileBytes(kReceived + "nocd_xz.zip"), 5000 + kMiB},
        {"nocd_zstd.zip", FileBytes(kReceived + "nocd_zstd.zip"), 5000 + kMiB},
        {"stored.zip", FileBytes(kDir + "stored.zip"), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryStream s(c.bytes);
        auto reader = OpenZipReader(s);
        ArchiveEntry e;
        ASSERT_TRUE(reader->NextEntry(e));
        EXPECT_EQ(reader->EntryMemory(), c.memory);
    }
}

TEST(ZipReaderTest, EmptyAndSplitArchives) {
    const TRun empty = ReadAll(FileBytes(kReceived + "empty.zip"));
    EXPECT_EQ(empty.Fatal, "");
    EXPECT_TRUE(empty.Entries.empty());
    const TRun split = ReadAll(FileBytes(kReceived + "split_last.zip"));
    EXPECT_EQ(split.Fatal, kZipSplitMessage);
}

TEST(ZipReaderTest, Passwords) {
    const auto bytes = FileBytes(kReceived + "7zz_aes256.zip");
    const auto zipCrypto = FileBytes(kReceived + "zip_crypto.zip");
    const struct {
        const char* what;
        const std::vector<uint8_t>* archive;
        std::vector<std::optional<std::string>> answers;
        std::vector<std::pair<std::string, bool>> asked;
        std::string error;  // of the first entry
    } cases[] = {
        {"right at once", &bytes, {"secret"}, {{"a.txt", false}}, ""},
        {"wrong, then right", &bytes, {"nope", "secret"}, {{"a.txt", false}, {"a.txt", true}}, ""},
        {"declined", &bytes, {}, {{"a.txt", false}}, "Encryption is not supported"},
        {"the same wrong answer again", &bytes, {"nope", "nope"}, {{"a.txt", false}, {"a.txt", true}},
         "Wrong password for a.txt"},
        {"wrong, then declined", &bytes, {"nope", std::nullopt}, {{"a.txt", false}, {"a.txt", true}},
         "Wrong password for a.txt"},
        {"ZipCrypto, wrong then right", &zipCrypto, {"nope", "secret"}, {{"a.txt", false}, {"a.txt", true}}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const TRun run = ReadAll(*c.archive, c.answers);
        ASSERT_EQ(run.Fatal, "");
        ASSERT_FALSE(run.Entries.empty());
        EXPECT_EQ(run.Entries[0].Error, c.error);
        // Asked once per archive: the next entries use the password that worked.
        ASSERT_GE(run.Asked.size(), c.asked.size());
        using TAsked = std::vector<std::pair<std::string, bool>>;
        const TAsked first(run.Asked.begin(), run.Asked.begin() + static_cast<ptrdiff_t>(c.asked.size()));
        EXPECT_EQ(first, c.asked);
        if (c.error.empty()) {
            EXPECT_EQ(run.Asked.size(), c.asked.size());
            for (const auto& g : run.Entries) EXPECT_EQ(g.Error, "") << g.Entry.Name;
        }
    }
    // Without anyone to ask, the text stays as it was.
    MemoryStream s(bytes);
    auto reader = OpenZipReader(s);
    ArchiveEntry e;
    ASSERT_TRUE(reader->NextEntry(e));
    EXPECT_TRUE(e.Encrypted);
    try {
        reader->ReadData(nullptr);
        ADD_FAILURE() << "decrypted without a password";
    } catch (const EntryError& err) {
        EXPECT_STREQ(err.what(), "Encryption is not supported");
    }
}

// Changed encrypted bytes of an AES entry fail its authentication (AE-2
// entries have no CRC to catch it).
TEST(ZipReaderTest, AesAuthenticationFailure) {
    auto bytes = FileBytes(kReceived + "7zz_aes128.zip");
    MemoryStream s(bytes);
    auto dir = ReadZipDirectory(s, 0);
    ASSERT_TRUE(dir.has_value());
    const auto first = dir->ReadAll()[0];
    const size_t dataStart = static_cast<size_t>(first.LocalOffset) + 30 + first.RawName.size() +
                             (bytes[static_cast<size_t>(first.LocalOffset) + 28] |
                              bytes[static_cast<size_t>(first.LocalOffset) + 29] << 8);
    bytes[dataStart + 20 + static_cast<size_t>(first.PackedSize) / 2] ^= 0x40;
    const TRun run = ReadAll(bytes);
    ASSERT_FALSE(run.Entries.empty());
    EXPECT_NE(run.Entries[0].Error, "");
    EXPECT_EQ(run.Entries[1].Error, "");
}

struct TLocal {
    std::string Name;
    uint16_t Method;
    std::vector<uint8_t> Data;  // as stored
    uint32_t Crc, Packed, Size;
};

std::vector<uint8_t> Locals(const std::vector<TLocal>& entries) {
    std::vector<uint8_t> z;
    for (const auto& e : entries) {
        test::TZipEntry full;
        full.Name = e.Name;
        full.Method = e.Method;
        full.Data = e.Data;
        full.Crc = e.Crc;
        full.Packed = e.Packed;
        full.Size = e.Size;
        test::PutLocal(z, full);
    }
    return z;
}

// Hostile sizes: entries that would reuse the next entry's bytes, a size
// that the data does not reach, stored data of another size.
TEST(ZipReaderTest, EntriesNeverReachIntoOtherEntries) {
    const std::vector<uint8_t> text(20000, 'q');
    const auto packed = Deflate(text);
    const uint32_t crc = Crc32Of(text.data(), text.size());
    const auto n = static_cast<uint32_t>(packed.size());
    const struct {
        const char* what;
        TLocal entry;
        std::string error;
    } cases[] = {
        {"Deflate with packed size 0", {"zero.bin", 8, {}, crc, 0, 20000}, "Inflate error"},
        {"Deflate cut by its packed size", {"cut.bin", 8, packed, crc, n / 2, 20000}, "Inflate error"},
        {"size far beyond the data", {"big.bin", 8, packed, crc, n, 0xFFFFFFF0}, "CRC failed in big.bin"},
        {"stored, packed size 0", {"s0.bin", 0, {}, crc, 0, 20000}, "CRC failed in s0.bin"},
    };
    for (const auto& c : cases) {
        TLocal victim{"victim.deflate", 8, packed, crc, n, 20000};
        auto e = c.entry;
        // Whatever a header says, the next header follows its packed size.
        if (e.Data.size() > e.Packed) e.Data.resize(e.Packed);
        const TRun run = ReadAll(Locals({e, victim}));
        ASSERT_EQ(run.Fatal, "") << c.what;
        ASSERT_EQ(run.Entries.size(), 2u) << c.what;
        EXPECT_EQ(run.Entries[0].Error, c.error) << c.what;
        EXPECT_EQ(run.Entries[1].Error, "") << c.what;
    }
}

// Method 99 names WinZip AES, but only the encryption flag makes an entry
// encrypted: an AES field on an entry without it is no reason to check an
// authentication code (there is no key to check it with).
TEST(ZipReaderTest, AesFieldWithoutTheEncryptionFlag) {
    const std::string name = "plain.txt";
    const std::vector<uint8_t> data = {'h', 'e', 'l', 'l', 'o'};
    const std::vector<uint8_t> aes = {0x01, 0x99, 7, 0, 2, 0, 'A', 'E', 3, 0, 0};  // AE-2, 256-bit, stored
    std::vector<uint8_t> z;
    test::Put32(z, 0x04034B50);
    test::Put16(z, 20);
    test::Put16(z, 0);   // no flags: not encrypted
    test::Put16(z, 99);  // WinZip AES
    test::Put32(z, 0);
    test::Put32(z, Crc32Of(data.data(), data.size()));
    test::Put32(z, 5);
    test::Put32(z, 5);
    test::Put16(z, static_cast<uint32_t>(name.size()));
    test::Put16(z, static_cast<uint32_t>(aes.size()));
    z.insert(z.end(), name.begin(), name.end());
    z.insert(z.end(), aes.begin(), aes.end());
    z.insert(z.end(), data.begin(), data.end());
    z.insert(z.end(), 10, 0xAA);  // bytes where an authentication code would be
    for (const bool test : {false, true}) {
        const TRun run = ReadAll(z, {"secret"}, test);
        ASSERT_FALSE(run.Entries.empty()) << run.Fatal;
        EXPECT_NE(run.Entries[0].Error, "");
        EXPECT_TRUE(run.Entries[0].Data.empty());
    }
}

TEST(ZipReaderTest, WalksThatStopEarlyAreNeverSuccess) {
    const auto whole = FileBytes(kDir + "infozip.zip");
    MemoryStream s(whole);
    auto dir = ReadZipDirectory(s, 0);
    ASSERT_TRUE(dir.has_value());
    const auto entries = dir->ReadAll();
    ASSERT_GE(entries.size(), 3u);
    const auto second = static_cast<size_t>(entries[1].LocalOffset);
    // A damaged second header while the directory names more entries.
    auto damaged = whole;
    damaged[second + 2] = 'X';
    const TRun a = ReadAll(damaged);
    EXPECT_EQ(a.Fatal, "Archive header broken before " + entries[1].RawName);
    // Cut inside the second local header (no directory left at all).
    auto cut = whole;
    cut.resize(second + 17);
    const TRun b = ReadAll(cut);
    EXPECT_EQ(b.Fatal, kZipTruncatedMessage);
    EXPECT_EQ(b.Entries.size(), 1u);
    cut.resize(second + 2);
    EXPECT_EQ(ReadAll(cut).Fatal, kZipTruncatedMessage);
}

// Archives from the older fixtures list the same through the new walk.
TEST(ZipReaderTest, OlderFixturesListAsBefore) {
    const struct {
        const char* archive;
        std::vector<std::string> names;
    } cases[] = {
        {"descriptor.zip", {"a.txt", "c.txt"}},
        {"sfx.exe", {"a.txt", "c.txt"}},
        {"zip64.zip", {"a.txt", "b.txt"}},
        {"streamed.zip", {"a.txt"}},
    };
    for (const auto& c : cases) {
        const TRun run = ReadAll(FileBytes(kDir + c.archive));
        EXPECT_EQ(run.Fatal, "") << c.archive;
        std::vector<std::string> names;
        for (const auto& g : run.Entries) {
            if (g.Entry.Kind == EntryKind::File) names.push_back(g.Entry.Name);
            EXPECT_EQ(g.Error, "") << c.archive << " " << g.Entry.Name;
        }
        EXPECT_EQ(names, c.names) << c.archive;
    }
}

}  // namespace
}  // namespace vur

namespace vur {
namespace {

// The central directory is read in step with the walk; one in another order
// (entries rewritten by some tool) gives the same entries through its index.
TEST_F(ZipReaderReceived, DirectoryInAnotherOrder) {
    const std::string archive = "zip_fd.zip";
    auto bytes = FileBytes(kReceived + archive);
    MemoryStream s(bytes);
    auto dir = ReadZipDirectory(s, 0);
    ASSERT_TRUE(dir.has_value());
    // Split the directory into its records and write them back reversed.
    std::vector<std::vector<uint8_t>> records;
    size_t pos = static_cast<size_t>(dir->Start);
    for (uint64_t n = 0; n < dir->Count; ++n) {
        const size_t len = 46 + (bytes[pos + 28] | bytes[pos + 29] << 8) + (bytes[pos + 30] | bytes[pos + 31] << 8) +
                           (bytes[pos + 32] | bytes[pos + 33] << 8);
        records.emplace_back(bytes.begin() + static_cast<ptrdiff_t>(pos), bytes.begin() + static_cast<ptrdiff_t>(pos + len));
        pos += len;
    }
    std::vector<uint8_t> reversed;
    for (auto it = records.rbegin(); it != records.rend(); ++it) reversed.insert(reversed.end(), it->begin(), it->end());
    std::copy(reversed.begin(), reversed.end(), bytes.begin() + static_cast<ptrdiff_t>(dir->Start));
    ExpectAsManifest(archive + " reversed", ReadAll(bytes), Manifest().at(archive));
}

}  // namespace
}  // namespace vur
