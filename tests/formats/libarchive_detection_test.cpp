// SPDX-License-Identifier: MIT
// Where the libarchive formats stand in DetectArchive's order: after VUR's own signatures, before the stub scan.
#include <gtest/gtest.h>

#include <string>

#include "base/error.h"
#include "base/stream.h"
#include "formats/registry.h"

namespace vur {
namespace {

// A block whose bytes at 257 say "ustar", the rest as given.
std::string WithUstar(std::string start, size_t size = 1024) {
    start.resize(size, '\0');
    start.replace(257, 5, "ustar");
    return start;
}

TEST(LibarchiveDetection, VursOwnSignaturesComeFirstTheStubScanLast) {
    struct Case {
        const char* Path;
        std::string Bytes;
        TArchiveType Type;
    };
    std::string tarWithZip = WithUstar("inner.zip", 2048);
    tarWithZip.replace(600, 4, "PK\x03\x04");
    std::string stubbedZip(3000, '\x90');
    stubbedZip.replace(0, 2, "MZ");
    stubbedZip.replace(2000, 4, "PK\x03\x04");
    const Case kCases[] = {
        {"a.zip", WithUstar(std::string("PK\x03\x04", 4)), atZip},
        {"a.vur", WithUstar("VUR2"), atVur2},
        {"a.feno", WithUstar("\xBA"), atFeno},
        {"a.drav", WithUstar("x"), atDrav},
        {"a.tar", tarWithZip, atTar},
        {"a.exe", stubbedZip, atZip},
        {"a.gz", std::string("\x1F\x8B\x08\x00\x00\x00\x00\x00", 8), atGzip},
        {"a", std::string("\x1F\x8B\x08", 3), atVur2},  // shorter than four bytes: an empty VUR2 archive
        {"a.7z", std::string("7z\xBC\xAF\x27\x1C\x00\x04", 8), at7z},
        {"a.deb", std::string("!<arch>\n"), atAr},
    };
    for (const auto& c : kCases) {
        MemoryStream s(c.Bytes);
        EXPECT_EQ(DetectArchive(c.Path, s).Format->Type, c.Type) << c.Path;
    }
}

TEST(LibarchiveDetection, NothingRecognisedIsStillUnknown) {
    MemoryStream s(std::string(5000, 'x'));
    try {
        DetectArchive("a.bin", s);
        FAIL() << "recognised";
    } catch (const VurError& e) {
        EXPECT_STREQ(e.what(), "The archive is in unknown format");
    }
}

}  // namespace
}  // namespace vur
