// SPDX-License-Identifier: MIT
// The operation worker driven through a recording host: add, extract, test, open, failures.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "../test_util.h"
#include "base/crc32.h"
#include "base/stream.h"
#include "core/archive.h"
#include "core/container.h"
#include "core/worker.h"
#include "core_util.h"

namespace vur {
namespace {

using test::FilesBelow;
using test::Le32;
using test::PakDirEntry;
using test::RecordingHost;
using test::StoreEntry;

TOperationResult Add(const std::string& archive, std::vector<std::string> sources, Host& host, int method = 0) {
    TOperationRequest r = test::AddRequest(archive, std::move(sources));
    r.Settings.MethodIndex = method;
    return RunOperation(r, host);
}

TOperationResult Extract(const std::string& archive, const std::string& dest, Host& host,
                         std::vector<bool> selected = {}, bool flat = false, TOperation op = opExtract) {
    TOperationRequest r = test::ExtractRequest(archive, dest, std::move(selected), flat);
    r.Operation = op;
    return RunOperation(r, host);
}

TEST(Worker, AddTreeThenExtractAllSelectedAndFlat) {
    ScratchDir d;
    WriteFile(d.path() / "src/a.txt", "alpha");
    WriteFile(d.path() / "src/sub/b.bin", test::SampleData(300000, 1));
    WriteFile(d.path() / "src/sub/deeper/c.txt", "");
    WriteFile(d.path() / "single.txt", "single");
    RecordingHost host;
    const auto added = Add(d / "out/x.vur", {d / "src", d / "single.txt"}, host);
    ASSERT_FALSE(added.Ok);  // the archive's folder does not exist
    EXPECT_EQ(added.Error, "Cannot create " + (d / "out/x.vur") + ": No such file or directory");
    ASSERT_TRUE(Add(d / "x.vur", {d / "src", d / "single.txt"}, host).Ok);
    EXPECT_TRUE(host.warnings.empty());
    EXPECT_NE(std::find(host.statuses.begin(), host.statuses.end(), "Adding src\\sub\\b.bin"), host.statuses.end());

    const auto list = ListArchive(d / "x.vur");
    std::vector<std::string> names;
    for (const auto& r : list.Rows) names.push_back(r.FullName);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"single.txt", "src\\a.txt", "src\\sub\\b.bin", "src\\sub\\deeper\\c.txt"}));

    ASSERT_TRUE(Extract(d / "x.vur", d / "all", host).Ok);
    EXPECT_EQ(FilesBelow(d.path() / "all"),
              (std::vector<std::string>{"single.txt", "src/a.txt", "src/sub/b.bin", "src/sub/deeper/c.txt"}));
    EXPECT_EQ(ReadFile(d.path() / "all/src/sub/b.bin"), test::SampleData(300000, 1));

    // One selected row, flat: the entry lands without its folders.
    size_t bRow = 0;
    for (size_t i = 0; i < list.Rows.size(); ++i)
        if (list.Rows[i].FullName == "src\\sub\\b.bin") bRow = i;
    std::vector<bool> sel(list.Rows.size(), false);
    sel[bRow] = true;
    fs::create_directories(d.path() / "flat");
    ASSERT_TRUE(Extract(d / "x.vur", d / "flat", host, sel, true).Ok);
    EXPECT_EQ(FilesBelow(d.path() / "flat"), std::vector<std::string>{"b.bin"});
    EXPECT_NE(std::find(host.statuses.begin(), host.statuses.end(), "Extracting b.bin"), host.statuses.end());
    EXPECT_TRUE(host.questions.empty());
}

