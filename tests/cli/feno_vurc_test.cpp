// SPDX-License-Identifier: MIT
// FENO end to end through vurc: method 1 entries, "Best", single .feno files, damage.
#include <gtest/gtest.h>

#include "../test_util.h"
#include "base/stream.h"
#include "codecs/feno.h"

namespace vur {
namespace {

namespace fs = std::filesystem;
using test::Quote;
using test::ReadFile;
using test::ScratchDir;
using test::WriteFile;

std::string Vurc(const std::string& args) { return std::string(VURC_PATH) + " " + args; }

std::string Packed(const std::string& data) {
    MemoryStream out, src(data);
    auto f = NewFeno(out);
    int64_t entrySize = static_cast<int64_t>(data.size());
    FenoEncode(*f, entrySize, nullptr, src);
    return test::Bytes(out.Data());
}

// A single FENO file: 0xBA, the size as signed 64-bit little-endian, the stream.
std::string FenoFile(const std::string& data) {
    std::string f(1, '\xBA');
    uint64_t size = data.size();
    for (int i = 0; i < 8; ++i) f += static_cast<char>(size >> (8 * i));
    return f + Packed(data);
}

TEST(FenoVurc, EntriesOfMethodOneRoundTripAndFailTheirCrcWhenDamaged) {
    ScratchDir dir;
    const std::string text = test::SampleData(300000, 5, true);
    WriteFile(dir.path() / "t/big.txt", text);
    WriteFile(dir.path() / "t/small.txt", "abcabcabcabcabcabcabcabc");
    const std::string archive = dir / "a.vur";
    auto r = test::Run(Vurc("a -m feno " + Quote(archive) + " " + Quote(dir / "t")));
    ASSERT_EQ(r.code, 0) << r.out;
    r = test::Run(Vurc("l --tsv " + Quote(archive)));
    EXPECT_NE(r.out.find("big.txt\t300000\t"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\tFENO\t"), std::string::npos) << r.out;
    r = test::Run(Vurc("t " + Quote(archive)));
    EXPECT_EQ(r.code, 0) << r.out;
    r = test::Run(Vurc("x -o " + Quote(dir / "out") + " " + Quote(archive)));
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_TRUE(ReadFile(dir.path() / "out/t/big.txt") == text);
    EXPECT_EQ(ReadFile(dir.path() / "out/t/small.txt"), "abcabcabcabcabcabcabcabc");

    // "Best" without a PPMd trial to beat it writes FENO as well.
    const std::string best = dir / "b.vur";
    ASSERT_EQ(test::Run(Vurc("a -m best " + Quote(best) + " " + Quote(dir / "t"))).code, 0);
    EXPECT_NE(test::Run(Vurc("l --tsv " + Quote(best))).out.find("big.txt\t300000\t"), std::string::npos);

    // One flipped byte in the middle of the big entry's data.
    std::string bytes = ReadFile(archive);
    const size_t at = bytes.find("big.txt");
    ASSERT_NE(at, std::string::npos);
    bytes[at + 30000] = static_cast<char>(bytes[at + 30000] ^ 0x10);
    WriteFile(dir.path() / "bad.vur", bytes);
    r = test::Run(Vurc("t " + Quote(dir / "bad.vur")));
    EXPECT_NE(r.code, 0);
    EXPECT_NE(r.out.find("CRC failed in t\\big.txt"), std::string::npos) << r.out;
}

TEST(FenoVurc, SingleFenoFilesListAndExtract) {
    ScratchDir dir;
    const std::string data = test::SampleData(50000, 8, true) + test::SampleData(3000, 9);
    WriteFile(dir.path() / "notes.txt.feno", FenoFile(data));
    auto r = test::Run(Vurc("l --tsv " + Quote(dir / "notes.txt.feno")));
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("53000"), std::string::npos) << r.out;
    r = test::Run(Vurc("x -o " + Quote(dir / "out") + " " + Quote(dir / "notes.txt.feno")));
    ASSERT_EQ(r.code, 0) << r.out;
    bool found = false;
    for (const auto& e : fs::recursive_directory_iterator(dir.path() / "out"))
        if (e.is_regular_file()) {
            EXPECT_TRUE(ReadFile(e.path()) == data) << e.path();
            found = true;
        }
    EXPECT_TRUE(found);

    // Cut short: the stream runs out before the size is reached.
    const std::string whole = FenoFile(data);
    WriteFile(dir.path() / "cut.feno", whole.substr(0, whole.size() / 2));
    r = test::Run(Vurc("x -o " + Quote(dir / "cut") + " " + Quote(dir / "cut.feno")));
    EXPECT_NE(r.code, 0);
    EXPECT_NE(r.out.find("Data error"), std::string::npos) << r.out;

    // An empty file whose stream is missing altogether still has nothing lost.
    WriteFile(dir.path() / "empty.feno", std::string("\xBA") + std::string(8, '\0'));
    r = test::Run(Vurc("x -o " + Quote(dir / "empty") + " " + Quote(dir / "empty.feno")));
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(ReadFile(dir.path() / "empty/empty"), "");
}

}  // namespace
}  // namespace vur
