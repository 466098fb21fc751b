// SPDX-License-Identifier: MIT
// Archives read through libarchive: signatures, and every fixture listed and read against the tree it was made from.
#include <gtest/gtest.h>

#include <zlib.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/stream.h"
#include "formats/libarchive_reader.h"
#include "libarchive_tree.h"
#include "../test_util.h"

namespace vur {
namespace {

using test::AllBut;
using test::FindNode;
using test::Tree;
using F = LibarchiveFormat;

// Every fixture path is this folder plus a bare file name, so each name in the tables below must
// match a file there exactly.
const std::string kDir = std::string(VUR_TEST_DATA) + "/libarchive/";

// Returns the whole file as bytes. The signature test asserts the result is non-empty before
// sniffing, so a missing fixture fails by name rather than as a wrong format.
std::vector<uint8_t> Load(const std::string& path) {
    const std::string s = test::ReadFile(path);
    return std::vector<uint8_t>(s.begin(), s.end());
}

// ------------------------------------------------------------ signatures

TEST(LibarchiveSignature, EveryFixtureIsRecognisedByItsOwnSignature) {
    // Each fixture is paired with the format its head should name. Compressed tars sniff as their
    // compressor, not as Tar, and the .deb sniffs as Ar.
    const std::pair<const char*, F> kCases[] = {
        {"gnu.tar", F::Tar},           {"pax.tar", F::Tar},           {"ustar.tar", F::Tar},
        {"v7.tar", F::Tar},            {"zip_inside.tar", F::Tar},    {"zip_inside_v7.tar", F::Tar},
        {"hostile.tar", F::Tar},       {"pax.tar.gz", F::Gzip},       {"pax.tar.bz2", F::Bzip2},
        {"pax.tar.xz", F::Xz},         {"pax.tar.lzma", F::Lzma},     {"pax.tar.lz", F::Lzip},
        {"pax.tar.zst", F::Zstd},      {"pax.tar.lz4", F::Lz4},       {"pax.tar.Z", F::Compress},
        {"notes.txt.gz", F::Gzip},     {"notes.txt.xz", F::Xz},       {"notes.txt.Z", F::Compress},
        {"lzma2.7z", F::SevenZip},     {"encrypted_names.7z", F::SevenZip},
        {"newc.cpio", F::Cpio},        {"odc.cpio", F::Cpio},         {"rockridge.iso", F::Iso9660},
        {"joliet.iso", F::Iso9660},    {"mszip.cab", F::Cab},         {"tree.xar", F::Xar},
        {"plain.a", F::Ar},            {"fixture.deb", F::Ar},        {"stored.lzh", F::Lha},        {"stored.rar", F::Rar},
    };
    for (const auto& [file, format] : kCases) {
        const auto bytes = Load(kDir + file);
        // ASSERT stops at the first empty fixture, so later cases are not reported as format
        // mismatches on empty input.
        ASSERT_FALSE(bytes.empty()) << file;
        EXPECT_EQ(LibarchiveSignature(bytes.data(), bytes.size()), format) << file;
    }
}

// Each input either belongs to a format this sniffer does not claim or stops short of a full
// signature, so None is the only accepted answer.
TEST(LibarchiveSignature, ForeignBytesAreNotClaimed) {
    const std::string kCases[] = {
        std::string("PK\x03\x04", 4) + std::string(600, 'x'),
        std::string("VUR2") + std::string(600, '\0'),
        std::string(600, '\0'),  // zeros, but not the two blocks of an empty tar
        std::string("MZ") + std::string(40000, '\x90'),
        "Rar!",                     // cut before the version bytes
        std::string("BZh0", 4),     // no block size
        std::string("\x5D\x00\x00\x01\x00", 5) + std::string(8, '\x42'),  // lzma-like, implausible size
    };
    // The size stands in for the input in failure messages, since most of these inputs are binary
    // and would not print readably.
    for (const auto& c : kCases)
        EXPECT_EQ(LibarchiveSignature(reinterpret_cast<const uint8_t*>(c.data()), c.size()), F::None) << c.size();
}

// Minimal heads that carry a signature at its offset and nothing more, each only as long as the
// sniffer needs to reach it.
TEST(LibarchiveSignature, SmallSignaturesAtTheirPlaces) {
    struct Case {
        std::string Head;
        F Format;
    };
    std::string rar5("Rar!\x1A\x07\x01\x00", 8);
    std::string lha(22, '\0');
    // The LHA method tag sits at offset 2, five bytes long, inside a 22-byte buffer.
    lha.replace(2, 5, "-lh5-");
    std::string iso(32774, '\0');
    // Offset 32769 is one byte past 16 sectors of 2048 bytes (32768), where an ISO 9660 volume
    // descriptor puts its identifier after the type byte.
    iso.replace(32769, 5, "CD001");
    // The 10240 zero bytes are twenty 512-byte blocks and count as an empty tar. The 600 zeros of
    // the foreign-bytes test, fewer than two blocks, do not.
    const Case kCases[] = {
        {rar5, F::Rar}, {std::string("Rar!\x1A\x07\x00", 7), F::Rar}, {lha, F::Lha}, {iso, F::Iso9660},
        {std::string("070707"), F::Cpio}, {std::string("LZIP\x01", 5), F::Lzip},
        {std::string("\x5E\x2A\x4D\x18", 4), F::Zstd}, {std::string(10240, '\0'), F::Tar},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(LibarchiveSignature(reinterpret_cast<const uint8_t*>(c.Head.data()), c.Head.size()), c.Format)
            << LibarchiveFormatName(c.Format);
}

// The stream starts at offset 100, yet the sniff still finds Zstd, so it reads from the start. It
// also rewinds afterwards, which lets callers pass SniffLibarchive(m) and the same stream straight
// to OpenLibarchiveReader.
TEST(LibarchiveSignature, SniffLeavesTheStreamAtItsStart) {
    auto s = FileStream::Open(kDir + "pax.tar.zst", OpenMode::Read);
    ASSERT_TRUE(s);
    s->Seek(100);
    EXPECT_EQ(SniffLibarchive(*s), F::Zstd);
    EXPECT_EQ(s->Tell(), 0);
}

TEST(SingleFileEntryName, DropsTheCompressorsExtension) {
    // Worked cases: the folder part is dropped, extensions match without regard to case ("XZ"),
    // ".tgz" becomes ".tar", an unknown last extension is still removed ("plain.weird" gives
    // "plain"), and a name that is only an extension falls back to "UNKNOWN.001".
    const std::pair<const char*, const char*> kCases[] = {
        {"notes.txt.gz", "notes.txt"},   {"/a/b/notes.txt.XZ", "notes.txt"}, {"src.tgz", "src.tar"},
        {"src.tar.zst", "src.tar"},      {"x.Z", "x"},                       {".gz", "UNKNOWN.001"},
        {"data.lzma", "data"},           {"plain.weird", "plain"},          {"noext", "noext"},
    };
    for (const auto& [in, out] : kCases) EXPECT_EQ(SingleFileEntryName(in), out) << in;
}

// ------------------------------------------------------------- fixtures

struct Fixture {
    // File is a name under kDir. Format is what the reader is opened with, and None fails the
    // fixture test at once.
    std::string File;
    F Format;
    std::vector<std::string> Names;  // the tree's names it holds
    bool Modes = true;               // modes and times are recorded
    const char* Method = "Store";    // of its files
    // Prefix is prepended to each entry name before the tree lookup, so an archive made from a
    // subfolder still matches the tree's full names.
    std::string Prefix;              // the tree's folder the archive was made from
    bool CpioLinks = false;          // hard.txt written empty, its data with hello.txt
};

// An unopenable file yields None. The fixture test rejects None with ASSERT_NE, so a missing
// compressed fixture fails instead of being skipped.
F SniffFile(const std::string& path) {
    auto s = FileStream::Open(path, OpenMode::Read);
    return s ? SniffLibarchive(*s) : F::None;
}

// The defaults match Fixture's own, so each table row spells out only what differs from a stored
// archive that records modes.
Fixture Fx(std::string file, F format, std::vector<std::string> names, bool modes = true,
           const char* method = "Store", std::string prefix = "", bool cpioLinks = false) {
    Fixture f;
    f.File = std::move(file);
    f.Format = format;
    f.Names = std::move(names);
    f.Modes = modes;
    f.Method = method;
    f.Prefix = std::move(prefix);
    f.CpioLinks = cpioLinks;
    return f;
}

// Most tars hold the whole tree. Other fixtures drop names through AllBut or list their names
// outright. The compressed tars are appended last with sniffed formats.
std::vector<Fixture> Fixtures() {
    // An empty exclusion list keeps every tree name, including sparse.img and hard.txt.
    const auto all = AllBut({});
    const auto noSparse = AllBut({"sparse.img"});
    const auto plain = AllBut({"sparse.img", "hard.txt"});
    // Uses '\' between folders, like TreeNode names, because entry names are compared to these
    // strings directly.
    const std::vector<std::string> docs = {"hello.txt",  "docs",      "docs\\readme.md",
                                           "docs\\empty.txt", "docs\\deep", "docs\\deep\\deeper",
                                           "docs\\deep\\deeper\\note.txt", "data.bin"};
    std::vector<Fixture> f = {
        Fx("gnu.tar", F::Tar, all),
        Fx("pax.tar", F::Tar, all),
        Fx("ustar.tar", F::Tar, noSparse),
        Fx("v7.tar", F::Tar, AllBut({"sparse.img", "\xC3\xBCn\xC3\xAF" "code \xC3\xB1" "ame.txt"})),
        Fx("newc.cpio", F::Cpio, noSparse, true, "Store", "", true),
        Fx("odc.cpio", F::Cpio, plain),
        Fx("lzma2.7z", F::SevenZip, plain, true, "LZMA2"),
        Fx("ppmd.7z", F::SevenZip, docs, true, "PPMD"),
        Fx("bzip2.7z", F::SevenZip, docs, true, "BZip2"),
        Fx("rockridge.iso", F::Iso9660, plain),
        Fx("joliet.iso", F::Iso9660, {"readme.md", "empty.txt", "deep", "deep\\deeper", "deep\\deeper\\note.txt"},
         true, "Store", "docs\\"),
        Fx("mszip.cab", F::Cab, {"hello.txt", "bin\\run.sh", "docs\\readme.md", "data.bin"}, false, "MSZIP"),
        Fx("tree.xar", F::Xar, AllBut({"sparse.img", "hard.txt", "\xC3\xBCn\xC3\xAF" "code \xC3\xB1" "ame.txt"}),
         true, "XAR"),
        Fx("plain.a", F::Ar, {"hello.txt", "data.bin"}),
        Fx("stored.rar", F::Rar, {"hello.txt", "bin\\run.sh"}, false, "RAR"),
    };
    // Each pax.tar.<ext> holds the whole tree. The method is the name the reader should report,
    // for example "Z" reports "LZW".
    const std::pair<const char*, const char*> kCompressed[] = {
        {"gz", "GZip"}, {"bz2", "BZip2"}, {"xz", "XZ"},   {"lzma", "LZMA"},
        {"lz", "LZip"}, {"zst", "Zstd"},  {"lz4", "LZ4"}, {"Z", "LZW"},
    };
    for (const auto& [ext, method] : kCompressed) {
        const std::string file = std::string("pax.tar.") + ext;
        // The format comes from sniffing rather than from the table, so a file that cannot be
        // opened or recognised shows up as None and fails the fixture test.
        f.push_back(Fx(file, SniffFile(kDir + file), all, true, method));
    }
    return f;
}

// One listed entry, plus its bytes when ReadAll was asked for data.
struct Read {
    ArchiveEntry Entry;
    std::string Data;
};

// Walks every entry with NextEntry into one reused ArchiveEntry and collects a copy of each. With
// withData false, ReadData is never called, so only the listing is exercised. Errors propagate as
// exceptions to the caller.
std::vector<Read> ReadAll(const std::string& path, F format, bool withData = true) {
    auto s = FileStream::Open(path, OpenMode::Read);
    // A file that cannot be opened throws VurError.
    if (!s) throw VurError("Cannot open " + path);
    auto r = OpenLibarchiveReader(*s, path, format);
    std::vector<Read> out;
    ArchiveEntry e;
    while (r->NextEntry(e)) {
        // The entry is copied here because e is overwritten by the next NextEntry call.
        Read one{e, {}};
        if (withData) {
            MemoryStream m;
            r->ReadData(&m);
            // Converting the buffer to a string lets it compare directly with TreeNode::Data.
            one.Data = test::Bytes(m.Data());
        }
        out.push_back(std::move(one));
    }
    return out;
}

// Each entry must map to a distinct tree node and match its kind, size, bytes, method and CRC.
// With Modes set it must also match permission bits and whole-second mtime. The set of names seen
// must equal the fixture's list.
TEST(LibarchiveReader, EveryFixtureHoldsItsTreeByteForByte) {
    for (const auto& fx : Fixtures()) {
        SCOPED_TRACE(fx.File);
        ASSERT_NE(fx.Format, F::None);
        const auto entries = ReadAll(kDir + fx.File, fx.Format);
        std::set<std::string> seen;
        for (const auto& [e, data] : entries) {
            SCOPED_TRACE(e.Name);
            const auto* node = FindNode(fx.Prefix + e.Name);
            ASSERT_NE(node, nullptr) << "an entry not in the tree";
            // Duplicates are detected by tree name, so two entries that resolve to the same node
            // fail even if their raw names differ.
            EXPECT_TRUE(seen.insert(node->Name).second) << "listed twice";
            EntryKind kind = node->Kind;
            std::string expected = node->Data;
            // newc stores the hard link's data with hello.txt. hard.txt is therefore expected as
            // an empty plain file, not a Hardlink.
            if (fx.CpioLinks && node->Name == "hard.txt") {
                kind = EntryKind::File;
                expected.clear();
            }
            EXPECT_EQ(e.Kind, kind);
            if (kind == EntryKind::File) {
                EXPECT_EQ(e.Size, static_cast<int64_t>(expected.size()));
                EXPECT_TRUE(data == expected) << "content differs, " << data.size() << " bytes";
                // An empty file in a 7z reports Store, while every other file reports fx.Method.
                // For example, docs\empty.txt in lzma2.7z expects "Store" and hello.txt expects
                // "LZMA2".
                EXPECT_EQ(e.Method, expected.empty() && fx.Format == F::SevenZip ? "Store" : fx.Method);
                // 7z keeps a CRC of every file with data.
                EXPECT_EQ(e.HasCrc, fx.Format == F::SevenZip && !expected.empty());
                if (e.HasCrc) {
                    // The CRC is checked against zlib's crc32, seeded with 0, over the bytes
                    // actually read.
                    EXPECT_EQ(e.Crc, crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
                }
                if (fx.CpioLinks && node->Name == "hello.txt") {
                    // The link runs the other way from the tree, where hard.txt's Data names
                    // hello.txt.
                    EXPECT_EQ(e.LinkTarget, "hard.txt");
                }
            } else if (kind != EntryKind::Folder) {
                EXPECT_EQ(e.LinkTarget, node->Data);
            }
            // Symlinks are skipped, since their 0777 mode in the tree is not compared.
            if (fx.Modes && kind != EntryKind::Symlink) {
                ASSERT_TRUE(e.Mode.has_value());
                // Masking with 0777 keeps only the permission bits. For example, 0100644 & 0777
                // gives 0644.
                EXPECT_EQ(*e.Mode & 0777, node->Mode);
                ASSERT_TRUE(e.MTime.has_value());
                // MTime is in nanoseconds, and integer division keeps whole seconds. For example,
                // 1614834367000000000 / 10^9 gives 1614834367.
                EXPECT_EQ(*e.MTime / 1000000000, node->MTime);
            }
        }
        std::set<std::string> want;
        for (const auto& n : fx.Names) want.insert(fx.Prefix + n);
        // Set equality also catches names the archive should hold but never listed. Extra names
        // have already failed at the lookup above.
        EXPECT_EQ(seen, want);
    }
}

TEST(LibarchiveReader, ASingleCompressedFileIsOneEntryNamedAfterIt) {
    // Each single compressed file must list as exactly one entry whose name has the compressor's
    // extension removed.
    for (const char* ext : {"gz", "bz2", "xz", "lz", "zst", "lz4", "Z"}) {
        const std::string file = std::string("notes.txt.") + ext;
        SCOPED_TRACE(file);
        const auto entries = ReadAll(kDir + file, SniffFile(kDir + file));
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].Entry.Name, "notes.txt");
        EXPECT_EQ(entries[0].Entry.Kind, EntryKind::File);
        EXPECT_EQ(entries[0].Data, "Hello, world\n");
    }
    // gzip, xz and lzip record the size.
    EXPECT_EQ(ReadAll(kDir + "notes.txt.gz", F::Gzip)[0].Entry.Size, 13);
    EXPECT_EQ(ReadAll(kDir + "notes.txt.xz", F::Xz)[0].Entry.Size, 13);
    EXPECT_EQ(ReadAll(kDir + "notes.txt.lz", F::Lzip)[0].Entry.Size, 13);
}

TEST(LibarchiveReader, ConcatenatedStreamsListNoSizeButReadWhole) {
    // Two copies of one stream, back to back, are read as one entry.
    for (const char* file : {"notes.txt.xz", "notes.txt.lz"}) {
        const std::string one = test::ReadFile(kDir + file);
        MemoryStream m(one + one);
        // The bytes come only from m. The file name is passed as a plain string.
        auto r = OpenLibarchiveReader(m, file, SniffLibarchive(m));
        ArchiveEntry e;
        ASSERT_TRUE(r->NextEntry(e)) << file;
        EXPECT_EQ(e.Size, 0) << file << ": the trailer speaks only of the last stream";
        MemoryStream out;
        r->ReadData(&out);
        // The data covers both streams, 26 bytes, even though the listed size is 0.
        EXPECT_EQ(test::Bytes(out.Data()), "Hello, world\nHello, world\n") << file;
    }
}

TEST(LibarchiveReader, ADebianPackageListsItsMembers) {
    std::vector<std::string> names;
    for (const auto& r : ReadAll(kDir + "fixture.deb", F::Ar, false)) names.push_back(r.Entry.Name);
    // Members are expected in archive order.
    EXPECT_EQ(names, (std::vector<std::string>{"debian-binary", "control.tar.xz", "data.tar.xz"}));
}

// LHA reports its own method tag rather than a name like "Store", and nested names come out with
// '\'.
TEST(LibarchiveReader, AnLhaArchiveListsItsMethod) {
    const auto entries = ReadAll(kDir + "stored.lzh", F::Lha);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].Entry.Name, "hello.txt");
    EXPECT_EQ(entries[0].Entry.Method, "-lh0-");
    EXPECT_EQ(entries[0].Data, "Hello, world\n");
    EXPECT_EQ(entries[1].Entry.Name, "docs\\note.txt");
    EXPECT_EQ(entries[1].Data, "deep\n");
}

