// SPDX-License-Identifier: MIT
// The VUR2 container, type detection and listing of every archive type.
#include <gtest/gtest.h>

#include <cstring>

#include "../test_util.h"
#include "base/crc32.h"
#include "base/error.h"
#include "base/stream.h"
#include "core/archive.h"
#include "core/container.h"

namespace vur {
namespace {

using test::ScratchDir;
using test::WriteFile;

// Builds the four little-endian bytes of v, lowest byte first: 5 gives the bytes 5, 0, 0, 0, the
// order the container uses for its size and CRC fields.
std::string Le32(uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(v >> (8 * i));
    return s;
}
// Eight little-endian bytes: the low 32 bits through Le32, then the high 32 bits.
std::string Le64(uint64_t v) { return Le32(static_cast<uint32_t>(v)) + Le32(static_cast<uint32_t>(v >> 32)); }

// A VUR2 entry written through the container's own writer (Store data).
std::string Vur2Entry(const std::string& name, const std::string& data, int method = 0) {
    // The header is written before the data, when its CRC is not yet known. PatchHeader then
    // rewrites it in place with the CRC and, as the size test shows, the packed size. The data
    // goes in raw whatever method is given; method 0 is the one listed as Store.
    MemoryStream s;
    TFileHeader h;
    h.Archive = &s;
    h.Name = name;
    h.Size = static_cast<int64_t>(data.size());
    h.Method = method;
    WriteHeader(h);
    s.Write(data.data(), data.size());
    h.Crc = Crc32Of(data.data(), data.size());
    PatchHeader(h);
    return test::Bytes(s.Data());
}

TEST(Container, HeaderBytesShortAndLongForm) {
    // Short form: signature, method, name, zero, size32, packed32, crc.
    const std::string e = Vur2Entry("a\\b.txt", "hello");
    // The 13-byte literal is the 4-byte signature, method byte 0, the 7-character name and its
    // zero terminator (4 + 1 + 7 + 1 = 13). After it come size 5, packed size 5, the CRC of
    // "hello" and the data itself.
    EXPECT_EQ(e, std::string("VUR2\0a\\b.txt\0", 13) + Le32(5) + Le32(5) + Le32(Crc32Of("hello", 5)) + "hello");

    // 0xFFFFFFFE still uses the short form; 0xFFFFFFFF switches to the long one.
    for (const int64_t size : {int64_t{0xFFFFFFFE}, int64_t{0xFFFFFFFF}}) {
        MemoryStream s;
        TFileHeader h;
        h.Archive = &s;
        h.Name = "big";
        h.Size = size;
        WriteHeader(h);
        const bool longForm = size == 0xFFFFFFFF;
        // Both forms start with signature 4, method 1 and "big" plus its terminator 4. The short
        // form then takes 4 + 4 + 4 for size, packed size and CRC (21 in all). The long form
        // spends 4 + 16 bytes on sizes before the CRC (33 in all).
        EXPECT_EQ(h.DataPos, longForm ? 4 + 1 + 4 + 4 + 16 + 4 : 4 + 1 + 4 + 4 + 4 + 4);
        s.Write("xyz", 3);
        h.Crc = 0x12345678;
        PatchHeader(h);
        // After PatchHeader the stream must sit at the end of the data (DataPos + 3), so a
        // following entry is appended after it rather than written over the header.
        EXPECT_EQ(s.Tell(), h.DataPos + 3);
        s.Seek(0);
        TFileHeader r;
        r.Archive = &s;
        // Reading from position 0 must recover the full size in both forms, along with the packed
        // size 3 that PatchHeader took from the three bytes written.
        ASSERT_TRUE(ReadVur2Header(r));
        EXPECT_EQ(r.Size, size);
        EXPECT_EQ(r.PackedSize, 3);
        EXPECT_EQ(r.Crc, 0x12345678u);
        // A successful read leaves the stream at the start of the entry's data, which is exactly
        // DataPos.
        EXPECT_EQ(s.Tell(), h.DataPos);
    }
}

// Each case is written to a.vur and listed; rows of -1 means ListArchive must throw a VurError
// with exactly the given text. Fewer than four bytes after the last entry are ignored. Four bytes
// that are not the signature, or a header cut short, raise "Archive header broken".
TEST(Container, NamesAndTails) {
    const std::string name2047(2047, 'n');
    struct Case {
        const char* what;
        std::string bytes;
        int rows;            // -1: expect an error
        const char* error;
    };
    const std::string one = Vur2Entry("x.txt", "data");
    const std::vector<Case> cases = {
        {"empty file", "", 0, nullptr},
        {"1 stray byte", one + "V", 1, nullptr},
        {"3 stray bytes", one + "VUR", 1, nullptr},
        {"4 foreign bytes", one + "VUR3", -1, "Archive header broken"},
        {"cut inside a header", one + "VUR2\0abc", -1, "Archive header broken"},
        {"2047-character name", Vur2Entry(name2047, "z") + one, 2, nullptr},
        {"method 9 lists as Unknown", Vur2Entry("u", "q", 9), 1, nullptr},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        WriteFile(dir.path() / "a.vur", c.bytes);
        if (c.rows < 0) {
            try {
                ListArchive(dir / "a.vur");
                // ADD_FAILURE records the missing error without leaving the loop, so the remaining
                // cases still run.
                ADD_FAILURE() << c.what << ": no error";
            } catch (const VurError& e) {
                EXPECT_STREQ(e.what(), c.error) << c.what;
            }
            continue;
        }
        const auto list = ListArchive(dir / "a.vur");
        // Even the empty file lists as VUR2, with zero rows.
        EXPECT_EQ(list.Type, atVur2) << c.what;
        EXPECT_EQ(static_cast<int>(list.Rows.size()), c.rows) << c.what;
    }
    // The counts above do not show content, so a second archive checks that the 2047-character
    // name comes back whole and that method 9 prints as "Unknown".
    ScratchDir dir;
    WriteFile(dir.path() / "a.vur", Vur2Entry(name2047, "z") + Vur2Entry("u", "q", 9));
    const auto list = ListArchive(dir / "a.vur");
    EXPECT_EQ(list.Rows[0].Name, name2047);
    EXPECT_EQ(list.Rows[1].Method, "Unknown");
}

// 9 and 17 each sit just after a named code (8 and 16) yet name nothing. 255 is the largest value
// the one-byte method field can hold.
TEST(Container, MethodNames) {
    EXPECT_EQ(MethodName(0), "Store");
    EXPECT_EQ(MethodName(1), "FENO");
    EXPECT_EQ(MethodName(4), "Delta:3 PPMd");
    EXPECT_EQ(MethodName(8), "Pic PPMd");
    EXPECT_EQ(MethodName(9), "Unknown");
    EXPECT_EQ(MethodName(14), "Delta:1 BZip2");
    EXPECT_EQ(MethodName(16), "Pic BZip2");
    EXPECT_EQ(MethodName(17), "Unknown");
    EXPECT_EQ(MethodName(255), "Unknown");
}

TEST(Listing, RowsOfAVur2Archive) {
    ScratchDir dir;
    // The first name holds a folder and non-ASCII bytes; its data is 1234567 bytes long, and the
    // second entry is empty.
    WriteFile(dir.path() / "a.vur", Vur2Entry("docs\\caf\xC3\xA9.txt", std::string(1234567, 'a')) + Vur2Entry("top", ""));
    const auto list = ListArchive(dir / "a.vur");
    ASSERT_EQ(list.Rows.size(), 2u);
    // The full name is split at the last backslash. Path keeps the folder with its trailing
    // separator, Name keeps the rest, and the multi-byte name bytes pass through unchanged.
    EXPECT_EQ(list.Rows[0].Name, "caf\xC3\xA9.txt");
    EXPECT_EQ(list.Rows[0].Path, "docs\\");
    // FormatGrouped puts a comma before every third digit from the right: 1234567 gives
    // "1,234,567", 999 stays "999" and 1000 gives "1,000".
    EXPECT_EQ(FormatGrouped(list.Rows[0].Size), "1,234,567");
    EXPECT_EQ(list.Rows[0].Method, "Store");
    EXPECT_EQ(list.Rows[1].Path, "");
    // The CRC of empty data is 0, shown as eight hex digits; a name without a backslash gets an
    // empty Path.
    EXPECT_EQ(list.Rows[1].Crc, "00000000");
    EXPECT_EQ(FormatGrouped(0), "0");
    EXPECT_EQ(FormatGrouped(999), "999");
    EXPECT_EQ(FormatGrouped(1000), "1,000");
}

// The file name and the leading bytes together pick the type. FENO and DRAV files give one row
// named after the file less its extension, matched case-insensitively as "NOTES.DrAv" shows. A
// file named only ".feno" becomes "UNKNOWN.001".
TEST(Detection, EveryTypeByNameAndSignature) {
    // The stub starts with "MZ" and 5000 filler bytes, followed by bytes that are not a VUR2
    // entry, so detection must search past it to find the entry appended after.
    const std::string stub = "MZ" + std::string(5000, '\x90') + "PK\1\2 not yet";
    // Two 64-byte directory entries, each a name padded to 56 bytes plus offset and size.
    // "maps/e1m1.bsp" (13 characters) points at offset 12 with size 3, and "x" at offset 12 with
    // size 2; both land on the "abc" that follows the 12-byte header.
    const std::string pakDir = std::string("maps/e1m1.bsp") + std::string(56 - 13, '\0') + Le32(12) + Le32(3) +
                               std::string("x") + std::string(55, '\0') + Le32(12) + Le32(2) + "abc";
    // Offset 15 puts the directory right after the 12-byte header and the 3 data bytes.
    const std::string pak = "PACK" + Le32(15) + Le32(130) + "abc" + pakDir;
    const std::string kirbel = std::string("\1VUR") + "\7\3\5hello" + Le32(99) + Le32(0xDEADBEEF) + "zzz";
    // The trailing three bytes are shorter than a header, so listing stops cleanly after one row.
    const std::string old = std::string("\2VUR") + "\4old\\f.txt" + std::string(1, '\0') + Le32(10) + Le32(3) +
                            "xyz" + "\2VU";  // a short tail is no error
    struct Case {
        const char* file;
        std::string bytes;
        TArchiveType type;
        std::vector<std::string> names;  // full names
        std::vector<std::string> methods;
        std::vector<std::string> crcs;
    };
    // The two bytes "AB" carry no signature, yet the .vur extension alone makes them VUR2 with no
    // rows. In the error test, plain.txt with no signature is refused instead.
    const std::vector<Case> cases = {
        {"one.vur", "AB", atVur2, {}, {}, {}},
        {"sfx.exe", stub + Vur2Entry("inner.txt", "in"), atVur2, {"inner.txt"}, {"Store"}, {"5FEC8E4E"}},
        {"notes.txt.feno", "\xBA" + Le64(42) + "....", atFeno, {"notes.txt"}, {"FENO"}, {""}},
        {".feno", "\xBA" + Le64(0), atFeno, {"UNKNOWN.001"}, {"FENO"}, {""}},
        {"NOTES.DrAv", "\xBA" + Le32(7) + "junk", atDrav, {"NOTES"}, {"DRAV"}, {""}},
        {"q.pak", pak, atPak, {"maps\\e1m1.bsp", "x"}, {"Store", "Store"}, {"", ""}},
        {"k.vur", kirbel, atKirbel, {"hello"}, {"KIRBEL *"}, {"DEADBEEF"}},
        {"o.vur", old, atVurOld, {"old\\f.txt"}, {"VUR"}, {""}},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        WriteFile(dir.path() / c.file, c.bytes);
        const auto list = ListArchive(dir / c.file);
        // The file name is streamed into every check because all cases share one loop.
        EXPECT_EQ(list.Type, c.type) << c.file;
        // ASSERT ends the test on a row-count mismatch before the inner loop can index past the
        // rows.
        ASSERT_EQ(list.Rows.size(), c.names.size()) << c.file;
        for (size_t i = 0; i < c.names.size(); ++i) {
            EXPECT_EQ(list.Rows[i].FullName, c.names[i]) << c.file;
            EXPECT_EQ(list.Rows[i].Method, c.methods[i]) << c.file;
            EXPECT_EQ(list.Rows[i].Crc, c.crcs[i]) << c.file;
        }
    }
    // Packed size of single-file types is the whole file; PAK paths keep '\'.
    ScratchDir dir;
    WriteFile(dir.path() / "n.feno", "\xBA" + Le64(42) + "....");
    // The file is 1 + 8 + 4 = 13 bytes, and the whole length is reported as packed.
    EXPECT_EQ(ListArchive(dir / "n.feno").Rows[0].Packed, 13);
    WriteFile(dir.path() / "q.pak", pak);
    // The PAK name stored with '/' is listed with '\' as its folder separator.
    EXPECT_EQ(ListArchive(dir / "q.pak").Rows[0].Path, "maps\\");
    // The size comes from the directory entry's size field, 3.
    EXPECT_EQ(ListArchive(dir / "q.pak").Rows[0].Size, 3);
}

TEST(Detection, Errors) {
    struct Case {
        const char* file;
        std::string bytes;
        const char* error;
    };
    const std::vector<Case> cases = {
        {"n.feno", "\xBA" + Le64(static_cast<uint64_t>(-5)), "Size error"},
        {"n.drav", Le32(0x80000000u), "Size error"},
        {"plain.txt", "just some text without any signature", "The archive is in unknown format"},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        WriteFile(dir.path() / c.file, c.bytes);
        try {
            ListArchive(dir / c.file);
            ADD_FAILURE() << c.file;
        } catch (const VurError& e) {
            EXPECT_STREQ(e.what(), c.error) << c.file;
        }
    }
    try {
        ListArchive("/nonexistent/x.vur");
        ADD_FAILURE();
    } catch (const VurError& e) {
        // The message joins "Cannot open", the path and the system's text for the failed open.
        EXPECT_STREQ(e.what(), "Cannot open /nonexistent/x.vur: No such file or directory");
    }
}

}  // namespace
}  // namespace vur
