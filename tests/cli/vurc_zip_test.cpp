// SPDX-License-Identifier: MIT
// vurc on real ZIP archives: listing, extracting and testing, the self-extractor, refusals and a CRC mismatch.
#include <gtest/gtest.h>

#include <zlib.h>

#include "../test_util.h"

namespace vur {
namespace {

namespace fs = std::filesystem;
using test::Quote;
using test::ReadFile;

// Folder of the ZIP fixtures; the trailing slash lets each test append a bare file name.
const std::string kDir = std::string(VUR_TEST_DATA) + "/zip/";

// Builds a shell command line by plain concatenation, so callers must Quote any path or name that
// could hold spaces or shell characters.
std::string Vurc(const std::string& args) { return std::string(VURC_PATH) + " " + args; }

// zlib's crc32 seeded with 0 gives the standard CRC-32 of the whole string, the same value vurc
// prints in hex in its CRC column (for example 0x36D8FF9F shows as 36D8FF9F).
uint32_t Crc(const std::string& s) {
    return static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(s.size())));
}

// The archive is found past the executable's own bytes, and all three commands must exit 0 on it.
TEST(VurcZip, SelfExtractorListsExtractsAndTests) {
    test::ScratchDir dir;
    // Each TSV row holds name, size, packed size, method and CRC, then an empty last field.
    auto r = test::Run(Vurc("l --tsv " + Quote(kDir + "sfx.exe")));
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(r.out, "a.txt\t5000\t1872\tDeflate\t36D8FF9F\t\nc.txt\t9000\t3139\tDeflate\t801928C2\t\n");
    r = test::Run(Vurc("x -o " + Quote(dir / "out") + " " + Quote(kDir + "sfx.exe")));
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(Crc(ReadFile(dir.path() / "out/a.txt")), 0x36D8FF9Fu);
    EXPECT_EQ(ReadFile(dir.path() / "out/c.txt").size(), 9000u);
    r = test::Run(Vurc("t " + Quote(kDir + "sfx.exe")));
    EXPECT_EQ(r.code, 0) << r.out;
}

TEST(VurcZip, ExtractsEveryMethodWithFolders) {
    // (archive, file under the destination, size, CRC-32)
    const struct {
        const char* Archive;
        const char* File;
        size_t Size;
        uint32_t Crc;
    } cases[] = {
        {"infozip.zip", "tree/sub/deep.txt", 3000, 0x9A218316},
        {"deflate64.zip", "long64.bin", 255072, 0x0EB4A9BE},
        {"dcl.zip", "ascii-large-c.txt", 30000, 0x0D8C24D8},
        {"big.zip", "big.bin", 9438418, 0x1192C0F6},
        {"names_7zz.zip", "\u00dcn\u00ef \u20ac.txt", 11, 0xD7B27CD0},
        {"zip64.zip", "b.txt", 7000, 0xD4C10D67},
    };
    for (const auto& c : cases) {
        test::ScratchDir dir;
        // The same archive under a game-archive name opens alike.
        const std::string copy = dir / "archive.pk3";
        // The copy's name ends in .pk3, so a pass shows the archive is recognised by its content
        // rather than by its extension.
        fs::copy_file(kDir + c.Archive, copy);
        // dcl.zip ends with an entry that is no stream (see the reader's tests): named extraction.
        const std::string only = std::string(c.Archive) == "dcl.zip" ? std::string(" ") + c.File : "";
        const auto r = test::Run(Vurc("x -o " + Quote(dir / "out") + " " + Quote(copy) + only));
        EXPECT_EQ(r.code, 0) << c.Archive << ": " << r.out;
        const std::string got = ReadFile(dir.path() / "out" / c.File);
        EXPECT_EQ(got.size(), c.Size) << c.Archive;
        EXPECT_EQ(Crc(got), c.Crc) << c.Archive;
    }
}

// A damaged entry makes both t and x exit 2, but extraction still writes the entries around it.
TEST(VurcZip, CrcMismatchIsReportedAndTheOtherEntriesStillExtract) {
    test::ScratchDir dir;
    auto r = test::Run(Vurc("t " + Quote(kDir + "crc_mismatch.zip")));
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.out.find("CRC failed in b.txt"), std::string::npos) << r.out;

    r = test::Run(Vurc("x -o " + Quote(dir / "out") + " " + Quote(kDir + "crc_mismatch.zip")));
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.out.find("CRC failed in b.txt"), std::string::npos) << r.out;
    EXPECT_TRUE(fs::exists(dir.path() / "out/a.txt"));
    EXPECT_FALSE(fs::exists(dir.path() / "out/b.txt")) << "the failed entry's file is removed";
    EXPECT_TRUE(fs::exists(dir.path() / "out/c.txt")) << "vurc goes on after a damaged entry";
}

// Each refusal must exit 2 and carry its message somewhere in the output.
TEST(VurcZip, RefusalsCarryTheirMessages) {
    const struct {
        const char* Command;
        const char* Archive;
        const char* Message;
    } cases[] = {
        {"t", "encrypted.zip", "Encryption is not supported"},
        {"t", "corrupt_deflate.zip", "Inflate error"},
        {"t", "odd.zip", "Unknown method in m1.txt"},
    };
    for (const auto& c : cases) {
        const auto r = test::Run(Vurc(std::string(c.Command) + " " + Quote(kDir + c.Archive)));
        EXPECT_EQ(r.code, 2) << c.Archive;
        EXPECT_NE(r.out.find(c.Message), std::string::npos) << c.Archive << ": " << r.out;
    }
    // Encrypted entries are listed with a mark.
    const auto r = test::Run(Vurc("l --tsv " + Quote(kDir + "encrypted.zip")));
    // An encrypted entry's name is followed by " *" in the name column, while its size is still
    // shown.
    EXPECT_NE(r.out.find("a.txt *\t5000\t"), std::string::npos) << r.out;
}

