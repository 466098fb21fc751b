// SPDX-License-Identifier: MIT
// vurc with -m bzip2: the filter chosen for a picture, round trips, a damaged stream.
#include <gtest/gtest.h>

#include <string>

#include "../test_util.h"

namespace vur {
namespace {

using test::Quote;
using test::ReadFile;
using test::ScratchDir;
using test::WriteFile;

// Arguments are joined unquoted, so callers must Quote every path.
std::string Vurc(const std::string& args) { return std::string(VURC_PATH) + " " + args; }

// Writes v little-endian into four bytes that must already exist at offset at.
void Put32(std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
}

// A 24-bit BMP of a smooth gradient, the kind of file Pic is for.
std::string Picture(int width, int height) {
    // 54 bytes hold the 14-byte file header and the 40-byte info header; the size 40 is written at
    // offset 14.
    std::string b(54, '\0');
    b[0] = 'B';
    b[1] = 'M';
    // Rows are padded to a multiple of 4 bytes: width 300 gives 900 bytes, already aligned, while
    // width 5 would give 15, rounded to 16.
    const int row = (width * 3 + 3) & ~3;
    // Total file size goes at offset 2 and the pixel data offset at 10; a positive height at 22
    // means rows run bottom-up.
    Put32(b, 2, static_cast<uint32_t>(54 + row * height));
    Put32(b, 10, 54);
    Put32(b, 14, 40);
    Put32(b, 18, static_cast<uint32_t>(width));
    Put32(b, 22, static_cast<uint32_t>(height));
    b[26] = 1;
    b[28] = 24;
    for (int y = 0; y < height; ++y) {
        std::string line(static_cast<size_t>(row), '\0');
        for (int x = 0; x < width; ++x) {
            // Each channel changes slowly with x and y and wraps modulo 256 through the char cast.
            line[x * 3] = static_cast<char>(x + y);
            line[x * 3 + 1] = static_cast<char>(2 * x + (y * x) / 64);
            line[x * 3 + 2] = static_cast<char>(3 * y + x / 3);
        }
        b += line;
    }
    return b;
}

// The method column of the only row of "vurc l --tsv".
std::string MethodOf(const std::string& archive) {
    const auto r = test::Run(Vurc("l --tsv " + Quote(archive)));
    EXPECT_EQ(r.code, 0) << r.out;
    size_t at = 0;
    // Three tabs are skipped to reach the fourth column; name, size and packed size come first,
    // then the method.
    for (int tab = 0; tab < 3; ++tab) at = r.out.find('\t', at) + 1;
    return r.out.substr(at, r.out.find('\t', at) - at);
}

TEST(VurcBzip2, PictureGetsPicBzip2OnlyWithFilters) {
    ScratchDir dir;
    const std::string pic = Picture(300, 200);
    WriteFile(dir.path() / "pic.bmp", pic);
    struct Case {
        const char* flags;
        const char* method;
    };
    // Unless filters are turned off, the picture gets the Pic filter in front of BZip2.
    for (const Case& c : {Case{"-m bzip2", "Pic BZip2"}, Case{"-m bzip2 --no-filters", "BZip2"}}) {
        // Naming each archive and output after its method lets both cases share one scratch
        // folder.
        const std::string archive = dir / (std::string(c.method) + ".vur");
        auto r = test::Run(Vurc(std::string("a ") + c.flags + " " + Quote(archive) + " " + Quote(dir / "pic.bmp")));
        ASSERT_EQ(r.code, 0) << r.out;
        EXPECT_EQ(MethodOf(archive), c.method);
        r = test::Run(Vurc("t " + Quote(archive)));
        EXPECT_EQ(r.code, 0) << r.out;
        const std::string out = dir / (std::string(c.method) + ".out");
        r = test::Run(Vurc("e -o " + Quote(out) + " " + Quote(archive)));
        ASSERT_EQ(r.code, 0) << r.out;
        // e extracts flat, so pic.bmp lands directly inside the output folder.
        EXPECT_TRUE(ReadFile(out + "/pic.bmp") == pic) << c.method;
    }
}

TEST(VurcBzip2, DamagedStreamFailsTheCrc) {
    ScratchDir dir;
    WriteFile(dir.path() / "t.txt", test::SampleData(300000, 21, true));
    const std::string archive = dir / "a.vur";
    auto r = test::Run(Vurc("a -m bzip2 " + Quote(archive) + " " + Quote(dir / "t.txt")));
    ASSERT_EQ(r.code, 0) << r.out;
    // Plain text gets no filter, so the archive holds a bare bzip2 stream whose header "BZh9" can
    // be found.
    ASSERT_EQ(MethodOf(archive), "BZip2");
    std::string bytes = ReadFile(archive);
    const size_t start = bytes.find("BZh9");
    ASSERT_NE(start, std::string::npos);
    // Zero the second half of the stream: its end marker and the last block are gone.
    for (size_t i = start + (bytes.size() - start) / 2; i < bytes.size(); ++i) bytes[i] = 0;
    WriteFile(dir.path() / "bad.vur", bytes);
    r = test::Run(Vurc("t " + Quote(dir / "bad.vur")));
    // Testing fails with exit code 2, and the message names the entry whose CRC did not match.
    EXPECT_EQ(r.code, 2) << r.out;
    EXPECT_NE(r.out.find("CRC failed in t.txt"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace vur
