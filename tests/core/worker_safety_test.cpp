// SPDX-License-Identifier: MIT
// The worker against hostile archives and a hostile file system: free space, long paths, flat names, races, durability.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>

#include "../test_util.h"
#include "base/error.h"
#include "base/stream.h"
#include "core/archive.h"
#include "core/space_check.h"
#include "core/worker.h"
#include "core_util.h"

// Every fsync of the program passes through here, so a test can see which
// files were flushed to the disk.
namespace {
// Records fstat results for every fsync of the program. The mutex is needed because fsync may be
// called from more than one thread.
std::mutex g_syncLock;
std::vector<struct stat> g_synced;
}  // namespace

// Defined with C linkage in the test binary, this takes the place of the library's fsync. The real
// call goes through syscall, because calling fsync here would call this function again. An fd that
// fstat cannot describe is still synced but is not recorded.
extern "C" int fsync(int fd) {
    struct stat st;
    if (::fstat(fd, &st) == 0) {
        const std::lock_guard<std::mutex> guard(g_syncLock);
        g_synced.push_back(st);
    }
    return static_cast<int>(::syscall(SYS_fsync, fd));
}

namespace vur {
namespace {

using test::FilesBelow;
using test::StoreEntry;

// A Store entry whose header records size but holds only data.
std::string EntryClaiming(const std::string& name, uint32_t size, const std::string& data) {
    std::string e = StoreEntry(name, data);
    // The size field follows "VUR2", the method byte, the name and its NUL. For "huge.bin" that is
    // 5 + 8 + 1 = 14. The packed size and the CRC still describe the real data.
    const size_t at = 5 + name.size() + 1;
    for (int i = 0; i < 4; ++i) e[at + i] = static_cast<char>(size >> (8 * i));
    return e;
}

// Makes every free-space query return a fixed value for the probe's lifetime, and clears the
// override on destruction so the value does not reach other tests.
struct TProbe {
    explicit TProbe(int64_t free) {
        SetFreeSpaceProbe([free](const std::string&) { return free; });
    }
    ~TProbe() { SetFreeSpaceProbe(nullptr); }
};

TEST(WorkerSafety, ExtractionThatDoesNotFitWritesNothing) {
    ScratchDir d;
    WriteFile(d / "a.vur", StoreEntry("small.txt", "0123456789") + EntryClaiming("huge.bin", 1u << 30, "tiny") +
                               StoreEntry("more.txt", std::string(5000, 'm')));
    struct TCase {
        const char* what;
        std::vector<bool> selected;
        std::string error;  // empty: extracted
    };
    const std::string dest = d / "out";
    // The expected needs come from the recorded sizes, not the stored bytes. Everything: 10 +
    // 1,073,741,824 + 5000 = 1,073,746,834. The hostile entry alone: 1,073,741,824. What fits: 10
    // + 5000 bytes, under the 100,000 free.
    const TCase cases[] = {
        {"everything", {}, "Not enough free space in " + dest + ": 1,073,746,834 bytes needed, 100,000 free"},
        {"the hostile entry", {false, true, false},
         "Not enough free space in " + dest + ": 1,073,741,824 bytes needed, 100,000 free"},
        {"what fits", {true, false, true}, ""},
    };
    const TProbe probe(100000);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Removing the destination first lets each failing case check that the destination was not
        // created.
        fs::remove_all(dest);
        test::RecordingHost host;
        const auto r = RunOperation(test::ExtractRequest(d / "a.vur", dest, c.selected), host);
        EXPECT_EQ(r.Error, c.error);
        if (c.error.empty())
            EXPECT_EQ(FilesBelow(dest), (std::vector<std::string>{"more.txt", "small.txt"}));
        else
            EXPECT_FALSE(fs::exists(dest)) << "the destination was created";
    }
}

// Rows are file entries only: folder entries ahead of them do not shift the
// selection the free-space check adds up. Formats where passing over an entry
// decodes it (a compressed tar) are checked entry by entry instead of by a
// first pass, with the same message.
TEST(WorkerSafety, FreeSpaceOfTheSelectedRowsAmongFolders) {
    ScratchDir d;
    fs::create_directories(d / "src/a/b");
    WriteFile(d / "src/a/b/small.txt", "0123456789");
    WriteFile(d / "src/big.bin", std::string(200000, 'x'));
    const std::string dest = d / "out";
    const TProbe probe(100000);
    for (const char* name : {"t.zip", "t.tar.gz"}) {
        SCOPED_TRACE(name);
        const std::string archive = d / name;
        test::RecordingHost adding;
        ASSERT_EQ(RunOperation(test::AddRequest(archive, {d / "src"}), adding).Error, "");
        const auto rows = ListArchive(archive).Rows;
        // Only the two files are rows; the folders src/a and src/a/b are not. A selection indexed
        // by row is therefore not shifted by them.
        ASSERT_EQ(rows.size(), 2u);
        std::vector<bool> small(2), big(2);
        // Marks each selection by name rather than by position, because the order of rows differs
        // by format.
        for (size_t i = 0; i < rows.size(); ++i) (rows[i].Name == "big.bin" ? big : small)[i] = true;
        fs::remove_all(dest);
        test::RecordingHost host;
        // The big file's 200,000 bytes exceed the 100,000 the probe reports.
        EXPECT_EQ(RunOperation(test::ExtractRequest(archive, dest, big), host).Error,
                  "Not enough free space in " + dest + ": 200,000 bytes needed, 100,000 free");
        EXPECT_FALSE(fs::exists(dest / fs::path("src") / "big.bin"));
        fs::remove_all(dest);
        EXPECT_EQ(RunOperation(test::ExtractRequest(archive, dest, small), host).Error, "");
        EXPECT_TRUE(fs::exists(dest / fs::path("src") / "a" / "b" / "small.txt"));
    }
}

// The same against a real small file system, where one can be mounted.
TEST(WorkerSafety, ExtractionOntoASmallFileSystem) {
    ScratchDir d;
    const std::string mnt = d / "small";
    fs::create_directories(mnt);
    // Mounting needs privileges, so the test is skipped where the mount fails. A 1 MiB tmpfs is
    // smaller than the claimed entry.
    if (::mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=1m") != 0) GTEST_SKIP() << "cannot mount a tmpfs here";
    struct TUnmount {
        std::string at;
        // Declared after the scratch folder, this is destroyed first, so the mount is detached
        // before the folder is removed. MNT_DETACH detaches even while the mount is busy.
        ~TUnmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{mnt};
    WriteFile(d / "a.vur", StoreEntry("a.txt", "a") + EntryClaiming("b.bin", 3u << 20, "tiny"));
    test::RecordingHost host;
    const auto r = RunOperation(test::ExtractRequest(d / "a.vur", mnt), host);
    // Needed is 1 + 3 MiB (3,145,728) = 3,145,729. The free amount depends on the tmpfs, so only
    // the prefix is checked; rfind at position 0 acts as a starts-with test.
    EXPECT_EQ(r.Error.rfind("Not enough free space in " + mnt + ": 3,145,729 bytes needed, ", 0), 0u) << r.Error;
    EXPECT_TRUE(fs::is_empty(mnt));
}

TEST(WorkerSafety, NamesTooLongForTheSystemAreSkippedAsUnsafe) {
    ScratchDir d;
    // A deep destination, so that a name the archive can hold makes a path
    // longer than the system's limit.
    std::string dest = d.path().string();
    // Twelve 200-character folders make the destination alone over 2,400 characters long. The
    // 300-character name exceeds a single component's limit (255 on common Linux file systems),
    // and the deep name adds about 2,000 characters more, past the whole-path limit.
    for (int i = 0; i < 12; ++i) dest += "/" + std::string(200, 'd');
    fs::create_directories(dest);
    std::string deep;
    for (int i = 0; i < 10; ++i) deep += std::string(200, 'p') + "\\";
    deep += "f.txt";
    const std::string longComponent(300, 'c');
    WriteFile(d / "a.vur", StoreEntry("first.txt", "1") + StoreEntry(longComponent, "2") + StoreEntry(deep, "3") +
                               StoreEntry("last.txt", "4"));
    test::RecordingHost host;
    const auto r = RunOperation(test::ExtractRequest(d / "a.vur", dest), host);
    ASSERT_TRUE(r.Ok) << r.Error;
    // Both names are reported in archive order and gathered into one warning joined by newlines.
    // The entries around them are still extracted.
    EXPECT_EQ(r.UnsafeNames, (std::vector<std::string>{longComponent, deep}));
    ASSERT_EQ(host.warnings.size(), 1u);
    EXPECT_EQ(host.warnings[0], "Unsafe name skipped: " + longComponent + "\nUnsafe name skipped: " + deep);
    EXPECT_EQ(FilesBelow(dest), (std::vector<std::string>{"first.txt", "last.txt"}));
}

TEST(WorkerSafety, FlatExtractionStripsBothSeparators) {
    ScratchDir d;
    // The names mix '/' and '\\' in both orders; flat extraction must keep only the part after the
    // last separator of either kind.
    WriteFile(d / "a.vur", StoreEntry("a/b/one.txt", "1") + StoreEntry("c\\d/two.txt", "2") +
                               StoreEntry("e/f\\three.txt", "3"));
    test::RecordingHost host;
    const auto r = RunOperation(test::ExtractRequest(d / "a.vur", d / "out", {true, true, true}, true), host);
    ASSERT_TRUE(r.Ok) << r.Error;
    EXPECT_EQ(FilesBelow(d.path() / "out"), (std::vector<std::string>{"one.txt", "three.txt", "two.txt"}));
}

// A file that takes an output's name while the operation runs is not
// replaced: the user was never asked about it.
TEST(WorkerSafety, FilesThatAppearDuringTheOperationAreNotReplaced) {
    ScratchDir d;
    WriteFile(d / "src/big.bin", test::SampleData(300000, 7));
    WriteFile(d / "a.vur", StoreEntry("big.bin", test::SampleData(300000, 8)));
    struct TCase {
        const char* what;
        TOperationRequest request;
        std::string appears;
    };
    const TCase cases[] = {
        {"the archive being written", test::AddRequest(d / "new.vur", {d / "src"}), d / "new.vur"},
        {"an extracted file", test::ExtractRequest(d / "a.vur", d / "out"), d / "out/big.bin"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        test::RecordingHost host;
        // For an extraction, the file is planted only once the worker has made the output folder,
        // which is after the checks and questions that come before writing. For an add, it is
        // planted on the first progress report. In both cases it is planted once.
        host.onProgress = [&] {
            if (fs::exists(d.path() / "out") || c.request.Operation != opExtract) {
                if (!fs::exists(c.appears)) WriteFile(c.appears, "someone else's");
            }
        };
        const auto r = RunOperation(c.request, host);
        // The operation fails on EEXIST instead of replacing the planted file, and the planted
        // contents survive.
        EXPECT_EQ(r.Error, "Cannot create " + c.appears + ": File exists");
        EXPECT_EQ(ReadFile(c.appears), "someone else's");
        // An extraction leaves only big.bin in out. An add leaves src, a.vur and new.vur in d. A
        // temporary file left beside the output would raise either count.
        EXPECT_EQ(FilesBelow(fs::path(c.appears).parent_path()).size(),
                  c.request.Operation == opExtract ? 1u : 3u);  // no temporary file beside it
    }
}

TEST(WorkerSafety, ArchivesAreWrittenOnlyOverRegularFiles) {
    ScratchDir d;
    WriteFile(d / "src/a.txt", "a");
    // A FIFO stands where the archive goes. Afterwards lstat must still see the FIFO, so it was
    // neither written through nor replaced.
    ASSERT_EQ(::mkfifo((d / "pipe").c_str(), 0600), 0);
    test::RecordingHost host;
    const auto r = RunOperation(test::AddRequest(d / "pipe", {d / "src"}), host);
    EXPECT_EQ(r.Error, "Cannot create " + (d / "pipe") + ": not a regular file");
    struct stat st;
    ASSERT_EQ(::lstat((d / "pipe").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// The new archive and its folder reach the disk before the add reports
// success; extracted files are not flushed one by one.
TEST(WorkerSafety, TheNewArchiveIsFlushedToTheDisk) {
    ScratchDir d;
    WriteFile(d / "src/a.txt", "a");
    WriteFile(d / "src/b.txt", "b");
    // Files are matched by device and inode because fsync sees only a descriptor, never a path.
    auto synced = [](const std::string& path) {
        struct stat want;
        if (::stat(path.c_str(), &want) != 0) return false;
        const std::lock_guard<std::mutex> guard(g_syncLock);
        return std::any_of(g_synced.begin(), g_synced.end(), [&](const struct stat& s) {
            return s.st_dev == want.st_dev && s.st_ino == want.st_ino;
        });
    };
    {
        const std::lock_guard<std::mutex> guard(g_syncLock);
        // Clears the record so that only this operation's fsync calls are counted.
        g_synced.clear();
    }
    test::RecordingHost host;
    ASSERT_TRUE(RunOperation(test::AddRequest(d / "x.vur", {d / "src"}), host).Ok);
    EXPECT_TRUE(synced(d / "x.vur"));
    // Syncing the folder as well puts the archive's new name on disk, not only its contents.
    EXPECT_TRUE(synced(d.path().string()));

    {
        const std::lock_guard<std::mutex> guard(g_syncLock);
        g_synced.clear();
    }
    ASSERT_TRUE(RunOperation(test::ExtractRequest(d / "x.vur", d / "out"), host).Ok);
    const std::lock_guard<std::mutex> guard(g_syncLock);
    // The extraction makes no fsync call at all.
    EXPECT_TRUE(g_synced.empty());
}

TEST(WorkerSafety, SystemErrorsCarryTheirReason) {
    // Every write to /dev/full fails with ENOSPC. Because Write may buffer, the error can surface
    // at Close instead; either way the message carries the system's reason text.
    auto out = FileStream::Open("/dev/full", OpenMode::ReadWrite);
    ASSERT_TRUE(out);
    const std::string data(200000, 'x');
    try {
        out->Write(data.data(), data.size());
        out->Close();
        FAIL() << "writing to /dev/full succeeded";
    } catch (const VurError& e) {
        EXPECT_STREQ(e.what(), "Cannot write /dev/full: No space left on device");
    }
}

}  // namespace
}  // namespace vur
