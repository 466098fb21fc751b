// SPDX-License-Identifier: MIT
// Byte streams and CRC-32.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "base/crc32.h"
#include "base/stream.h"

namespace vur {
namespace {

// The empty input gives 0, and the nine digits "123456789" give the widely published CRC-32 check
// value 0xCBF43926.
TEST(Crc32, KnownValues) {
    EXPECT_EQ(Crc32Of("", 0), 0u);
    EXPECT_EQ(Crc32Of("123456789", 9), 0xCBF43926u);
    // Split updates equal one update; the table matches the register step.
    TCrc32 c;
    // InitCrc must run before any update; the state then carries across calls, so four bytes
    // through UpdateCrc and five through UpdateCrcByte must match a single pass over all nine.
    InitCrc(c);
    UpdateCrc(c, "1234", 4);
    for (char ch : std::string("56789")) UpdateCrcByte(c, static_cast<uint8_t>(ch));
    EXPECT_EQ(CrcValue(c), 0xCBF43926u);
    // Entry 1 of the reflected CRC-32 table shows that the table was filled as well as the running
    // value.
    EXPECT_EQ(c.Table[1], 0x77073096u);
}

TEST(ByteStream, MixedReadWriteSeekTruncate) {
    MemoryStream s;
    std::string big(200000, 'x');
    // Each byte is its index times 7, cut to 8 bits, so a read from the wrong offset shows up; at
    // offset 100 that is 700, stored as 188.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
    s.Write(big.data(), big.size());
    EXPECT_EQ(s.Tell(), 200000);
    EXPECT_EQ(s.Size(), 200000);
    s.Seek(100);
    EXPECT_EQ(s.ReadByte(), static_cast<uint8_t>(100 * 7));
    s.Seek(70000);  // outside the buffer: a fresh fill
    std::string part(10, 0);
    EXPECT_EQ(s.Read(part.data(), 10), 10u);
    EXPECT_EQ(part, big.substr(70000, 10));
    s.Seek(5);
    s.WriteByte(0xAB);  // overwrite in place after reading
    s.Seek(5);
    EXPECT_EQ(s.ReadByte(), 0xAB);
    // Truncating below the current position also moves Tell to the new size, so the next ReadByte
    // finds nothing, returns -1 and sets Eof.
    s.Truncate(1000);
    EXPECT_EQ(s.Size(), 1000);
    EXPECT_EQ(s.Tell(), 1000);
    EXPECT_EQ(s.ReadByte(), -1);
    EXPECT_TRUE(s.Eof());
    s.Seek(998);  // seek clears end-of-file
    EXPECT_FALSE(s.Eof());
    std::string tail(5, 0);
    EXPECT_EQ(s.Read(tail.data(), 5), 2u);  // short read only at the end
    EXPECT_TRUE(s.Eof());
}

// The pattern repeats every 251 bytes, so any misplaced read shows up unless its offset error is a
// multiple of 251.
TEST(ByteStream, FileReadsFillWholeRequests) {
    const auto path = std::filesystem::temp_directory_path() / "vur_stream_test.bin";
    {
        auto f = FileStream::Open(path.string(), OpenMode::Create);
        ASSERT_TRUE(f);
        std::string data(300000, 'a');
        for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i % 251);
        f->Write(data.data(), data.size());
        // The stream is closed before it is reopened for reading, so the second handle sees all
        // 300000 bytes.
        f->Close();
    }
    auto f = FileStream::Open(path.string(), OpenMode::Read);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->Size(), 300000);
    std::string a(100, 0), b(250000, 0);
    EXPECT_EQ(f->Read(a.data(), a.size()), 100u);
    EXPECT_EQ(f->Read(b.data(), b.size()), 250000u);  // crosses the buffer and bypasses it
    // The first byte of b is file byte 100, and 100 % 251 is 100; the remaining 300000 - 250100 =
    // 49900 bytes make the last read short.
    EXPECT_EQ(static_cast<uint8_t>(b[0]), 100 % 251);
    EXPECT_EQ(f->Tell(), 250100);
    std::string c(100000, 0);
    EXPECT_EQ(f->Read(c.data(), c.size()), 49900u);
    // The handle is released before the file is removed; opening a missing file for reading then
    // yields an empty result.
    f.reset();
    std::filesystem::remove(path);
    EXPECT_FALSE(FileStream::Open(path.string(), OpenMode::Read));
}

}  // namespace
}  // namespace vur