TEST(Worker, SelectedRowsStopAfterTheLastOne) {
    // Rows 2 and 5 of 8 selected: garbage after entry 5 is never read.
    ScratchDir d;
    std::string bytes;
    for (char c = '0'; c < '6'; ++c) bytes += StoreEntry(std::string("e") + c, std::string("data") + c);
    bytes += "JUNKJUNK";
    WriteFile(d.path() / "x.vur", bytes);
    RecordingHost host;
    fs::create_directories(d.path() / "o");
    const auto r = Extract(d / "x.vur", d / "o", host, {false, false, true, false, false, true, false, false});
    ASSERT_TRUE(r.Ok) << r.Error;
    EXPECT_EQ(FilesBelow(d.path() / "o"), (std::vector<std::string>{"e2", "e5"}));
    // Without a selection the broken tail is met.
    fs::create_directories(d.path() / "p");
    EXPECT_EQ(Extract(d / "x.vur", d / "p", host).Error, "Archive header broken");
}

TEST(Worker, OverwriteQuestionYesReplacesReadOnlyNoKeeps) {
    ScratchDir d;
    WriteFile(d.path() / "x.vur", StoreEntry("a.txt", "new a") + StoreEntry("b.txt", "new b"));
    WriteFile(d.path() / "o/a.txt", "old a");
    WriteFile(d.path() / "o/b.txt", "old b");
    ::chmod((d / "o/a.txt").c_str(), 0444);
    RecordingHost host;
    host.answers = {true, false};
    const auto r = Extract(d / "x.vur", d / "o", host);
    ASSERT_TRUE(r.Ok) << r.Error;
    EXPECT_EQ(host.questions, (std::vector<std::string>{d / "o/a.txt already exists. Overwrite?",
                                                         d / "o/b.txt already exists. Overwrite?"}));
    EXPECT_EQ(ReadFile(d.path() / "o/a.txt"), "new a");
    EXPECT_EQ(ReadFile(d.path() / "o/b.txt"), "old b");
    EXPECT_EQ(r.Warnings, 0);

    // Opening an entry replaces an earlier copy without asking.
    host.questions.clear();
    const auto open = Extract(d / "x.vur", d / "o", host, {false, true}, false, opOpenEntry);
    ASSERT_TRUE(open.Ok);
    EXPECT_TRUE(host.questions.empty());
    EXPECT_EQ(open.OpenTarget, d / "o/b.txt");
    EXPECT_EQ(ReadFile(d.path() / "o/b.txt"), "new b");

    // A first selected entry left out for its name opens nothing, not the next one.
    WriteFile(d.path() / "hostile.vur", StoreEntry("..\\x.txt", "up") + StoreEntry("c.txt", "c"));
    const auto none = Extract(d / "hostile.vur", d / "o", host, {true, true}, false, opOpenEntry);
    ASSERT_TRUE(none.Ok);
    EXPECT_EQ(none.UnsafeNames, std::vector<std::string>{"..\\x.txt"});
    EXPECT_TRUE(none.OpenTarget.empty());
    EXPECT_EQ(ReadFile(d.path() / "o/c.txt"), "c");
}

TEST(Worker, HostileNamesAndPlantedLinksNeverWriteOutside) {
    ScratchDir d;
    fs::create_directories(d.path() / "dest");
    fs::create_directories(d.path() / "outside");
    WriteFile(d.path() / "outside/victim", "keep");
    fs::create_symlink(d.path() / "outside", d.path() / "dest/linkdir");
    fs::create_symlink(d.path() / "outside/victim", d.path() / "dest/linkfile");
    const std::vector<std::string> hostile = {"..\\escape",     "\\abs",           "/abs2",     "C:\\drive",
                                              "c:rel",          "a\\..\\..\\up",   "..",        "linkdir\\victim",
                                              "dir\\",          ""};
    std::string bytes;
    for (const auto& n : hostile) bytes += StoreEntry(n, "evil");
    bytes += StoreEntry("ok\\.\\good.txt", "fine");
    bytes += StoreEntry("linkfile", "replaced the link, not the target");
    WriteFile(d.path() / "x.vur", bytes);
    RecordingHost host;
    host.answers = {true};  // "linkfile" exists (as a link): Yes
    const auto r = Extract(d / "x.vur", d / "dest", host);
    ASSERT_TRUE(r.Ok) << r.Error;
    EXPECT_EQ(r.UnsafeNames, hostile);
    ASSERT_EQ(host.warnings.size(), 1u);  // one warning listing every skipped name
    EXPECT_EQ(host.warnings[0].rfind("Unsafe name skipped: ..\\escape\nUnsafe name skipped: \\abs\n", 0), 0u);
    EXPECT_EQ(ReadFile(d.path() / "outside/victim"), "keep");
    EXPECT_EQ(FilesBelow(d.path() / "outside"), std::vector<std::string>{"victim"});
    EXPECT_EQ(ReadFile(d.path() / "dest/ok/good.txt"), "fine");
    EXPECT_FALSE(fs::is_symlink(d.path() / "dest/linkfile"));
    EXPECT_EQ(ReadFile(d.path() / "dest/linkfile"), "replaced the link, not the target");
    EXPECT_FALSE(fs::exists(d.path() / "escape"));
    EXPECT_FALSE(fs::exists("/abs2"));
}