TEST(LibarchiveReader, ATimeTooFarFromTheEpochIsDropped) {
    // Found by fuzzing: seconds * 10^9 overflowed.
    std::string ar = "!<arch>\n";
    // One byte more than the 60-byte header, because snprintf writes a terminating zero. Only 60
    // bytes are appended below.
    char header[61];
    // The ar header fields are name 16, mtime 12, uid 6, gid 6, mode 8 and size 10, then the
    // two-byte terminator, 60 bytes in all.
    std::snprintf(header, sizeof header, "%-16s%-12s%-6s%-6s%-8s%-10s`\n", "big.txt", "161483436161", "0", "0",
                  "100644", "4");
    ar += std::string(header, 60) + "data";
    MemoryStream m(ar);
    ASSERT_EQ(SniffLibarchive(m), F::Ar);
    auto r = OpenLibarchiveReader(m, "big.a", F::Ar);
    ArchiveEntry e;
    ASSERT_TRUE(r->NextEntry(e));
    EXPECT_EQ(e.Name, "big.txt");
    // 161483436161 seconds is about 1.6e20 nanoseconds, past int64's 9.2e18, so the entry must
    // report no time at all.
    EXPECT_FALSE(e.MTime.has_value());
}

TEST(LibarchiveReader, AnEmptyTarListsNothing) {
    MemoryStream m(std::string(10240, '\0'));
    auto r = OpenLibarchiveReader(m, "empty.tar", SniffLibarchive(m));
    ArchiveEntry e;
    // Twenty zero blocks sniff as Tar, as checked above, yet hold no entry.
    EXPECT_FALSE(r->NextEntry(e));
}

