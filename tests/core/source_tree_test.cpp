// SPDX-License-Identifier: MIT
// Adding and links: targets outside the added folder are left out unless followed on request, and nothing swapped in after the walk is read.
#include "core/source_tree.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "../test_util.h"
#include "core/archive.h"
#include "core_util.h"

namespace vur {
namespace {

// Sorts the names so that the comparisons below do not depend on the order in which the walk or
// the archive lists entries.
std::vector<std::string> EntryNames(const std::string& archive) {
    std::vector<std::string> names;
    for (const auto& row : ListArchive(archive).Rows) names.push_back(row.FullName);
    std::sort(names.begin(), names.end());
    return names;
}

// Only "inside" points into the added folder, so it is always stored. "out" (relative) and "out2"
// (absolute) both resolve to secret.txt outside it, so they are left out with a warning unless
// FollowLinks is set.
TEST(SourceTree, LinksOutsideTheFolderAreFollowedOnlyOnRequest) {
    ScratchDir d;
    WriteFile(d / "tree/a.txt", "a");
    WriteFile(d / "secret.txt", "root only");
    fs::create_directories(d.path() / "outside");
    WriteFile(d / "outside/o.txt", "o");
    fs::create_symlink("a.txt", d.path() / "tree/inside");
    fs::create_symlink("../secret.txt", d.path() / "tree/out");
    // The target is spelled through tree/.., so its text begins inside the folder; the expected
    // warning shows that it still counts as outside.
    fs::create_symlink(d.path() / "tree/../secret.txt", d.path() / "tree/out2");
    fs::create_symlink("../outside", d.path() / "tree/dir");  // folders behind links are never walked
    const std::string warning = ": link to a file outside the folder being added";
    struct TCase {
        bool follow;
        std::vector<std::string> names;
        std::vector<std::string> warnings;
    };
    // The warnings are sorted before they are compared, so out2 is listed before out: after the
    // common prefix ".../tree/out" comes '2' (0x32) against ':' (0x3A).
    const TCase cases[] = {
        {false, {"tree\\a.txt", "tree\\inside"}, {"Cannot open " + (d / "tree/out2") + warning,
                                                   "Cannot open " + (d / "tree/out") + warning}},
        {true, {"tree\\a.txt", "tree\\inside", "tree\\out", "tree\\out2"}, {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.follow ? "following links" : "not following links");
        test::RecordingHost host;
        auto req = test::AddRequest(d / "x.vur", {d / "tree"});
        req.FollowLinks = c.follow;
        const auto r = RunOperation(req, host);
        ASSERT_TRUE(r.Ok) << r.Error;
        std::sort(host.warnings.begin(), host.warnings.end());
        EXPECT_EQ(host.warnings, c.warnings);
        EXPECT_EQ(EntryNames(d / "x.vur"), c.names);
        // Removing the archive lets each case start with no file at x.vur.
        fs::remove(d.path() / "x.vur");
    }
    // A link the user names is the user's choice.
    test::RecordingHost host;
    // Added by name, the link is stored as "out" without FollowLinks and without the folder
    // prefix.
    ASSERT_TRUE(RunOperation(test::AddRequest(d / "y.vur", {d / "tree/out"}), host).Ok);
    EXPECT_EQ(EntryNames(d / "y.vur"), std::vector<std::string>{"out"});
}

// A file or folder swapped for a link after the walk found it is not read
// through the link.
TEST(SourceTree, SwapsAfterTheWalkAreNotFollowed) {
    ScratchDir d;
    WriteFile(d / "secret/s.txt", "root only");
    const std::string big = test::SampleData(300000, 3);
    struct TCase {
        const char* what;
        std::string victim;  // below tree
        std::function<void()> swap;
    };
    const TCase cases[] = {
        {"file", "b.txt",
         [&] {
             fs::remove(d.path() / "tree/b.txt");
             fs::create_symlink(d.path() / "secret/s.txt", d.path() / "tree/b.txt");
         }},
        {"folder", "sub/s.txt",
         [&] {
             fs::rename(d.path() / "tree/sub", d.path() / "moved");
             fs::create_symlink(d.path() / "secret", d.path() / "tree/sub");
         }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Rebuilds the tree from scratch, because the previous case's swap left a link or a moved
        // folder behind.
        fs::remove_all(d.path() / "tree");
        fs::remove_all(d.path() / "moved");
        WriteFile(d / "tree/a.bin", big);  // read first: the swap happens while it is read
        WriteFile(d / ("tree/" + c.victim), "harmless");
        // A tree that does not follow links, with callbacks that drop messages and answer true and
        // false respectively.
        SourceTree tree(false, {[](const std::string&) {}, [](const std::string&) { return true; },
                                [](const struct stat&) { return false; }});
        tree.Collect(d / "tree");
        // Both files are found while they are still plain, so a refusal below can only come from
        // the swap that follows.
        ASSERT_EQ(tree.Files().size(), 2u);
        c.swap();
        for (const auto& f : tree.Files()) {
            std::string reason;
            // The victim's path now leads through a link into secret, so Open must refuse it with
            // a reason. a.bin is untouched and must open.
            const int fd = tree.Open(f, &reason);
            if (f.Name == "tree/a.bin") {
                EXPECT_GE(fd, 0) << reason;
            } else {
                EXPECT_LT(fd, 0);
                EXPECT_FALSE(reason.empty());
            }
            if (fd >= 0) ::close(fd);
        }
    }
}

}  // namespace
}  // namespace vur
