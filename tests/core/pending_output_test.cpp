// SPDX-License-Identifier: MIT
// Outputs put into place: never over a name that may not be replaced, no temporary file left, leftovers of killed runs removed.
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
#include "safety_util.h"

namespace vur {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::ScratchDir;
using test::WriteFile;

std::vector<std::string> Names(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

struct TNamesOnly {
    explicit TNamesOnly(bool on) { UseTemporaryNamesOnly(on); }
    ~TNamesOnly() { UseTemporaryNamesOnly(false); }
};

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
                if (c.after) {
                    WriteFile(d / "other", "appeared");
                    fs::rename(d / "other", full);
                }
                EXPECT_EQ(out.Commit(), c.replaced);
                if (!c.replaced) {
                    EXPECT_EQ(out.Failure(), "Cannot create " + full + ": File exists");
                }
            }
            EXPECT_EQ(ReadFile(full), c.replaced ? "new" : "appeared");
            EXPECT_EQ(Names(d.path()), std::vector<std::string>{"out.bin"});
        }
    }
}

TEST(PendingOutput, AnArchiveGoesOnlyOverARegularFile) {
    ScratchDir d;
    const std::string full = d / "node";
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
    WriteFile(d / ".vur-short.tmp", "not a name the program makes");
    WriteFile(d / "keep.txt", "the user's");
    // A writer that is still alive holds its lock.
    WriteFile(d / ".vur-LIVE012345.tmp", "being written");
    const int live = ::open((d / ".vur-LIVE012345.tmp").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(live, 0);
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
    const auto names = Names(d.path());
    ASSERT_EQ(names.size(), 1u);
    EXPECT_TRUE(IsTemporaryName(names[0])) << names[0];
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
        const pid_t pid = ::fork();
        if (pid == 0) {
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
        ASSERT_TRUE(WIFSIGNALED(status));
        for (const auto& n : Names(d.path())) {
            EXPECT_EQ(n, "out.bin");
            EXPECT_EQ(ReadFile(d / n).size(), data.size());
        }
    }
}

}  // namespace
}  // namespace vur