TEST(Worker, FailuresLeaveNothingHalfWritten) {
    ScratchDir d;
    WriteFile(d.path() / "src/a.txt", "alpha");
    WriteFile(d.path() / "src/big.bin", test::SampleData(1 << 20, 2));
    RecordingHost host;

    // A file that grows while it is added: "Size mismatch", and no archive at all.
    bool grown = false;
    host.onProgress = [&] {
        if (grown || host.statuses.back() != "Adding src\\big.bin") return;
        grown = true;
        std::ofstream(d.path() / "src/big.bin", std::ios::app) << "more";
    };
    // One worker: the progress callback runs while the file is being read.
    TOperationRequest grow;
    grow.Operation = opAddFolder;
    grow.ArchivePath = d / "x.vur";
    grow.Sources = {d / "src"};
    grow.Settings.MethodIndex = 0;
    grow.Jobs = 1;
    auto r = RunOperation(grow, host);
    EXPECT_FALSE(r.Ok);
    EXPECT_EQ(r.Error, "Size mismatch");
    EXPECT_EQ(FilesBelow(d.path()), (std::vector<std::string>{"src/a.txt", "src/big.bin"}));

    // Cancelled: the same clean end.
    host.onProgress = nullptr;
    host.cancel = true;
    r = Add(d / "x.vur", {d / "src"}, host);
    EXPECT_TRUE(r.Cancelled);
    EXPECT_FALSE(fs::exists(d.path() / "x.vur"));
    host.cancel = false;

    // A flipped data byte: "CRC failed in " + name when testing and extracting,
    // and the extracted file is not left behind.
    std::string bytes = StoreEntry("good.txt", "fine") + StoreEntry("dir\\bad.txt", std::string(1000, 'b'));
    bytes[bytes.size() - 10] ^= 1;
    WriteFile(d.path() / "bad.vur", bytes);
    TOperationRequest t;
    t.Operation = opTest;
    t.ArchivePath = d / "bad.vur";
    EXPECT_EQ(RunOperation(t, host).Error, "CRC failed in dir\\bad.txt");
    fs::create_directories(d.path() / "o");
    EXPECT_EQ(Extract(d / "bad.vur", d / "o", host).Error, "CRC failed in dir\\bad.txt");
    EXPECT_EQ(host.statuses.back(), "Extracting dir\\bad.txt");  // still showing while the error is
    EXPECT_EQ(FilesBelow(d.path() / "o"), std::vector<std::string>{"good.txt"});

    // An archive cut inside an entry's data fails the same way instead of looping.
    WriteFile(d.path() / "cut.vur", StoreEntry("c.bin", std::string(100000, 'c')).substr(0, 5000));
    fs::create_directories(d.path() / "c");
    EXPECT_EQ(Extract(d / "cut.vur", d / "c", host).Error, "CRC failed in c.bin");
    EXPECT_TRUE(FilesBelow(d.path() / "c").empty());

    // A file where a folder is needed: "Cannot create " + full path + the reason.
    WriteFile(d.path() / "f/a", "a file, not a folder");
    WriteFile(d.path() / "nested.vur", StoreEntry("a\\b.txt", "x"));
    EXPECT_EQ(Extract(d / "nested.vur", d / "f", host).Error,
              "Cannot create " + (d / "f/a/b.txt") + ": Not a directory");
    // A folder where the file goes is not a file to replace: no question.
    fs::create_directories(d.path() / "g/dir.txt");
    WriteFile(d.path() / "dir.vur", StoreEntry("dir.txt", "x"));
    host.questions.clear();
    host.answers = {true};
    EXPECT_EQ(Extract(d / "dir.vur", d / "g", host).Error, "Cannot create " + (d / "g/dir.txt") + ": File exists");
    EXPECT_TRUE(host.questions.empty());
    host.answers.clear();

    // Unknown methods fail on decoding only.
    std::string unknown = StoreEntry("u.txt", "x");
    unknown[4] = 9;
    WriteFile(d.path() / "unknown.vur", unknown);
    t.ArchivePath = d / "unknown.vur";
    EXPECT_EQ(RunOperation(t, host).Error, "Unknown method in u.txt");
}

