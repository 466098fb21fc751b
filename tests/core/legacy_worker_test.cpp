// SPDX-License-Identifier: MIT
// DRAV files and older-generation archives through the worker: extraction, passed-over entries.
#include <gtest/gtest.h>

#include "../formats/drav_writer.h"
#include "../formats/vurold_writer.h"
#include "../test_util.h"
#include "core/archive.h"
#include "core/worker.h"

namespace vur {
namespace {

using test::ReadFile;
using test::ScratchDir;
using test::WriteFile;
using test::EncodeDrav;
using test::VurWriter;

// Status texts are kept for checks. Warnings are dropped and every overwrite question is answered
// No.
class NoHost : public Host {
public:
    std::vector<std::string> statuses;
    void Status(const std::string& t) override { statuses.push_back(t); }
    void Warning(const std::string&) override {}
    bool AskOverwrite(const std::string&) override { return false; }
};

// The string's bytes as a vector, the form the test encoders take.
std::vector<uint8_t> V(const std::string& s) { return {s.begin(), s.end()}; }

TEST(LegacyThroughWorker, DravFileExtractsUnderItsOwnName) {
    ScratchDir d;
    const std::string data = test::SampleData(50000, 9, true);
    const auto coded = EncodeDrav(V(data));
    // The uppercase .DRAV extension is stripped, giving the row name "report.txt", and extraction
    // writes that name under out.
    WriteFile(d.path() / "report.txt.DRAV", test::Bytes(coded));
    const auto list = ListArchive(d / "report.txt.DRAV");
    ASSERT_EQ(list.Rows.size(), 1u);
    EXPECT_EQ(list.Rows[0].FullName, "report.txt");
    EXPECT_EQ(list.Rows[0].Method, "DRAV");
    TOperationRequest r;
    r.Operation = opExtract;
    r.ArchivePath = d / "report.txt.DRAV";
    r.Destination = d / "out";
    NoHost host;
    const auto res = RunOperation(r, host);
    ASSERT_TRUE(res.Ok) << res.Error;
    EXPECT_EQ(ReadFile(d.path() / "out/report.txt"), data);
}

TEST(LegacyThroughWorker, PassedOverEntriesAreDecodedToKeepTheModelInStep) {
    ScratchDir d;
    VurWriter w;
    const std::string a = test::SampleData(30000, 1, true), b = test::SampleData(20000, 2, true),
                      c = test::SampleData(25000, 3, true);
    w.AddEntry("a.txt", 0, V(a));
    w.AddEntry("dir\\b.txt", 3, V(b));
    w.AddEntry("c.txt", 6, V(c));
    WriteFile(d.path() / "old.vur", test::Bytes(w.Archive()));
    const auto list = ListArchive(d / "old.vur");
    ASSERT_EQ(list.Rows.size(), 3u);
    EXPECT_EQ(list.Rows[1].Method, "VUR");
    // Old-format rows show method "VUR" and an empty CRC column.
    EXPECT_EQ(list.Rows[1].Crc, "");

    TOperationRequest r;
    r.Operation = opExtract;
    r.ArchivePath = d / "old.vur";
    r.Destination = d / "out";
    // Only c is selected. It must still come out right after a and b are passed over, and b must
    // be reported with a "Skipping" status.
    r.Selected = {false, false, true};
    NoHost host;
    const auto res = RunOperation(r, host);
    ASSERT_TRUE(res.Ok) << res.Error;
    EXPECT_EQ(ReadFile(d.path() / "out/c.txt"), c);
    EXPECT_NE(std::find(host.statuses.begin(), host.statuses.end(), "Skipping dir\\b.txt"), host.statuses.end());

    // With Selected cleared, every entry is extracted, and the stored "dir\b.txt" becomes the file
    // dir/b.txt.
    r.Selected.clear();
    r.Destination = d / "all";
    ASSERT_TRUE(RunOperation(r, host).Ok);
    EXPECT_EQ(ReadFile(d.path() / "all/a.txt"), a);
    EXPECT_EQ(ReadFile(d.path() / "all/dir/b.txt"), b);
    EXPECT_EQ(ReadFile(d.path() / "all/c.txt"), c);
}

// Damaged files end the operation with the format's own text, whatever the
// decoder found (a code outside its table, coded data that ran out, an escape
// with no symbol left, a size the format cannot code).
TEST(LegacyThroughWorker, DamageEndsTheOperationWithTheFormatsText) {
    // Four little-endian bytes of v, lowest first.
    auto le32 = [](uint32_t v) {
        std::string s;
        for (int k = 0; k < 4; ++k) s += static_cast<char>(v >> (8 * k));
        return s;
    };
    // A one-entry old-format archive: the four signature bytes, a zero byte, the name "x" with its
    // terminator, size, packed size, then the coded bytes.
    auto old = [&](uint32_t size, uint32_t packed, const std::string& coded) {
        return std::string("\2VUR") + '\0' + "x" + '\0' + le32(size) + le32(packed) + coded;
    };
    // Contexts[0] (a position after the bytes 1, 0) sees all 510 symbols, then
    // the stream escapes from it.
    std::string exhausted;
    {
        test::DravWriter w(1 << 20);
        w.Literal(1);
        w.Literal(0);
        // Each literal is followed by 1, 0, which returns to the same context, so the 256 literals
        // are each seen there once.
        for (int s = 0; s < 256; ++s) {
            w.Literal(static_cast<uint8_t>(s));
            w.Literal(1);
            w.Literal(0);
        }
        // The 254 match lengths from 3 to 256 are added the same way, giving 256 + 254 = 510
        // symbols.
        for (int len = 3; len <= 256; ++len) {
            w.Match(len, 0);
            w.Literal(1);
            w.Literal(0);
        }
        w.Escape();
        exhausted = test::Bytes(w.Finish());
    }
    struct Case {
        const char* name;
        const char* file;
        std::string data;
        const char* error;
    };
    const std::vector<Case> cases = {
        {"DRAV code beyond the table", "a.drav", le32(1) + std::string("\0\xFF\xFF\xFF\xFF", 5), "Data error"},
        {"DRAV coded data runs out", "b.drav", le32(100000) + std::string("\0\x12\x34\x56\x78", 5), "Data error"},
        {"DRAV escape with nothing left", "c.drav", exhausted, "Stream error"},
        {"old code beyond the table", "d.vur", old(5, 5, std::string("\0\xFF\xFF\xFF\xFF", 5)), "The file is corrupt"},
        {"old coded data runs short", "e.vur", old(100000, 5, std::string("\0\x12\x34\x56\x78", 5)),
         "The file is corrupt"},
        {"old entry of 2 GiB", "f.vur", old(0x80000000u, 5, std::string(5, '\0')), "Size error"},
    };
    for (const Case& c : cases) {
        // SCOPED_TRACE attaches the case name to every failure in this pass of the loop.
        SCOPED_TRACE(c.name);
        ScratchDir d;
        WriteFile(d.path() / c.file, c.data);
        TOperationRequest r;
        r.Operation = opExtract;
        r.ArchivePath = d / c.file;
        r.Destination = d / "out";
        NoHost host;
        const auto res = RunOperation(r, host);
        EXPECT_FALSE(res.Ok);
        // The error must be the exact text for the format: "Data error" or "Stream error" for
        // DRAV, "The file is corrupt" for the old format, and "Size error" for the 0x80000000
        // size.
        EXPECT_EQ(res.Error, c.error);
        const auto out = d.path() / "out";
        // The output folder may be missing or empty, but no partial file may remain after the
        // error.
        EXPECT_TRUE(!std::filesystem::exists(out) || std::filesystem::is_empty(out)) << "nothing half-written";
    }
}

}  // namespace
}  // namespace vur
