// SPDX-License-Identifier: MIT
// PendingOutput: a file appears under its final name only when committed, whole, never over a name it may not replace; no temporary file stays behind, leftovers of killed runs are removed.
#include "core/pending_output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>

#include "../test_util.h"
#include "base/pending_files.h"
#include "base/unique_fd.h"
#include "core_util.h"

namespace vur {
namespace {

// Records the pending-file announcements; answers nothing.
class AnnouncingHost : public Host {
public:
    // Records each PendingFile call; the parameterised test expects the last call to carry an
    // empty path once the output is gone.
    std::vector<std::string> pending;
    void Status(const std::string&) override {}
    void Warning(const std::string&) override {}
    // Answers no to any overwrite question.
    bool AskOverwrite(const std::string&) override { return false; }
    void PendingFile(const std::string& path) override { pending.push_back(path); }
};

// Sorted leaf names of one folder, not recursive, so comparisons ignore directory order.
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
    // When Commit is not called, the output is only abandoned as the object leaves scope at the
    // end of the inner block.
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
    // O_DIRECTORY makes the open fail unless the path is a folder, so Valid also confirms the
    // handle's kind.
    const UniqueFd dirFd(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(dirFd.Valid());
    {
        // Replace::Any is used in every case, yet the folder case still expects Commit to return
        // false.
        PendingOutput out(host, dirFd.Get(), final.string(), "out.bin", PendingOutput::Replace::Any);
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
    // A null content means a folder must remain, and an empty one means no entry at all.
    if (!c.content) {
        EXPECT_TRUE(fs::is_directory(final)) << c.what;
    } else if (content.empty()) {
        EXPECT_FALSE(fs::exists(final)) << c.what;
    } else {
        EXPECT_EQ(ReadFile(final), content) << c.what;
    }
    // Exactly one name, or none, may remain: a temporary file left after commit or abandonment
    // would show here.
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

// The handle is to a regular file, so the output cannot be made: Ok is false, nothing is announced
// to the host, and the folder keeps only plain.
TEST(PendingOutput, NoFileWhenTheFolderHandleIsNotAFolder) {
    ScratchDir dir;
    WriteFile(dir.path() / "plain", "x");
    const UniqueFd notDir(::open((dir.path() / "plain").c_str(), O_RDONLY | O_CLOEXEC));
    AnnouncingHost host;
    PendingOutput out(host, notDir.Get(), (dir.path() / "out.bin").string(), "out.bin", PendingOutput::Replace::No);
    EXPECT_FALSE(out.Ok());
    EXPECT_TRUE(host.pending.empty());
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"plain"});
}

// Turns the temporary-names mode on or off for one scope. The destructor always sets it back to
// false, not to its earlier value.
struct TNamesOnly {
    explicit TNamesOnly(bool on) { UseTemporaryNamesOnly(on); }
    ~TNamesOnly() { UseTemporaryNamesOnly(false); }
};

// Owns a folder descriptor and closes it on scope exit; the open result is not checked here.
struct TDir {
    int fd;
    explicit TDir(const fs::path& p) : fd(::open(p.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
    ~TDir() { ::close(fd); }
};

TEST(PendingOutput, ReplacesOnlyWhatItMay) {
    using R = PendingOutput::Replace;
    struct TCase {
        const char* what;
        R replace;
        bool before;  // a file is at the name when the output is made
        bool after;   // a new file takes the name while the output is written
        bool replaced;
    };
    const TCase cases[] = {
        {"free name", R::No, false, false, true},
        {"taken while writing, not to be replaced", R::No, false, true, false},
        {"taken while writing, may be replaced", R::Any, false, true, true},
        {"the file that was there", R::Same, true, false, true},
        {"a file put in place of the one that was there", R::Same, true, true, false},
        {"a file that appeared where none was", R::Same, false, true, false},
    };
    // Every case runs twice, once with the default unnamed file and once with temporary names, and
    // must give the same outcome.
    for (const bool namesOnly : {false, true}) {
        const TNamesOnly mode(namesOnly);
        for (const TCase& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (namesOnly ? ", temporary names" : ", unnamed file"));
            ScratchDir d;
            const std::string full = d / "out.bin";
            if (c.before) WriteFile(full, "before");
            test::RecordingHost host;
            const TDir dir(d.path());
            {
                PendingOutput out(host, dir.fd, full, "out.bin", c.replace);
                ASSERT_TRUE(out.Ok()) << out.Failure();
                EXPECT_EQ(out.Unnamed(), !namesOnly);
                out.Stream().Write("new", 3);
                // Writing elsewhere and renaming over the final name swaps in a different file in
                // one step, as a concurrent writer would.
                if (c.after) {
                    WriteFile(d / "other", "appeared");
                    fs::rename(d / "other", full);
                }
                EXPECT_EQ(out.Commit(), c.replaced);
                if (!c.replaced) {
                    // A refused commit reports the final path with "File exists", whichever mode
                    // made the file.
                    EXPECT_EQ(out.Failure(), "Cannot create " + full + ": File exists");
                }
            }
            // When the commit is refused, the file that took the name keeps it with its content
            // intact.
            EXPECT_EQ(ReadFile(full), c.replaced ? "new" : "appeared");
            EXPECT_EQ(Names(d.path()), std::vector<std::string>{"out.bin"});
        }
    }
}

TEST(PendingOutput, AnArchiveGoesOnlyOverARegularFile) {
    ScratchDir d;
    const std::string full = d / "node";
    // A FIFO at the name: Replace::Same must refuse it at construction, and lstat then shows it
    // untouched.
    ASSERT_EQ(::mkfifo(full.c_str(), 0600), 0);
    test::RecordingHost host;
    const TDir dir(d.path());
    PendingOutput out(host, dir.fd, full, "node", PendingOutput::Replace::Same);
    EXPECT_FALSE(out.Ok());
    EXPECT_EQ(out.Failure(), "Cannot create " + full + ": not a regular file");
    struct stat st;
    ASSERT_EQ(::lstat(full.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST(PendingOutput, LeftoversOfKilledRunsAreRemovedAndLiveOnesKept) {
    ScratchDir d;
    WriteFile(d / ".vur-abcdefghij.tmp", "left by a killed run");
    // The middle of this name is five characters against the ten of the other two, so it does not
    // have the shape RemoveLeftovers removes.
    WriteFile(d / ".vur-short.tmp", "not a name the program makes");
    WriteFile(d / "keep.txt", "the user's");
    // A writer that is still alive holds its lock.
    WriteFile(d / ".vur-LIVE012345.tmp", "being written");
    const int live = ::open((d / ".vur-LIVE012345.tmp").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(live, 0);
    // An open-file-description lock with l_len 0 covers the whole file. Unlike a classic POSIX
    // lock, it conflicts even with another descriptor in the same process, so RemoveLeftovers sees
    // this file as in use.
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    ASSERT_EQ(::fcntl(live, F_OFD_SETLK, &fl), 0);

    const TDir dir(d.path());
    RemoveLeftovers(dir.fd);
    ::close(live);
    EXPECT_EQ(Names(d.path()), (std::vector<std::string>{".vur-LIVE012345.tmp", ".vur-short.tmp", "keep.txt"}));
}

TEST(PendingOutput, TemporaryNamesAreLockedWhileWritten) {
    ScratchDir d;
    const TNamesOnly mode(true);
    test::RecordingHost host;
    const TDir dir(d.path());
    PendingOutput out(host, dir.fd, d / "new.bin", "new.bin", PendingOutput::Replace::No);
    ASSERT_TRUE(out.Ok());
    out.Stream().Write("data", 4);
    // While it is being written, the only entry is a temporary name.
    const auto names = Names(d.path());
    ASSERT_EQ(names.size(), 1u);
    EXPECT_TRUE(IsTemporaryName(names[0])) << names[0];
    // Cleanup leaves it alone because the writer holds its lock.
    RemoveLeftovers(dir.fd);
    EXPECT_EQ(Names(d.path()), names);
    ASSERT_TRUE(out.Commit());
    EXPECT_EQ(Names(d.path()), std::vector<std::string>{"new.bin"});
}

// Where outputs have temporary names, a signal at any moment of writing and
// putting them into place leaves the whole file or nothing under the final
// name, and no temporary file.
TEST(PendingOutput, ASignalAtAnyMomentLeavesNoTemporaryFile) {
    const std::string data(100000, 'v');
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE(round);
        ScratchDir d;
        // The child writes and commits the same output forever, so only the signal ends it.
        const pid_t pid = ::fork();
        if (pid == 0) {
            // The cleanup handler has to be in place before any output exists, so that a signal at
            // any later moment is covered.
            InstallPendingCleanup();
            UseTemporaryNamesOnly(true);
            test::RecordingHost host;
            const TDir dir(d.path());
            for (;;) {
                PendingOutput out(host, dir.fd, d / "out.bin", "out.bin", PendingOutput::Replace::Any);
                out.Stream().Write(data.data(), data.size());
                out.Commit();
            }
        }
        ::usleep(static_cast<useconds_t>(2000 + 300 * round));
        ::kill(pid, SIGTERM);
        int status = 0;
        ::waitpid(pid, &status, 0);
        // The child must have died by the signal; a normal exit would mean the loop was never
        // interrupted.
        ASSERT_TRUE(WIFSIGNALED(status));
        // Whatever remains must be out.bin at its full 100000 bytes: no temporary name and no
        // partial file.
        for (const auto& n : Names(d.path())) {
            EXPECT_EQ(n, "out.bin");
            EXPECT_EQ(ReadFile(d / n).size(), data.size());
        }
    }
}

}  // namespace
}  // namespace vur