TEST(LibarchiveReader, ATarHoldingAZipIsReadAsTar) {
    for (const char* file : {"zip_inside.tar", "zip_inside_v7.tar"}) {
        // The reader is told Tar. The signature test separately checks that these files sniff as
        // Tar, and the inner archive must come out as an ordinary entry's bytes.
        const auto entries = ReadAll(kDir + file, F::Tar);
        ASSERT_EQ(entries.size(), 2u) << file;
        EXPECT_EQ(entries[0].Entry.Name, "inner.zip");
        EXPECT_EQ(entries[0].Data.substr(0, 4), std::string("PK\x03\x04", 4));
        EXPECT_EQ(entries[1].Data, "Hello, world\n");
    }
}

// Writes sparse.img out through a FileStream. The content must equal SparseImg, yet the file must
// occupy far less disk than its 1 MiB.
TEST(LibarchiveReader, SparseDataLeavesHolesInTheOutput) {
    test::ScratchDir dir;
    auto s = FileStream::Open(kDir + "pax.tar", OpenMode::Read);
    ASSERT_TRUE(s);
    auto r = OpenLibarchiveReader(*s, "pax.tar", F::Tar);
    ArchiveEntry e;
    bool found = false;
    while (r->NextEntry(e)) {
        if (e.Name != "sparse.img") continue;
        found = true;
        const std::string path = dir / "sparse.img";
        {
            auto out = FileStream::Open(path, OpenMode::Create);
            r->ReadData(out.get());
            out->Close();
        }
        EXPECT_TRUE(test::ReadFile(path) == test::SparseImg());
        struct stat st;
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_size, 1024 * 1024);
        // st_blocks counts 512-byte units. The two 4 KiB data runs need about 8 KiB, so 256 KiB
        // allows for filesystem granularity and still fails if the zeros were written.
        EXPECT_LT(st.st_blocks * 512, 256 * 1024) << "the holes were written out";
    }
    EXPECT_TRUE(found);
}

