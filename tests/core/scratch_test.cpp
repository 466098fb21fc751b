// SPDX-License-Identifier: MIT
// Entry scratch space: the same bytes back whether they stayed in memory or went to a temporary file.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include "../test_util.h"
#include "base/stream.h"
#include "core/scratch.h"

namespace vur {
namespace {

TEST(ScratchStream, GivesBackWhatWasWrittenAndPatchedInMemoryOrSpilled) {
    test::ScratchDir dir;
    const int dirFd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dirFd, 0);
    ScratchStream s(dirFd, dir.path().string(), 100000);
    // Sizes below, at and past the memory limit, each written, patched near
    // the start (as an entry header is) and cut back (as a trial is).
    for (const size_t n : {size_t{0}, size_t{1000}, size_t{100000}, size_t{300001}}) {
        std::string data = test::SampleData(n + 50, static_cast<uint32_t>(n));
        s.Write(data.data(), data.size());
        if (n > 10) {
            s.Seek(3);
            s.Write("xyz", 3);
            data.replace(3, 3, "xyz");
        }
        s.Truncate(static_cast<int64_t>(n));
        data.resize(n);
        TFragment f = s.Take();
        EXPECT_EQ(f.Size(), static_cast<int64_t>(n));
        MemoryStream out;
        uint8_t buffer[4096];
        f.CopyTo(out, buffer, sizeof buffer);
        EXPECT_EQ(test::Bytes(out.Data()), data) << n << " bytes";
        EXPECT_EQ(s.Tell(), 0) << "empty again after Take";
    }
    // Nothing is left behind in the folder.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    ::close(dirFd);
}

}  // namespace
}  // namespace vur
