// SPDX-License-Identifier: MIT
// PendingOutput: a file appears under its final name only when committed, whole, and nothing else stays behind.
#include <gtest/gtest.h>
#include <fcntl.h>

#include "../test_util.h"
#include "base/unique_fd.h"
#include "core/pending_output.h"

namespace vur {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::ScratchDir;
using test::WriteFile;

// Records the pending-file announcements; answers nothing.
class AnnouncingHost : public Host {
public:
    std::vector<std::string> pending;
    void Status(const std::string&) override {}
    void Warning(const std::string&) override {}
    bool AskOverwrite(const std::string&) override { return false; }
    void PendingFile(const std::string& path) override { pending.push_back(path); }
};

std::vector<std::string> Names(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

enum class Before { Nothing, File, Folder };

struct Case {
    const char* what;
    Before before;
    bool commit;           // Commit called (otherwise the object just goes)
    bool committed;        // what Commit returns
    const char* content;   // the final name's content afterwards; null: a folder stays there, "" none
};

class PendingOutputTest : public ::testing::TestWithParam<Case> {};

TEST_P(PendingOutputTest, FinalNameOnlyWhenCommitted) {
    const Case& c = GetParam();
    ScratchDir dir;
    const fs::path final = dir.path() / "out.bin";
    if (c.before == Before::File) WriteFile(final, "old");
    if (c.before == Before::Folder) fs::create_directory(final);
    AnnouncingHost host;
    const UniqueFd dirFd(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(dirFd.Valid());
    {
        PendingOutput out(host, dirFd.Get(), dir.path().string(), "out.bin");
        ASSERT_TRUE(out.Ok());
        out.Stream().Write("new data", 8);
        // Until it is committed, the final name shows what was there before.
        EXPECT_EQ(Names(dir.path()), (c.before == Before::Nothing ? std::vector<std::string>{}
                                                                  : std::vector<std::string>{"out.bin"}))
            << c.what;
        if (c.commit) {
            EXPECT_EQ(out.Commit(), c.committed) << c.what;
        }
    }
    // Whatever happened, only the final name is left in the folder.
    const std::string content = c.content ? c.content : "";
    if (!c.content) {
        EXPECT_TRUE(fs::is_directory(final)) << c.what;
    } else if (content.empty()) {
        EXPECT_FALSE(fs::exists(final)) << c.what;
    } else {
        EXPECT_EQ(ReadFile(final), content) << c.what;
    }
    EXPECT_EQ(Names(dir.path()), (fs::exists(final) ? std::vector<std::string>{"out.bin"} : std::vector<std::string>{}))
        << c.what;
    // A temporary name announced to the host is withdrawn again.
    if (!host.pending.empty()) {
        EXPECT_EQ(host.pending.back(), "") << c.what;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PendingOutputTest,
    ::testing::Values(Case{"new file committed", Before::Nothing, true, true, "new data"},
                      Case{"existing file replaced", Before::File, true, true, "new data"},
                      Case{"new file abandoned", Before::Nothing, false, false, ""},
                      Case{"existing file kept when abandoned", Before::File, false, false, "old"},
                      Case{"a folder at the name is not replaced", Before::Folder, true, false, nullptr}));

TEST(PendingOutput, NoFileWhenTheFolderHandleIsNotAFolder) {
    ScratchDir dir;
    WriteFile(dir.path() / "plain", "x");
    const UniqueFd notDir(::open((dir.path() / "plain").c_str(), O_RDONLY | O_CLOEXEC));
    AnnouncingHost host;
    PendingOutput out(host, notDir.Get(), dir.path().string(), "out.bin");
    EXPECT_FALSE(out.Ok());
    EXPECT_TRUE(host.pending.empty());
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"plain"});
}

}  // namespace
}  // namespace vur