// The password callback supplies an answer, yet the entry is flagged Encrypted and reading it
// throws EntryError with the entry's name in the message.
TEST(LibarchiveReader, Encrypted7zEntriesFailByName) {
    auto s = FileStream::Open(kDir + "encrypted.7z", OpenMode::Read);
    ASSERT_TRUE(s);
    int asked = 0;
    ReaderCallbacks cb;
    cb.Password = [&](const std::string&, bool) -> std::optional<std::string> {
        ++asked;
        return std::string("Secret");
    };
    auto r = OpenLibarchiveReader(*s, "encrypted.7z", F::SevenZip, cb);
    ArchiveEntry e;
    ASSERT_TRUE(r->NextEntry(e));
    EXPECT_TRUE(e.Encrypted);
    try {
        r->ReadData(nullptr);
        FAIL() << "decrypted";
    } catch (const EntryError& err) {
        EXPECT_EQ(std::string(err.what()), "Cannot decrypt " + e.Name);
    }
}

TEST(LibarchiveReader, SevenZipMethodsAreTheCodersOfEachFile) {
    // A 7z method is the file's coder chain joined by spaces, for example "LZMA2 7zAES".
    const std::pair<const char*, const char*> kCases[] = {
        {"bcj.7z", "BCJ LZMA"}, {"copy.7z", "Copy"}, {"encrypted.7z", "LZMA2 7zAES"}, {"ppmd.7z", "PPMD"},
    };
    for (const auto& [file, method] : kCases) {
        const auto entries = ReadAll(kDir + file, F::SevenZip, false);
        ASSERT_FALSE(entries.empty()) << file;
        for (const auto& r : entries) {
            // Folders and empty files are skipped, since empty files report "Store" instead.
            if (r.Entry.Kind != EntryKind::File || r.Entry.Size == 0) continue;
            EXPECT_EQ(r.Entry.Method, method) << file << " " << r.Entry.Name;
            EXPECT_TRUE(r.Entry.HasCrc) << file << " " << r.Entry.Name;
        }
    }
}

