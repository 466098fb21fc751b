// SPDX-License-Identifier: MIT
// Folders, links, specials, modes and times of extracted entries, and that none of them reaches outside the destination.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/error.h"
#include "core/entry_output.h"
#include "core/safe_path.h"
#include "../test_util.h"

namespace vur {
namespace {

namespace fs = std::filesystem;

// The result is dereferenced without a check, so every name passed here must be one that
// SafeComponents accepts.
std::vector<std::string> Parts(const std::string& name) { return *SafeComponents(name); }

// Only the name, kind and link target are set. For a file entry, the target names an earlier entry
// that shares its data.
ArchiveEntry Entry(const std::string& name, EntryKind kind, const std::string& target = "") {
    ArchiveEntry e;
    e.Name = name;
    e.Kind = kind;
    e.LinkTarget = target;
    return e;
}

// The destination is the "dest" folder inside a scratch folder, with outside.txt placed beside it
// so tests have a real file outside to aim links at. Warnings from EntryOutput are kept in the
// order they arrive.
struct Extraction {
    test::ScratchDir scratch;
    std::string root = scratch / "dest";
    std::vector<std::string> warnings;
    std::unique_ptr<DestinationDir> dest;
    std::unique_ptr<EntryOutput> out;
    Extraction() {
        // The folder must exist before DestinationDir is built on it.
        fs::create_directories(root);
        test::WriteFile(scratch / "outside.txt", "outside\n");
        dest = std::make_unique<DestinationDir>(root);
        // EntryOutput holds a reference to *dest. Because dest is declared before out, out is
        // destroyed first.
        out = std::make_unique<EntryOutput>(*dest, [this](const std::string& w) { warnings.push_back(w); });
    }
    // A file written the way the worker does, then reported placed.
    void File(const std::string& name, const std::string& data, const std::string& sharesWith = "") {
        // The bytes are written directly, and FilePlaced then tells EntryOutput about a file it
        // did not write; sharesWith goes in as the link target.
        test::WriteFile(root + "/" + name, data);
        ArchiveEntry e = Entry(name, EntryKind::File, sharesWith);
        out->FilePlaced(Parts(name), e);
    }
    std::string At(const std::string& rel) const { return root + "/" + rel; }
};

TEST(EntryOutput, LinkTargetsInsideTheDestination) {
    struct Case {
        const char* Link;
        const char* Target;
        bool Inside;
    };
    // Targets resolve from the link's folder. "d/a" to "../x" climbs from d back to the root and
    // stays inside, while "a" to "../x" climbs above it. ".." counts only before any ordinary
    // name, so "sub/../x" is refused even though it ends inside. Empty and absolute targets are
    // refused too.
    const Case kCases[] = {
        {"a", "hello.txt", true},        {"a", "sub/x", true},           {"a", "./x", true},
        {"a", ".", true},                {"d/a", "../x", true},          {"d/e/a", "../../x", true},
        {"a", "..", false},              {"a", "../x", false},           {"d/a", "../../x", false},
        {"a", "/etc/passwd", false},     {"a", "", false},               {"a", "sub/../x", false},
        {"a", "sub/../../x", false},     {"d/a", "x/../../..", false},   {"a", "x//..//..", false},
    };
    // TargetInside is static and only compares names, so no files are touched.
    for (const auto& c : kCases)
        EXPECT_EQ(EntryOutput::TargetInside(Parts(c.Link), c.Target), c.Inside) << c.Link << " -> " << c.Target;
}

TEST(EntryOutput, SymbolicLinksAreMadeOnlyWhenTheyStayInside) {
    Extraction x;
    // hello.txt does not exist; a link whose target stays inside is made without checking that the
    // target is there.
    EXPECT_TRUE(x.out->MakeSymlink(Parts("ok"), Entry("ok", EntryKind::Symlink, "hello.txt")));
    // The entry name uses '\' while Parts gets '/', and the link is still made at d/up with its
    // target unchanged.
    EXPECT_TRUE(x.out->MakeSymlink(Parts("d/up"), Entry("d\\up", EntryKind::Symlink, "../hello.txt")));
    EXPECT_FALSE(x.out->MakeSymlink(Parts("out"), Entry("out", EntryKind::Symlink, "../outside.txt")));
    EXPECT_FALSE(x.out->MakeSymlink(Parts("abs"), Entry("abs", EntryKind::Symlink, "/etc")));
    EXPECT_EQ(fs::read_symlink(x.At("ok")), "hello.txt");
    EXPECT_EQ(fs::read_symlink(x.At("d/up")), "../hello.txt");
    EXPECT_FALSE(fs::exists(fs::symlink_status(x.At("out"))));
    EXPECT_FALSE(fs::exists(fs::symlink_status(x.At("abs"))));
    // Each refused link adds one warning naming the entry and leaves nothing on disk.
    ASSERT_EQ(x.warnings.size(), 2u);
    EXPECT_EQ(x.warnings[0], "Link pointing outside the destination skipped: out");
    EXPECT_EQ(x.warnings[1], "Link pointing outside the destination skipped: abs");
}

TEST(EntryOutput, ALinkReplacesAnExistingFileWhole) {
    Extraction x;
    test::WriteFile(x.At("name"), "old");
    ArchiveEntry e = Entry("name", EntryKind::Symlink, "target");
    // MTime is in nanoseconds: 1500000000 seconds times 10^9.
    e.MTime = int64_t{1500000000} * 1000000000;
    EXPECT_TRUE(x.out->MakeSymlink(Parts("name"), e));
    EXPECT_EQ(fs::read_symlink(x.At("name")), "target");
    struct stat st;
    // lstat reads the link itself, so the time checked is the link's own and not that of its
    // missing target.
    ASSERT_EQ(::lstat(x.At("name").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1500000000);
    // Nothing temporary is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(x.root), fs::directory_iterator()), 1);
}

TEST(EntryOutput, NothingIsCreatedThroughALinkInTheDestination) {
    Extraction x;
    // "escape" is a real symlink inside dest that points at the scratch folder. Anything created
    // below it would land outside the destination, so both calls are refused with one warning
    // each.
    fs::create_directory_symlink(x.scratch.path(), x.At("escape"));
    EXPECT_FALSE(x.out->MakeSymlink(Parts("escape/l"), Entry("escape\\l", EntryKind::Symlink, "x")));
    EXPECT_FALSE(x.out->MakeFolder(Parts("escape/f"), Entry("escape\\f", EntryKind::Folder)));
    EXPECT_FALSE(fs::exists(fs::symlink_status(x.scratch / "l")));
    EXPECT_FALSE(fs::exists(x.scratch / "f"));
    EXPECT_EQ(x.warnings.size(), 2u);
}

TEST(EntryOutput, HardLinksNameOnlyFilesOfThisExtraction) {
    Extraction x;
    x.File("hello.txt", "Hello\n");
    // A hard link target is given in archive form with '\' separators and must name a file this
    // extraction placed.
    EXPECT_TRUE(x.out->MakeHardlink(Parts("d/same"), Entry("d\\same", EntryKind::Hardlink, "hello.txt")));
    // A link to a link of this extraction is a link to its file.
    EXPECT_TRUE(x.out->MakeHardlink(Parts("again"), Entry("again", EntryKind::Hardlink, "d\\same")));
    // This file is on disk in the destination but was never reported through FilePlaced, so
    // linking to it is refused.
    test::WriteFile(x.At("preexisting.txt"), "mine");
    const char* kRefused[][2] = {
        {"out", "..\\outside.txt"}, {"abs", "/etc/passwd"}, {"pre", "preexisting.txt"}, {"none", "missing.txt"},
    };
    for (const auto& r : kRefused)
        EXPECT_FALSE(x.out->MakeHardlink(Parts(r[0]), Entry(r[0], EntryKind::Hardlink, r[1]))) << r[0];
    struct stat a, b, c;
    ASSERT_EQ(::stat(x.At("hello.txt").c_str(), &a), 0);
    ASSERT_EQ(::stat(x.At("d/same").c_str(), &b), 0);
    ASSERT_EQ(::stat(x.At("again").c_str(), &c), 0);
    // Equal inode numbers show the three names are one file, not copies.
    EXPECT_EQ(a.st_ino, b.st_ino);
    EXPECT_EQ(a.st_ino, c.st_ino);
    for (const auto& r : kRefused) EXPECT_FALSE(fs::exists(x.At(r[0]))) << r[0];
    ASSERT_EQ(x.warnings.size(), 4u);
    // Warnings follow the order of kRefused; only the first text is checked.
    EXPECT_EQ(x.warnings[0], "Hard link to a file not extracted skipped: out");
}

TEST(EntryOutput, AHardLinkDoesNotFollowAFileReplacedSinceIt) {
    Extraction x;
    x.File("hello.txt", "Hello\n");
    // Once hello.txt has been placed, it is swapped for a symlink to outside.txt. The hard link
    // must not follow it, and nothing is created.
    fs::remove(x.At("hello.txt"));
    fs::create_symlink(x.scratch / "outside.txt", x.At("hello.txt"));
    EXPECT_FALSE(x.out->MakeHardlink(Parts("l"), Entry("l", EntryKind::Hardlink, "hello.txt")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(x.At("l"))));
}

TEST(EntryOutput, DataWrittenWithTheLastNameIsSharedWithTheFirst) {
    // cpio: the first name comes empty, the last one carries the data.
    Extraction x;
    x.File("first.txt", "");
    // first.txt was placed empty. When last.txt arrives with the data and names first.txt, both
    // names must end as one inode holding the data.
    x.File("last.txt", "shared\n", "first.txt");
    EXPECT_EQ(test::ReadFile(x.At("first.txt")), "shared\n");
    struct stat a, b;
    ASSERT_EQ(::stat(x.At("first.txt").c_str(), &a), 0);
    ASSERT_EQ(::stat(x.At("last.txt").c_str(), &b), 0);
    EXPECT_EQ(a.st_ino, b.st_ino);
}

TEST(EntryOutput, EveryEarlierNameGetsTheDataOfTheLast) {
    // cpio with three names: b empty, a a hard link to b, c the data naming b.
    // Found in review: a kept the empty file.
    Extraction x;
    x.File("b", "");
    // Here a is a hard link to the still-empty b. When c then brings the data for b, a must be
    // joined to c too, or it would keep the empty content.
    EXPECT_TRUE(x.out->MakeHardlink(Parts("a"), Entry("a", EntryKind::Hardlink, "b")));
    x.File("c", "data3\n", "b");
    struct stat a, b, c;
    ASSERT_EQ(::stat(x.At("a").c_str(), &a), 0);
    ASSERT_EQ(::stat(x.At("b").c_str(), &b), 0);
    ASSERT_EQ(::stat(x.At("c").c_str(), &c), 0);
    EXPECT_EQ(a.st_ino, c.st_ino);
    EXPECT_EQ(b.st_ino, c.st_ino);
    EXPECT_EQ(test::ReadFile(x.At("a")), "data3\n");
}

TEST(EntryOutput, SpecialsAreNeverCreated) {
    Extraction x;
    // SkipSpecial only warns; the destination stays empty.
    x.out->SkipSpecial(Entry("dev\\null", EntryKind::Special));
    ASSERT_EQ(x.warnings.size(), 1u);
    EXPECT_EQ(x.warnings[0], "Device, FIFO or socket skipped: dev\\null");
    EXPECT_TRUE(fs::is_empty(x.root));
}

TEST(EntryOutput, FileModesKeepOnlyPermissionBitsAndTimesAreSet) {
    test::ScratchDir dir;
    const std::string path = dir / "f";
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ArchiveEntry e = Entry("f", EntryKind::File);
    // 06755 carries the setuid and setgid bits; after ApplyAttributes only 0755 may remain.
    e.Mode = 06755;
    // The nanosecond time splits into 1614834367 seconds and 123456789 nanoseconds, and both parts
    // must be set.
    e.MTime = int64_t{1614834367} * 1000000000 + 123456789;
    EntryOutput::ApplyAttributes(fd, e);
    ::close(fd);
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    EXPECT_EQ(st.st_mtim.tv_sec, 1614834367);
    EXPECT_EQ(st.st_mtim.tv_nsec, 123456789);
}

TEST(EntryOutput, FolderModesAndTimesAreSetLastDeepestFirst) {
    Extraction x;
    ArchiveEntry outer = Entry("a", EntryKind::Folder);
    // 01777 includes the sticky bit, which is dropped, leaving 0777.
    outer.Mode = 01777;
    outer.MTime = int64_t{1400000000} * 1000000000;
    ArchiveEntry inner = Entry("a\\b", EntryKind::Folder);
    // 0500 leaves b without write permission. Set at once, it would block the files written into b
    // afterwards, and each write would also change the folder times.
    inner.Mode = 0500;
    inner.MTime = int64_t{1300000000} * 1000000000;
    ASSERT_TRUE(x.out->MakeFolder(Parts("a"), outer));
    ASSERT_TRUE(x.out->MakeFolder(Parts("a/b"), inner));
    // Written after the folders, as archives list them first.
    x.File("a/b/file.txt", "x");
    x.File("a/other.txt", "y");
    // Finish applies the saved folder modes and times only now, deepest folder first, so a
    // parent's mode is set after its children have been dealt with.
    x.out->Finish();
    struct stat a, b;
    ASSERT_EQ(::stat(x.At("a").c_str(), &a), 0);
    ASSERT_EQ(::stat(x.At("a/b").c_str(), &b), 0);
    EXPECT_EQ(a.st_mode & 07777, 0777u);
    EXPECT_EQ(b.st_mode & 07777, 0500u);
    EXPECT_EQ(a.st_mtim.tv_sec, 1400000000);
    EXPECT_EQ(b.st_mtim.tv_sec, 1300000000);
    ::chmod(x.At("a/b").c_str(), 0700);  // let the scratch folder go
}

}  // namespace
}  // namespace vur
