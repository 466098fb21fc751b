// SPDX-License-Identifier: MIT
// "Best": the trials run side by side for files and one after the other for
// other streams, and both give the same archive bytes.
#include <gtest/gtest.h>

#include <random>

#include "../test_util.h"
#include "base/error.h"
#include "base/stream.h"
#include "core/container.h"
#include "core/host.h"
#include "core/pipeline.h"

namespace vur {
namespace {

using test::ScratchDir;

struct TCase {
    const char* Name;
    std::string Data;
    int Method;  // the method the entry must end up with
};

// A megabyte of noise twice: PPMd's heap runs out and its model restarts
// before the repeat, which FENO's 32 MiB window still sees.
std::string RepeatedNoise() {
    std::mt19937 rng(4);
    std::string block(1000000, '\0');
    for (auto& c : block) c = static_cast<char>(rng());
    return block + block;
}

std::string Noise(size_t n) {
    std::mt19937 rng(5);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(rng());
    return s;
}

std::vector<TCase> Cases() {
    return {
        {"text.txt", test::SampleData(300000, 3, true), 2},
        {"repeats.bin", RepeatedNoise(), 1},
        {"noise.bin", Noise(100000), 0},
        {"small.txt", test::SampleData(5000, 6, true), -1},  // under the side-by-side size
    };
}

// Adds every case with "Best"; from files when dir is given, else from memory.
std::vector<uint8_t> Archive(const std::vector<TCase>& cases, const ScratchDir* dir,
                             std::function<void(ByteStream&)> watch = {}) {
    MemoryStream archive;
    TVur2 v(archive);
    TCompressionSettings best;
    for (const TCase& c : cases) {
        TFileHeader h;
        h.Archive = &archive;
        h.Name = c.Name;
        h.Size = static_cast<int64_t>(c.Data.size());
        std::unique_ptr<ByteStream> source;
        if (dir) {
            test::WriteFile(dir->path() / c.Name, c.Data);
            source = FileStream::Open((dir->path() / c.Name).string(), OpenMode::Read);
        } else {
            source = std::make_unique<MemoryStream>(c.Data);
        }
        if (watch) watch(*source);
        WriteEntry(v, h, best, *source);
        if (c.Method >= 0) {
            EXPECT_EQ(h.Method, c.Method) << c.Name;
        }
    }
    return archive.Data();
}

TEST(Best, TrialsSideBySideGiveTheBytesOfTrialsInTurn) {
    ScratchDir dir;
    const auto cases = Cases();
    const auto fromFiles = Archive(cases, &dir);
    const auto fromMemory = Archive(cases, nullptr);
    EXPECT_TRUE(fromFiles == fromMemory);

    // And the archive reads back.
    MemoryStream archive(fromFiles);
    TVur2 v(archive);
    TFileHeader h;
    h.Archive = &archive;
    for (const TCase& c : cases) {
        ASSERT_TRUE(ReadVur2Header(h));
        MemoryStream out;
        DecodeEntry(v, h, &out);
        EXPECT_TRUE(test::Bytes(out.Data()) == c.Data) << c.Name;
    }
    EXPECT_FALSE(ReadVur2Header(h));
}

TEST(Best, CancelDuringTheTrialsStopsBothAndLeavesTheStateUsable) {
    ScratchDir dir;
    MemoryStream archive;
    TVur2 v(archive);
    TCompressionSettings best;
    const std::string data = test::SampleData(2000000, 8, true);
    test::WriteFile(dir.path() / "big.txt", data);
    auto source = FileStream::Open((dir.path() / "big.txt").string(), OpenMode::Read);
    source->Observer = [&](size_t) {
        if (source->Tell() > 500000) throw CancelledError();
    };
    TFileHeader h;
    h.Archive = &archive;
    h.Name = "big.txt";
    h.Size = static_cast<int64_t>(data.size());
    EXPECT_THROW(WriteEntry(v, h, best, *source), CancelledError);

    // The same codec object then writes a sound entry.
    archive.Truncate(0);
    source->Observer = nullptr;
    source->Seek(0);
    WriteEntry(v, h, best, *source);
    MemoryStream in(archive.Data());
    TVur2 r(in);
    TFileHeader g;
    g.Archive = &in;
    ASSERT_TRUE(ReadVur2Header(g));
    MemoryStream out;
    DecodeEntry(r, g, &out);
    EXPECT_TRUE(test::Bytes(out.Data()) == data);
}

}  // namespace
}  // namespace vur