// VUR2 entries are decoded two at a time; what the user sees must be what
// one at a time gives: first failure in archive order, nothing after it,
// questions about names an earlier entry writes.
TEST(Worker, EntriesTwoAtATimeKeepTheOrderOfOneAtATime) {
    ScratchDir d;
    auto bad = [](const std::string& name) {
        std::string e = StoreEntry(name, std::string(3000, 'z'));
        e[e.size() - 7] ^= 1;
        return e;
    };
    RecordingHost host;
    struct TCase {
        const char* what;
        std::string archive;
        std::string error;
        std::vector<std::string> files;
    };
    const std::vector<TCase> cases = {
        {"bad second", StoreEntry("1.txt", "one") + bad("2.txt") + StoreEntry("3.txt", "three"), "CRC failed in 2.txt",
         {"1.txt"}},
        {"bad first", bad("1.txt") + StoreEntry("2.txt", "two") + StoreEntry("3.txt", "three"), "CRC failed in 1.txt", {}},
        {"bad third", StoreEntry("1.txt", "one") + StoreEntry("2.txt", "two") + bad("3.txt") + StoreEntry("4.txt", "4"),
         "CRC failed in 3.txt", {"1.txt", "2.txt"}},
        {"header broken after a bad entry", StoreEntry("1.txt", "one") + bad("2.txt") + "VUR3junk",
         "CRC failed in 2.txt", {"1.txt"}},
        {"a file where the next entry needs a folder", StoreEntry("a", "file") + StoreEntry("a\\b.txt", "x"),
         "Cannot create " + (d / "o5/a/b.txt") + ": Not a directory", {"a"}},
    };
    int n = 0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::string dir = "o";
        dir += std::to_string(++n);
        WriteFile(d.path() / "t.vur", c.archive);
        fs::create_directories(d.path() / dir);
        EXPECT_EQ(Extract(d / "t.vur", d / dir, host).Error, c.error);
        EXPECT_EQ(FilesBelow(d.path() / dir), c.files);
        TOperationRequest t;
        t.Operation = opTest;
        t.ArchivePath = d / "t.vur";
        if (c.error.rfind("CRC", 0) == 0) {
            EXPECT_EQ(RunOperation(t, host).Error, c.error);
        }
    }

    // A long first entry while the short ones behind it finish (and one fails):
    // the same outcome whichever thread gets where first.
    WriteFile(d.path() / "long/first.txt", test::SampleData(2000000, 7, true));
    ASSERT_TRUE(Add(d / "long.vur", {d / "long/first.txt"}, host, 3).Ok);
    const std::string head = ReadFile(d.path() / "long.vur");
    WriteFile(d.path() / "t.vur", head + StoreEntry("2.txt", "two") + StoreEntry("3.txt", "three") + bad("4.txt") +
                                      StoreEntry("5.txt", "five"));
    fs::create_directories(d.path() / "long-out");
    EXPECT_EQ(Extract(d / "t.vur", d / "long-out", host).Error, "CRC failed in 4.txt");
    EXPECT_EQ(FilesBelow(d.path() / "long-out"), (std::vector<std::string>{"2.txt", "3.txt", "first.txt"}));
    EXPECT_TRUE(ReadFile(d.path() / "long-out/first.txt") == ReadFile(d.path() / "long/first.txt"));
    // The long first entry fails: nothing behind it is put into place, even
    // when more short entries are done than may wait for it.
    std::string broken = head;
    broken[broken.size() / 2] ^= 0x20;
    for (int i = 0; i < 40; ++i) broken += StoreEntry("short" + std::to_string(i), "s");
    WriteFile(d.path() / "t.vur", broken);
    fs::create_directories(d.path() / "long-bad");
    EXPECT_EQ(Extract(d / "t.vur", d / "long-bad", host).Error, "CRC failed in first.txt");
    EXPECT_TRUE(FilesBelow(d.path() / "long-bad").empty());
    WriteFile(d.path() / "t.vur", head + StoreEntry("2.txt", "two") + StoreEntry("first.txt", "again"));
    fs::create_directories(d.path() / "long-again");
    host.questions.clear();
    host.answers = {true};
    EXPECT_TRUE(Extract(d / "t.vur", d / "long-again", host).Ok);
    EXPECT_EQ(host.questions.size(), 1u);
    EXPECT_EQ(ReadFile(d.path() / "long-again/first.txt"), "again");

    // The same name twice: the second entry asks, whatever the first is still doing.
    const std::string twice = StoreEntry("same.txt", "first") + StoreEntry("same.txt", "second");
    WriteFile(d.path() / "twice.vur", twice);
    for (const bool yes : {true, false}) {
        const std::string dir = yes ? "yes" : "no";
        fs::create_directories(d.path() / dir);
        host.questions.clear();
        host.answers = {yes};
        EXPECT_TRUE(Extract(d / "twice.vur", d / dir, host).Ok);
        EXPECT_EQ(host.questions.size(), 1u);
        EXPECT_EQ(ReadFile(d.path() / dir / "same.txt"), yes ? "second" : "first");
    }

    // Many entries of real data, with a cancel half way: no partial files.
    WriteFile(d.path() / "src/a.bin", test::SampleData(600000, 3));
    WriteFile(d.path() / "src/b.txt", test::SampleData(500000, 4, true));
    WriteFile(d.path() / "src/c.bin", test::SampleData(400000, 5));
    WriteFile(d.path() / "src/d.txt", test::SampleData(700000, 6, true));
    ASSERT_TRUE(Add(d / "many.vur", {d / "src"}, host, 3).Ok);
    fs::create_directories(d.path() / "all");
    ASSERT_TRUE(Extract(d / "many.vur", d / "all", host).Ok);
    for (const char* f : {"a.bin", "b.txt", "c.bin", "d.txt"})
        EXPECT_TRUE(ReadFile(d.path() / "all/src" / f) == ReadFile(d.path() / "src" / f)) << f;
    // Cancelled once the third entry is under way.
    struct CancellingHost : RecordingHost {
        bool CancelRequested() override { return statuses.size() >= 3; }
    } canceller;
    fs::create_directories(d.path() / "cancel");
    EXPECT_TRUE(Extract(d / "many.vur", d / "cancel", canceller).Cancelled);
    const auto kept = FilesBelow(d.path() / "cancel");
    EXPECT_LE(kept.size(), 2u);
    for (const auto& f : kept) EXPECT_TRUE(ReadFile(d.path() / "cancel" / f) == ReadFile(d.path() / f)) << f;
}