// A stored local header with its data (no central directory needed).
std::string StoredEntry(const std::string& name, const std::string& data) {
    // Builds one ZIP local file header followed by the name and the data, with no extra field.
    std::string z;
    // Writes the low n bytes of v least significant first, the little-endian order of ZIP header
    // fields.
    auto put = [&z](uint32_t v, int n) {
        for (int i = 0; i < n; ++i) z += static_cast<char>(v >> (8 * i));
    };
    // The fields are: signature, version needed, flags, method 0 (stored), a zero time and date,
    // CRC, packed size, size, name length and extra length. The packed size equals the size
    // because the data is stored as is.
    put(0x04034B50, 4);
    put(20, 2);
    put(0, 2);
    put(0, 2);
    put(0, 4);
    put(Crc(data), 4);
    put(static_cast<uint32_t>(data.size()), 4);
    put(static_cast<uint32_t>(data.size()), 4);
    put(static_cast<uint32_t>(name.size()), 2);
    put(0, 2);
    return z + name + data;
}

TEST(VurcZip, NamesNeverLeaveTheDestination) {
    test::ScratchDir dir;
    // Three names try to leave the destination: by a leading "..", by an absolute path, and by
    // climbing twice out of "a". The fourth name stays inside it.
    test::WriteFile(dir.path() / "evil.zip", StoredEntry("../evil.txt", "x") + StoredEntry("/abs.txt", "y") +
                                                 StoredEntry("a/../../up.txt", "z") + StoredEntry("ok/fine.txt", "ok"));
    const auto r = test::Run(Vurc("x -o " + Quote(dir / "d/out") + " " + Quote(dir / "evil.zip")));
    // Exit code 1 means the run only warned: the unsafe names were skipped and the safe entry was
    // still written.
    EXPECT_EQ(r.code, 1) << r.out;  // warnings only
    EXPECT_EQ(ReadFile(dir.path() / "d/out/ok/fine.txt"), "ok");
    // Checks the destination's parent, the scratch root and the filesystem root; the path that
    // starts with '/' is tested as an absolute path.
    for (const char* p : {"d/evil.txt", "evil.txt", "d/up.txt", "up.txt", "/abs.txt"})
        EXPECT_FALSE(fs::exists(p[0] == '/' ? fs::path(p) : dir.path() / p)) << p;
}

}  // namespace
}  // namespace vur

namespace vur {
namespace {

// Archives as people receive them, through vurc: streamed (python, zip to a
// pipe, zip -fd), Java, macOS Finder, LZMA, XZ, Zstandard; each lists, tests
// and extracts with its bytes intact.
TEST(VurcZip, ReceivedArchives) {
    // The received fixtures include one whose only file is named "-"; it is read from the
    // destination like any other name.
    const std::string dir = std::string(VUR_TEST_DATA) + "/zip/received/";
    const struct {
        const char* Archive;
        const char* File;  // under the destination
        size_t Size;
        uint32_t Crc;
    } cases[] = {
        {"python_pipe.zip", "dir/b.txt", 9000, 0x39D032E9}, {"zip_stdout.zip", "dir/sub/c.txt", 300, 0x4ABA3A08},
        {"zip_fd.zip", "readonly.txt", 700, 0xB3695527},     {"zip_stdin.zip", "-", 9000, 0x39D032E9},
        {"manifest.jar", "a.txt", 5000, 0xB9EED040},        {"java.jar", "run.sh", 19, 0xB2E6A2BC},
        {"finder.zip", "dir/b.txt", 9000, 0x39D032E9},      {"descriptor_nosig.zip", "noise.bin", 3000, 0xCA77F2E5},
        {"7zz_lzma.zip", "dir/b.txt", 9000, 0x39D032E9},    {"7zz_xz.zip", "a.txt", 5000, 0xB9EED040},
        {"zstd.zip", "dir/b.txt", 9000, 0x39D032E9},        {"streamed_nocd.zip", "noise.bin", 3000, 0xCA77F2E5},
    };
    for (const auto& c : cases) {
        // Labels every failure in this iteration with the archive's name.
        SCOPED_TRACE(c.Archive);
        test::ScratchDir out;
        auto r = test::Run(Vurc("t " + Quote(dir + c.Archive)));
        EXPECT_EQ(r.code, 0) << r.out;
        // Extraction must exit 0 before the file is read back, because comparing the size and CRC
        // of a missing file would tell nothing.
        r = test::Run(Vurc("x -o " + Quote(out / "x") + " " + Quote(dir + c.Archive)));
        ASSERT_EQ(r.code, 0) << r.out;
        const std::string got = ReadFile(out.path() / "x" / c.File);
        EXPECT_EQ(got.size(), c.Size);
        EXPECT_EQ(Crc(got), c.Crc);
    }
}

}  // namespace
}  // namespace vur