TEST(LibarchiveReader, SevenZipPackedSizesOfFilesAloneInTheirFolders) {
    // bzip2.7z is not solid: each file is a folder of its own.
    int64_t packedTotal = 0;
    for (const auto& r : ReadAll(kDir + "bzip2.7z", F::SevenZip, false)) {
        if (r.Entry.Kind != EntryKind::File || r.Entry.Size == 0) continue;
        EXPECT_GT(r.Entry.PackedSize, 0) << r.Entry.Name;
        packedTotal += r.Entry.PackedSize;
    }
    // A sum below the file's size shows the sizes are per file, not each a copy of the whole
    // archive.
    EXPECT_LT(packedTotal, static_cast<int64_t>(test::ReadFile(kDir + "bzip2.7z").size()));
    // lzma2.7z is solid: one folder holds several files, whose share is unknown.
    for (const auto& r : ReadAll(kDir + "lzma2.7z", F::SevenZip, false)) {
        if (r.Entry.Kind == EntryKind::File) {
            // A solid folder's packed bytes cannot be split between its files, so each reports 0.
            EXPECT_EQ(r.Entry.PackedSize, 0) << r.Entry.Name;
        }
    }
}

TEST(LibarchiveReader, EncryptedNamesCannotBeListed) {
    // With names encrypted, even listing without data must throw VurError.
    EXPECT_THROW(ReadAll(kDir + "encrypted_names.7z", F::SevenZip, false), VurError);
}