TEST(Worker, AddingSkipsTheArchiveItselfAndUnreadableFiles) {
    ScratchDir d;
    WriteFile(d.path() / "tree/a.txt", "a");
    WriteFile(d.path() / "tree/b.txt", "b");
    fs::create_symlink(d.path() / "missing", d.path() / "tree/dangling");
    fs::create_symlink(d.path() / "tree", d.path() / "tree/loop");  // a link to a folder is not followed
    fs::create_symlink(d.path() / "tree/a.txt", d.path() / "tree/alink");
    ::mkfifo((d / "tree/fifo").c_str(), 0644);
    WriteFile(d.path() / "tree/x.vur", "an older archive in the way");
    WriteFile(d.path() / "tree/C:y", "a colon inside a path is only a character");
    RecordingHost host;
    const auto r = Add(d / "tree/x.vur", {d / "tree"}, host);
    ASSERT_TRUE(r.Ok) << r.Error;
    EXPECT_EQ(r.Warnings, 2);
    std::sort(host.warnings.begin(), host.warnings.end());
    EXPECT_EQ(host.warnings,
              (std::vector<std::string>{"Cannot open " + (d / "tree/dangling") + ": No such file or directory",
                                        "Cannot open " + (d / "tree/fifo")}));
    std::vector<std::string> names;
    for (const auto& row : ListArchive(d / "tree/x.vur").Rows) names.push_back(row.FullName);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"tree\\C:y", "tree\\a.txt", "tree\\alink", "tree\\b.txt"}));

    // A name that would read as a drive letter is left out like any other
    // name the archive cannot hold.
    WriteFile(d.path() / "C:x", "c");
    host.warnings.clear();
    ASSERT_TRUE(Add(d / "drive.vur", {d / "C:x", d / "tree/b.txt"}, host).Ok);
    EXPECT_EQ(host.warnings, std::vector<std::string>{"Cannot open " + (d / "C:x")});
    ASSERT_EQ(ListArchive(d / "drive.vur").Rows.size(), 1u);
}

