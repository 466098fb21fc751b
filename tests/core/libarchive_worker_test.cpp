// SPDX-License-Identifier: MIT
// Extracting the libarchive formats through the worker: the tree comes back whole, hostile archives stay inside.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "../formats/libarchive_tree.h"
#include "../test_util.h"
#include "core/archive.h"
#include "core/worker.h"
#include "core_util.h"

namespace vur {
namespace {

using test::AllBut;
using test::FindNode;

// Fixture archives sit in the libarchive subfolder of the test data, and the trailing slash lets
// each case append a bare file name.
const std::string kDir = std::string(VUR_TEST_DATA) + "/libarchive/";

// Host that drops status lines, keeps warnings and overwrite questions for the tests to inspect,
// and answers every overwrite question with yes, so an extraction never stops to ask.
class QuietHost : public Host {
public:
    std::vector<std::string> warnings, questions;
    void Status(const std::string&) override {}
    void Warning(const std::string& t) override { warnings.push_back(t); }
    bool AskOverwrite(const std::string& q) override {
        questions.push_back(q);
        return true;
    }
};

// Builds the request with the shared extraction helper and then sets the operation, so one call
// serves both opExtract and opTest; the selection is handed on as given and is empty by default.
TOperationResult RunOp(TOperation op, const std::string& archive, const std::string& dest, Host& host,
                     std::vector<bool> selected = {}) {
    TOperationRequest r = test::ExtractRequest(archive, dest, std::move(selected));
    r.Operation = op;
    return RunOperation(r, host);
}

// Everything below dir, files and folders and links, '/' between names.
std::set<std::string> Below(const fs::path& dir) {
    std::set<std::string> out;
    // The set sorts the names and drops duplicates, so comparisons ignore walk order.
    // recursive_directory_iterator does not follow directory symlinks by default, so a link to a
    // folder is listed but not entered.
    for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it)
        out.insert(it->path().lexically_relative(dir).string());
    return out;
}

// Tree names put backslashes between components; turning them into '/' gives the relative paths
// Below returns, e.g. docs\deep\deeper becomes docs/deep/deeper.
std::string Slashes(std::string s) {
    std::replace(s.begin(), s.end(), '\\', '/');
    return s;
}

// One fixture: its file name, the tree names it should yield, and whether modes and modification
// times are compared; only the cab case turns Modes off.
struct Case {
    const char* File;
    std::vector<std::string> Names;
    bool Modes = true;
};

TEST(LibarchiveExtract, TheTreeComesBackWithItsBytesModesTimesAndLinks) {
    const std::vector<std::string> docs = {"hello.txt", "docs", "docs\\readme.md", "docs\\empty.txt", "docs\\deep",
                                           "docs\\deep\\deeper", "docs\\deep\\deeper\\note.txt", "data.bin"};
    // AllBut gives the shared tree without the listed names. ppmd.7z and mszip.cab list their
    // contents outright instead.
    const Case kCases[] = {
        {"gnu.tar", AllBut({})},
        {"pax.tar.xz", AllBut({})},
        {"pax.tar.zst", AllBut({})},
        {"ustar.tar", AllBut({"sparse.img"})},
        {"newc.cpio", AllBut({"sparse.img"})},
        {"lzma2.7z", AllBut({"sparse.img", "hard.txt"})},
        {"ppmd.7z", docs},
        {"rockridge.iso", AllBut({"sparse.img", "hard.txt"})},
        {"tree.xar", AllBut({"sparse.img", "hard.txt", test::kUnicodeName})},
        {"mszip.cab", {"hello.txt", "bin", "bin\\run.sh", "docs", "docs\\readme.md", "data.bin"}, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.File);
        // Each archive gets a fresh scratch folder, so the set comparison below never sees files
        // from an earlier case.
        test::ScratchDir scratch;
        const fs::path dest = scratch.path() / "out";
        QuietHost host;
        const auto result = RunOp(opExtract, kDir + c.File, dest.string(), host);
        // An ASSERT returns from the whole test, so a failing archive also skips the cases after
        // it.
        ASSERT_TRUE(result.Ok) << result.Error;
        // front() is only evaluated when the expectation fails, which is exactly when warnings is
        // not empty.
        EXPECT_TRUE(host.warnings.empty()) << host.warnings.front();
        std::set<std::string> want;
        for (const auto& n : c.Names) want.insert(Slashes(n));
        // Folders a format does not store come with their files.
        EXPECT_EQ(Below(dest), want);
        for (const auto& name : c.Names) {
            const auto* node = FindNode(name);
            ASSERT_NE(node, nullptr);
            const std::string path = (dest / Slashes(name)).string();
            SCOPED_TRACE(path);
            struct stat st;
            // lstat, not stat, so a symlink is checked as a link rather than as whatever it points
            // to.
            ASSERT_EQ(::lstat(path.c_str(), &st), 0);
            switch (node->Kind) {
                case EntryKind::File:
                    ASSERT_TRUE(S_ISREG(st.st_mode));
                    EXPECT_TRUE(test::ReadFile(path) == node->Data);
                    break;
                case EntryKind::Folder: ASSERT_TRUE(S_ISDIR(st.st_mode)); break;
                case EntryKind::Symlink:
                    ASSERT_TRUE(S_ISLNK(st.st_mode));
                    EXPECT_EQ(fs::read_symlink(path).string(), node->Data);
                    break;
                // For a hard link, Data holds the tree name of its target. Both names must share
                // one inode and hold the target's bytes.
                case EntryKind::Hardlink: {
                    struct stat target;
                    ASSERT_EQ(::stat((dest / Slashes(node->Data)).c_str(), &target), 0);
                    EXPECT_EQ(st.st_ino, target.st_ino);
                    EXPECT_TRUE(test::ReadFile(path) == FindNode(node->Data)->Data);
                    break;
                }
                case EntryKind::Special: break;
            }
            // Links are left out of the mode and time checks. Masking with 07777 keeps the
            // permission, set-id and sticky bits and drops the file type: a regular file with
            // st_mode 0100644 compares as 0644.
            if (c.Modes && node->Kind != EntryKind::Symlink) {
                EXPECT_EQ(st.st_mode & 07777, node->Mode);
                EXPECT_EQ(st.st_mtim.tv_sec, node->MTime);
            }
        }
        // st_blocks counts 512-byte units, so fewer than 512 allocated blocks stays under 256 KiB.
        // This is only checked for formats whose case lists sparse.img.
        if (want.count("sparse.img")) {
            struct stat st;
            ASSERT_EQ(::stat((dest / "sparse.img").c_str(), &st), 0);
            EXPECT_LT(st.st_blocks * 512, 256 * 1024) << "the sparse file was written out whole";
        }
    }
}

TEST(LibarchiveExtract, AHostileTarballLeavesNothingOutsideTheDestination) {
    test::ScratchDir scratch;
    // The destination sits two levels down, so an entry climbing out with ../.. lands on
    // a/outside.txt or beside it, inside the scratch folder where the comparison sees it.
    const fs::path dest = scratch.path() / "a" / "b" / "out";
    fs::create_directories(dest);
    test::WriteFile(scratch.path() / "a" / "outside.txt", "outside\n");
    const auto before = Below(scratch.path());
    QuietHost host;
    const auto result = RunOp(opExtract, kDir + "hostile.tar", dest.string(), host);
    ASSERT_TRUE(result.Ok) << result.Error;

    // Outside the destination nothing changed.
    std::set<std::string> outside;
    // rfind with position 0 is a prefix test. It drops everything below out, while a/b/out itself
    // stays in both sets.
    for (const auto& p : Below(scratch.path()))
        if (p.rfind("a/b/out/", 0) != 0) outside.insert(p);
    EXPECT_EQ(outside, before);
    EXPECT_EQ(test::ReadFile(scratch.path() / "a" / "outside.txt"), "outside\n");
    // Absolute entry names are checked at their real place under /tmp, since the scratch
    // comparison cannot see them.
    EXPECT_FALSE(fs::exists("/tmp/vur-hostile-i16"));
    EXPECT_FALSE(fs::exists("/tmp/vur-hostile-i16.txt"));

    // A file below a link that was left out lands in a folder of that name.
    const std::set<std::string> kept = {"hello.txt", "ok_link",  "sub",       "sub/parent_link",  "dir_link",
                                        "hl_ok",     "setuid.sh", "sticky",   "up",               "up/escape3.txt",
                                        "abslink",   "abslink/vur-hostile-i16.txt"};
    EXPECT_EQ(Below(dest), kept);
    EXPECT_EQ(fs::read_symlink(dest / "ok_link"), "hello.txt");
    EXPECT_EQ(fs::read_symlink(dest / "sub" / "parent_link"), "../hello.txt");
    struct stat a, b, s, d;
    ASSERT_EQ(::stat((dest / "hello.txt").c_str(), &a), 0);
    ASSERT_EQ(::stat((dest / "hl_ok").c_str(), &b), 0);
    EXPECT_EQ(a.st_ino, b.st_ino);
    ASSERT_EQ(::stat((dest / "setuid.sh").c_str(), &s), 0);
    // The mask keeps the set-id and sticky bits in the comparison, so only exactly 0755 and 0777
    // pass here.
    EXPECT_EQ(s.st_mode & 07777, 0755u);
    ASSERT_EQ(::stat((dest / "sticky").c_str(), &d), 0);
    EXPECT_EQ(d.st_mode & 07777, 0777u);

    // Every entry left out is named.
    std::string all;
    // All warnings are joined into one text, so each left-out name is searched once, whichever
    // warning carries it.
    for (const auto& w : host.warnings) all += w + "\n";
    // The names are written with backslashes between components, the way the worker writes entry
    // names.
    for (const char* name : {"\\tmp\\vur-hostile-i16\\abs.txt", "..\\escape.txt", "a\\..\\..\\escape2.txt", "up", "abslink",
                             "sneaky", "dir_link\\through.txt", "hl_out", "hl_abs", "hl_missing", "dev_null",
                             "dev_block", "fifo"})
        EXPECT_NE(all.find(name), std::string::npos) << name << " not named in\n" << all;
}

TEST(LibarchiveExtract, RowsCountFilesOnly) {
    // gnu.tar's files in order: hello.txt, bin/run.sh, docs/deep/deeper/note.txt, docs/empty.txt,
    // docs/readme.md, ...: selecting the fifth row extracts docs/readme.md alone.
    const auto listing = ListArchive(kDir + "gnu.tar");
    size_t row = 0;
    while (row < listing.Rows.size() && listing.Rows[row].FullName != "docs\\readme.md") ++row;
    ASSERT_LT(row, listing.Rows.size());
    // The selection has one flag per listing row, and only the readme's row is set.
    std::vector<bool> selected(listing.Rows.size(), false);
    selected[row] = true;
    test::ScratchDir scratch;
    QuietHost host;
    const auto result = RunOp(opExtract, kDir + "gnu.tar", (scratch.path() / "out").string(), host, selected);
    ASSERT_TRUE(result.Ok) << result.Error;
    // The docs folder appears only because the selected file needs it.
    EXPECT_EQ(Below(scratch.path() / "out"), (std::set<std::string>{"docs", "docs/readme.md"}));
    EXPECT_EQ(test::ReadFile(scratch.path() / "out" / "docs" / "readme.md"), test::ReadmeText());
}

TEST(LibarchiveExtract, ListingShowsFilesWithTheirMethods) {
    const auto listing = ListArchive(kDir + "pax.tar.xz");
    ASSERT_FALSE(listing.Rows.empty());
    for (const auto& r : listing.Rows) EXPECT_EQ(r.Method, "XZ") << r.FullName;
    // A single compressed file lists as one row named after the file with the .gz suffix removed.
    const auto single = ListArchive(kDir + "notes.txt.gz");
    ASSERT_EQ(single.Rows.size(), 1u);
    EXPECT_EQ(single.Rows[0].FullName, "notes.txt");
}

TEST(LibarchiveExtract, ATarHoldingAZipOpensAsTar) {
    for (const char* file : {"zip_inside.tar", "zip_inside_v7.tar"}) {
        const auto listing = ListArchive(kDir + file);
        ASSERT_EQ(listing.Rows.size(), 2u) << file;
        EXPECT_EQ(listing.Rows[0].FullName, "inner.zip") << file;
    }
}

TEST(LibarchiveExtract, TestingChecksTheCompressedStream) {
    test::ScratchDir scratch;
    QuietHost host;
    EXPECT_TRUE(RunOp(opTest, kDir + "pax.tar.xz", "", host).Ok);
    EXPECT_TRUE(RunOp(opTest, kDir + "lzma2.7z", "", host).Ok);
    // A flipped byte inside the xz stream fails its check.
    std::string bytes = test::ReadFile(kDir + "pax.tar.xz");
    // XOR with 0x55 flips four bits, so the byte always changes.
    bytes[bytes.size() / 2] ^= 0x55;
    test::WriteFile(scratch.path() / "bad.tar.xz", bytes);
    const auto bad = RunOp(opTest, (scratch.path() / "bad.tar.xz").string(), "", host);
    EXPECT_FALSE(bad.Ok);
    EXPECT_FALSE(bad.Error.empty());
}

TEST(LibarchiveExtract, ADamagedArchiveLeavesNoPartialFile) {
    test::ScratchDir scratch;
    std::string bytes = test::ReadFile(kDir + "pax.tar.gz");
    // Keeping only the first half of the gzip stream makes decompression fail partway through the
    // tree.
    bytes.resize(bytes.size() / 2);
    test::WriteFile(scratch.path() / "cut.tar.gz", bytes);
    QuietHost host;
    const auto result = RunOp(opExtract, (scratch.path() / "cut.tar.gz").string(), (scratch.path() / "out").string(), host);
    EXPECT_FALSE(result.Ok);
    // If no output folder was made, there is nothing to inspect.
    if (!fs::exists(scratch.path() / "out")) return;
    for (const auto& p : Below(scratch.path() / "out")) {
        // No name may carry the .vur- prefix that temporary outputs use.
        EXPECT_EQ(p.find(".vur-"), std::string::npos) << p;
        // The lambda turns the relative path back into the tree's backslash form for the lookup.
        const auto* node = FindNode([&] {
            std::string n = p;
            std::replace(n.begin(), n.end(), '/', '\\');
            return n;
        }());
        ASSERT_NE(node, nullptr) << p;
        if (node->Kind == EntryKind::File) {
            // Any file left behind must hold its complete bytes, not a cut-off prefix.
            EXPECT_TRUE(test::ReadFile(scratch.path() / "out" / p) == node->Data) << p << " is partial";
        }
    }
}

TEST(LibarchiveExtract, Encrypted7zNamesTheEntry) {
    test::ScratchDir scratch;
    QuietHost host;
    const auto result = RunOp(opExtract, kDir + "encrypted.7z", (scratch.path() / "out").string(), host);
    EXPECT_FALSE(result.Ok);
    // rfind at position 0 is a prefix test, so the message only has to start with "Cannot decrypt
    // ".
    EXPECT_EQ(result.Error.rfind("Cannot decrypt ", 0), 0u) << result.Error;
}

}  // namespace
}  // namespace vur