// Variant 0 cuts each file to two thirds. Variant 1 XORs 64 bytes from the one-third mark with
// 0x5A; a 3000-byte file, for example, has bytes 1000 to 1063 flipped.
TEST(LibarchiveReader, DamageIsAnErrorNeverACrash) {
    // Each fixture cut short and with bytes flipped in its middle.
    for (const char* file : {"pax.tar.xz", "pax.tar.gz", "lzma2.7z", "ppmd.7z", "newc.cpio", "mszip.cab",
                             "rockridge.iso", "pax.tar.zst", "tree.xar", "gnu.tar"}) {
        SCOPED_TRACE(file);
        const auto bytes = Load(kDir + file);
        for (int variant = 0; variant < 2; ++variant) {
            std::vector<uint8_t> damaged = bytes;
            if (variant == 0) damaged.resize(bytes.size() * 2 / 3);
            else
                for (size_t i = bytes.size() / 3; i < bytes.size() / 3 + 64 && i < bytes.size(); ++i) damaged[i] ^= 0x5A;
            MemoryStream m(damaged);
            // The format is sniffed again from the damaged bytes rather than taken from the file
            // name.
            const F format = SniffLibarchive(m);
            bool failed = false;
            try {
                auto r = OpenLibarchiveReader(m, file, format);
                ArchiveEntry e;
                while (r->NextEntry(e)) {
                    try {
                        MemoryStream out;
                        r->ReadData(&out);
                        // No entry may produce more than its declared size. A negative Size is
                        // treated as 0.
                        EXPECT_LE(static_cast<int64_t>(out.Data().size()), std::max<int64_t>(e.Size, 0));
                    } catch (const EntryError&) {
                        // An EntryError fails only this entry, and the loop moves on to the next
                        // one.
                        failed = true;
                    }
                }
            } catch (const VurError&) {
                // A VurError from opening or listing ends this variant.
                failed = true;
            }
            // Every fixture loses data when cut by a third.
            if (variant == 0) {
                EXPECT_TRUE(failed);
            }
        }
    }
}

TEST(LibarchiveReader, ACancelFromTheStreamIsNotTurnedIntoADataError) {
    auto s = FileStream::Open(kDir + "pax.tar.lz4", OpenMode::Read);
    ASSERT_TRUE(s);
    // The observer throws on its first call, so the cancel can arise while opening, listing or
    // reading. It must reach the caller unchanged.
    s->Observer = [](size_t) { throw CancelledError(); };
    EXPECT_THROW(
        {
            auto r = OpenLibarchiveReader(*s, "pax.tar.lz4", F::Lz4);
            ArchiveEntry e;
            while (r->NextEntry(e)) r->ReadData(nullptr);
        },
        CancelledError);
}

}  // namespace
}  // namespace vur