TEST(Worker, TypesWithoutChecksumsOrSupport) {
    ScratchDir d;
    WriteFile(d.path() / "k.vur", std::string("\1VUR\7\3\5hello") + std::string(8, '\0'));
    WriteFile(d.path() / "p.pak", "PACK" + std::string(8, '\0'));
    RecordingHost host;
    fs::create_directories(d.path() / "o");
    EXPECT_EQ(Extract(d / "k.vur", d / "o", host).Error, "KIRBEL is not supported");
    EXPECT_TRUE(FilesBelow(d.path() / "o").empty());
    TOperationRequest t;
    t.Operation = opTest;
    t.ArchivePath = d / "p.pak";
    EXPECT_EQ(RunOperation(t, host).Error, "PAK archives cannot be tested: they hold no checksums");
}

TEST(Worker, SettingsChangedDuringAnAddApplyToTheFilesAfterIt) {
    ScratchDir d;
    WriteFile(d.path() / "a.txt", test::SampleData(5000, 5, true));
    WriteFile(d.path() / "b.txt", test::SampleData(5000, 6, true));
    class SwitchingHost : public RecordingHost {
    public:
        TCompressionSettings CurrentSettings(const TCompressionSettings& start) override {
            // The user picks FENO while the first file is being added.
            return statuses.size() > 1 ? TCompressionSettings{1, true} : start;
        }
    } host;
    TOperationRequest r;
    r.Operation = opAddFiles;
    r.ArchivePath = d / "x.vur";
    r.Sources = {d / "a.txt", d / "b.txt"};
    r.Settings.MethodIndex = 0;
    ASSERT_TRUE(RunOperation(r, host).Ok);
    const auto rows = ListArchive(d / "x.vur").Rows;
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].Method, "Store");
    EXPECT_EQ(rows[1].Method, "FENO");
}

TEST(Worker, PakEntriesAreCopiedAndAShortOneFails) {
    // Data at 12, directory after it: "maps/e1.bsp" (5 bytes), "x/cut" running past the end.
    const std::string pak = "PACK" + Le32(17) + Le32(128) + "hello" + PakDirEntry("maps/e1.bsp", 12, 5) +
                            PakDirEntry("x/cut", 14, 1000);
    ScratchDir d;
    WriteFile(d.path() / "q.pak", pak);
    RecordingHost host;
    const auto r = Extract(d / "q.pak", d / "o", host);
    EXPECT_EQ(r.Error, "Data error in x\\cut");
    EXPECT_EQ(ReadFile(d.path() / "o/maps/e1.bsp"), "hello");
    EXPECT_EQ(FilesBelow(d.path() / "o"), std::vector<std::string>{"maps/e1.bsp"});
}

TEST(Worker, PakEntriesSharingDataAreRefused) {
    struct Case {
        uint32_t offset, size;  // of "b"; "a" holds bytes 12..16
        const char* error;
    };
    const Case cases[] = {
        {17, 3, ""},                          // right after "a"
        {12, 0, ""},                          // empty: shares nothing
        {12, 5, "Overlapping data in b"},     // the same bytes
        {16, 2, "Overlapping data in b"},     // the last byte of "a" and one more
        {10, 3, "Overlapping data in b"},     // the first byte of "a" and two before
    };
    for (const Case& c : cases) {
        const std::string pak = "PACK" + Le32(20) + Le32(128) + "helloxyz" + PakDirEntry("a", 12, 5) +
                                PakDirEntry("b", c.offset, c.size);
        ScratchDir d;
        WriteFile(d.path() / "q.pak", pak);
        RecordingHost host;
        const auto r = Extract(d / "q.pak", d / "o", host);
        EXPECT_EQ(r.Error, c.error) << c.offset << "+" << c.size;
        EXPECT_EQ(ReadFile(d.path() / "o/a"), "hello");
        EXPECT_EQ(fs::exists(d.path() / "o/b"), *c.error == '\0') << c.offset << "+" << c.size;
    }
}

TEST(Worker, ItemsToProcess) {
    EXPECT_EQ(ItemsToProcess({}, 8), 8u);
    EXPECT_EQ(ItemsToProcess({false, false, true, false, false, true, false, false}, 8), 6u);
    EXPECT_EQ(ItemsToProcess({false, false}, 2), 2u);
}

}  // namespace
}  // namespace vur

namespace vur {
namespace {

// Going on after a failed entry, two entries at a time as one at a time:
// every sound entry is written, each failure is a warning in archive order,
// and the first one fails the operation at the end.
TEST(Worker, KeepGoingTwoAtATime) {
    ScratchDir d;
    auto bad = [](const std::string& name) {
        std::string e = StoreEntry(name, std::string(3000, 'z'));
        e[e.size() - 7] ^= 1;
        return e;
    };
    WriteFile(d.path() / "t.vur", StoreEntry("1.txt", "one") + bad("2.txt") + StoreEntry("3.txt", "three") + bad("4.txt") +
                                      StoreEntry("5.txt", std::string(5000, 'f')));
    for (const TOperation op : {opExtract, opTest}) {
        RecordingHost host;
        TOperationRequest r;
        r.Operation = op;
        r.ArchivePath = d / "t.vur";
        r.Destination = d / "o";
        r.KeepGoing = true;
        const auto result = RunOperation(r, host);
        EXPECT_EQ(result.Error, "CRC failed in 2.txt");
        EXPECT_EQ(result.FailedEntries, 2);
        EXPECT_EQ(host.warnings, (std::vector<std::string>{"CRC failed in 2.txt", "CRC failed in 4.txt"}));
        if (op == opExtract) {
            EXPECT_EQ(FilesBelow(d.path() / "o"), (std::vector<std::string>{"1.txt", "3.txt", "5.txt"}));
        }
    }
}

}  // namespace
}  // namespace vur
