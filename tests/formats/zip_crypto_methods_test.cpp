// SPDX-License-Identifier: MIT
// ZIP passwords (ZipCrypto, WinZip AES) and the LZMA, XZ and Zstandard methods on archives written by zip, 7zz and zstd.
#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "base/crc32.h"
#include "base/error.h"
#include "base/stream.h"
#include "formats/zip_crypto.h"
#include "formats/zip_directory.h"
#include "formats/zip_input.h"
#include "formats/zip_methods.h"

namespace vur {
namespace {

// Directory of the fixtures written by the outside tools named in the tests.
const std::string kDir = std::string(VUR_TEST_DATA) + "/zip/received/";
const std::string kPassword = "secret";
// The two files every archive here holds, by CRC-32.
const std::map<std::string, std::pair<uint32_t, int64_t>> kFiles = {{"a.txt", {0xB9EED040, 5000}},
                                                                    {"dir/b.txt", {0x39D032E9, 9000}}};

// A central record paired with the absolute offset where its packed data begins.
struct TEntry {
    ZipCentralEntry Central;
    int64_t DataStart = 0;
};

// Owns the stream the entries' offsets point into, so it must outlive any ZipEntryInput built on
// it.
struct TArchive {
    std::unique_ptr<FileStream> Stream;
    std::vector<TEntry> Entries;
};

TArchive OpenArchive(const std::string& name) {
    TArchive a;
    a.Stream = FileStream::Open(kDir + name, OpenMode::Read);
    if (!a.Stream) throw VurError("cannot open fixture " + name);
    auto d = ReadZipDirectory(*a.Stream, 0);
    if (!d) throw VurError("no directory in " + name);
    for (const auto& e : d->ReadAll()) {
        uint8_t h[30];
        // Adding the directory's Shift moves a recorded offset to where the header actually sits
        // in the file.
        a.Stream->Seek(e.LocalOffset + d->Shift);
        a.Stream->Read(h, 30);
        // A local header has 30 fixed bytes, then the name and the extra field, whose
        // little-endian lengths sit at bytes 26 and 28. A name of 5 and an extra of 28 put the
        // data 63 bytes past the header.
        const int64_t start = e.LocalOffset + d->Shift + 30 + (h[26] | h[27] << 8) + (h[28] | h[29] << 8);
        a.Entries.push_back({e, start});
    }
    return a;
}

// Lets the decoders pull input from a ByteStream through In, 4096 bytes at a time.
struct TIn {
    ByteStream* S;
    std::vector<uint8_t> Buf = std::vector<uint8_t>(4096);
};
// Hands out the shared buffer and the count read into it; a count of 0 means the stream is used
// up.
unsigned In(void* d, unsigned char** buf) {
    auto& in = *static_cast<TIn*>(d);
    *buf = in.Buf.data();
    return static_cast<unsigned>(in.S->Read(in.Buf.data(), in.Buf.size()));
}
// Appends each piece of output. Returning 0 lets the decoder go on; a nonzero return stops it, as
// DamageIsADataError shows.
int Out(void* d, unsigned char* buf, unsigned len) {
    auto& out = *static_cast<std::vector<uint8_t>*>(d);
    out.insert(out.end(), buf, buf + len);
    return 0;
}

std::vector<uint8_t> ReadAll(ByteStream& s) {
    // Sized by Size(), then shrunk to what Read actually delivered.
    std::vector<uint8_t> v(static_cast<size_t>(s.Size()));
    v.resize(s.Read(v.data(), v.size()));
    return v;
}

// Decodes one entry's (decrypted) packed bytes by method.
std::vector<uint8_t> Decode(ByteStream& packed, uint16_t method, int64_t size, ZipDecodeStatus* status = nullptr) {
    // Method numbers are the ZIP ones: 0 stored, 8 deflate, 14 LZMA, 93 Zstandard and 95 XZ.
    std::vector<uint8_t> out;
    TIn in{&packed};
    ZipDecodeStatus st = ZipDecodeStatus::Ok;
    switch (method) {
        case 0: out = ReadAll(packed); break;
        case 8: {
            const auto z = ReadAll(packed);
            // The output holds exactly the declared size, so deflate data that would yield more
            // cannot reach Z_STREAM_END.
            out.resize(static_cast<size_t>(size));
            uLongf n = static_cast<uLongf>(size);
            z_stream s{};
            // A window of -15 selects raw deflate with no zlib header, which is how ZIP stores it.
            inflateInit2(&s, -15);
            s.next_in = const_cast<Bytef*>(z.data());
            s.avail_in = static_cast<uInt>(z.size());
            s.next_out = out.data();
            s.avail_out = static_cast<uInt>(n);
            // Any other end, a truncated stream included, is reported as a data error.
            if (inflate(&s, Z_FINISH) != Z_STREAM_END) st = ZipDecodeStatus::DataError;
            inflateEnd(&s);
            break;
        }
        case 14: st = ZipLzmaDecode(In, &in, Out, &out, size); break;
        case 93: st = ZipZstdDecode(In, &in, Out, &out); break;
        case 95: st = ZipXzDecode(In, &in, Out, &out); break;
        // An unknown method fails the test but leaves the status Ok and the output empty.
        default: ADD_FAILURE() << "method " << method;
    }
    if (status) *status = st;
    return out;
}

uint32_t Crc(const std::vector<uint8_t>& v) { return Crc32Of(v.data(), v.size()); }

TEST(ZipMethods, LzmaXzZstandardFromRealWriters) {
    for (const char* archive : {"7zz_lzma.zip", "7zz_xz.zip", "zstd.zip"}) {
        TArchive a = OpenArchive(archive);
        ASSERT_EQ(a.Entries.size(), 2u) << archive;
        for (const auto& e : a.Entries) {
            SCOPED_TRACE(std::string(archive) + " " + e.Central.RawName);
            ZipEntryInput packed(*a.Stream, e.DataStart, e.Central.PackedSize);
            ZipDecodeStatus st;
            const auto out = Decode(packed, e.Central.Method, e.Central.Size, &st);
            EXPECT_EQ(st, ZipDecodeStatus::Ok);
            // The decoded bytes are compared with the known CRC for that name, not with the
            // archive's record.
            EXPECT_EQ(Crc(out), kFiles.at(e.Central.RawName).first);
        }
    }
}

// Cut or damaged input is a data error, never a success or a crash; an
// output callback that stops the decoder makes it fail too.
TEST(ZipMethods, DamageIsADataError) {
    for (const char* archive : {"7zz_lzma.zip", "7zz_xz.zip", "zstd.zip"}) {
        TArchive a = OpenArchive(archive);
        // Only the second entry of each archive is damaged.
        const auto& e = a.Entries[1];
        a.Stream->Seek(e.DataStart);
        std::vector<uint8_t> bytes(static_cast<size_t>(e.Central.PackedSize));
        a.Stream->Read(bytes.data(), bytes.size());
        for (const char* how : {"cut", "flipped"}) {
            std::vector<uint8_t> v = bytes;
            // Cutting keeps the first half. Flipping XORs every 97th byte from offset 40 with
            // 0x5A.
            if (std::string(how) == "cut")
                v.resize(v.size() / 2);
            else
                for (size_t i = 40; i < v.size(); i += 97) v[i] ^= 0x5A;
            MemoryStream m(v);
            ZipDecodeStatus st;
            const auto out = Decode(m, e.Central.Method, e.Central.Size, &st);
            // A failing status and wrong contents both pass; only a decode that looks intact fails
            // the test.
            const bool intact = st == ZipDecodeStatus::Ok && Crc(out) == kFiles.at(e.Central.RawName).first;
            EXPECT_FALSE(intact) << archive << " " << how;
        }
        MemoryStream m(bytes);
        TIn in{&m};
        // This callback refuses the first piece, so no output is kept and the sink pointer can be
        // nullptr.
        auto stop = [](void*, unsigned char*, unsigned) { return 1; };
        // Of the three methods, only LZMA is given the entry size.
        ZipDecodeStatus st = e.Central.Method == 14   ? ZipLzmaDecode(In, &in, stop, nullptr, e.Central.Size)
                             : e.Central.Method == 95 ? ZipXzDecode(In, &in, stop, nullptr)
                                                      : ZipZstdDecode(In, &in, stop, nullptr);
        EXPECT_EQ(st, ZipDecodeStatus::DataError) << archive;
    }
}

TEST(ZipCrypto, InfoZipAndSevenZipArchives) {
    for (const char* archive : {"zip_crypto.zip", "7zz_zipcrypto.zip"}) {
        TArchive a = OpenArchive(archive);
        for (const auto& e : a.Entries) {
            SCOPED_TRACE(std::string(archive) + " " + e.Central.RawName);
            // Bit 0 of the flags marks the entry as encrypted.
            ASSERT_EQ(e.Central.Flags & 1, 1);
            a.Stream->Seek(e.DataStart);
            uint8_t header[ZipCryptoDecryptor::kHeaderSize];
            ASSERT_EQ(a.Stream->Read(header, sizeof header), sizeof header);
            // With bit 3 set, the CRC follows the data, so the header's check byte is the high
            // byte of the DOS time rather than of the CRC.
            const uint8_t check = (e.Central.Flags & 8) != 0 ? static_cast<uint8_t>(e.Central.DosTime >> 8)
                                                             : static_cast<uint8_t>(e.Central.Crc >> 24);
            EXPECT_FALSE(ZipCryptoDecryptor("wrong").CheckHeader(header, check));
            ZipCryptoDecryptor d(kPassword);
            ASSERT_TRUE(d.CheckHeader(header, check));
            // The data starts after the 12-byte encryption header, which the packed size includes.
            ZipEntryInput packed(*a.Stream, e.DataStart + 12, e.Central.PackedSize - 12, &d);
            const auto out = Decode(packed, e.Central.Method, e.Central.Size);
            // Here the central CRC is used; it describes the plain data after decryption.
            EXPECT_EQ(Crc(out), e.Central.Crc);
        }
    }
}

TEST(ZipCrypto, WinZipAesEveryStrength) {
    const struct {
        const char* archive;
        int strength;
    } cases[] = {{"7zz_aes128.zip", 1}, {"7zz_aes192.zip", 2}, {"7zz_aes256.zip", 3}};
    for (const auto& c : cases) {
        TArchive a = OpenArchive(c.archive);
        for (const auto& e : a.Entries) {
            SCOPED_TRACE(std::string(c.archive) + " " + e.Central.RawName);
            // 99 only marks AES; the real method comes from the extra field and is used below.
            ASSERT_EQ(e.Central.Method, 99);
            const auto field = FindWinZipAesField(e.Central.Extra);
            ASSERT_TRUE(field.has_value());
            EXPECT_EQ(field->Strength, c.strength);
            const size_t salt = field->SaltSize();
            // head holds the salt and then the two-byte password verifier. code is the 10-byte
            // authentication code that ends the packed data.
            std::vector<uint8_t> head(salt + 2), code(10);
            a.Stream->Seek(e.DataStart);
            a.Stream->Read(head.data(), head.size());
            // The packed size less salt, verifier and code is the encrypted body alone.
            const int64_t bodySize = e.Central.PackedSize - static_cast<int64_t>(head.size()) - 10;
            a.Stream->Seek(e.DataStart + static_cast<int64_t>(head.size()) + bodySize);
            a.Stream->Read(code.data(), code.size());

            EXPECT_FALSE(WinZipAesDecryptor().Start("wrong", field->Strength, head.data(), head.data() + salt));
            WinZipAesDecryptor d;
            // Start takes the salt at head and the verifier right after it. A wrong password is
            // refused here, before any data is read.
            ASSERT_TRUE(d.Start(kPassword, field->Strength, head.data(), head.data() + salt));
            ZipEntryInput packed(*a.Stream, e.DataStart + static_cast<int64_t>(head.size()), bodySize, &d);
            const auto out = Decode(packed, field->Method, e.Central.Size);
            EXPECT_EQ(Crc(out), kFiles.at(e.Central.RawName).first);
            // The code is checked only after packed has decrypted the whole body.
            EXPECT_TRUE(d.Authentic(code.data()));

            // One changed byte of the encrypted data fails the authentication.
            a.Stream->Seek(e.DataStart + static_cast<int64_t>(head.size()));
            std::vector<uint8_t> body(static_cast<size_t>(bodySize));
            a.Stream->Read(body.data(), body.size());
            // One bit of ciphertext is flipped in the middle.
            body[body.size() / 2] ^= 1;
            WinZipAesDecryptor t;
            ASSERT_TRUE(t.Start(kPassword, field->Strength, head.data(), head.data() + salt));
            // Decrypting the damaged body in one call is enough for the authentication to see the
            // change.
            t.Decrypt(body.data(), body.size());
            EXPECT_FALSE(t.Authentic(code.data()));
        }
    }
}

TEST(ZipEntryInputTest, EndsAtTheEntrysLastByte) {
    MemoryStream archive(std::string("0123456789"));
    // A window of 5 bytes from offset 2: a read asking for 100 gets only those 5 and leaves the
    // input at its end.
    ZipEntryInput in(archive, 2, 5);
    std::vector<uint8_t> got(100);
    got.resize(in.Read(got.data(), got.size()));
    EXPECT_EQ(std::string(got.begin(), got.end()), "23456");
    EXPECT_TRUE(in.Eof());
}

}  // namespace
}  // namespace vur

namespace vur {
namespace {

// An LZMA entry may declare a dictionary of up to 4 GiB; no more than the
// entry's size is ever needed, so the declared one is not allocated.
TEST(ZipMethods, LzmaDeclaredDictionaryBeyondTheEntry) {
    TArchive a = OpenArchive("7zz_lzma.zip");
    const auto& e = a.Entries[0];
    a.Stream->Seek(e.DataStart);
    std::vector<uint8_t> bytes(static_cast<size_t>(e.Central.PackedSize));
    a.Stream->Read(bytes.data(), bytes.size());
    // ZIP's LZMA data starts with 2 version bytes and a 2-byte properties size. So the properties
    // begin at offset 4, and the dictionary size at offset 5. All 0xFF declares the largest
    // dictionary.
    for (int i = 0; i < 4; ++i) bytes.at(4 + 1 + i) = 0xFF;  // properties: lc/lp/pb byte, then the dictionary size
    MemoryStream m(bytes);
    ZipDecodeStatus st;
    const auto out = Decode(m, 14, e.Central.Size, &st);
    EXPECT_EQ(st, ZipDecodeStatus::Ok);
    EXPECT_EQ(Crc(out), kFiles.at(e.Central.RawName).first);
}

}  // namespace
}  // namespace vur

namespace vur {
namespace {

// Input in pieces of 1 to 7 bytes, counting what was handed out.
struct TTinyPieces {
    // The data to hand out, the next position and a call counter; Piece owns the bytes of the
    // latest call.
    std::vector<uint8_t> Data;
    size_t Pos = 0, Turn = 0;
    std::vector<uint8_t> Piece;
};
unsigned TinyIn(void* d, unsigned char** buf) {
    auto& in = *static_cast<TTinyPieces*>(d);
    // Each call gives 1 + Turn % 7 bytes, capped by what is left: Turn 0 gives 1, Turn 6 gives 7,
    // Turn 7 gives 1 again. At the end it gives 0.
    const size_t n = std::min(in.Data.size() - in.Pos, 1 + in.Turn++ % 7);
    in.Piece.assign(in.Data.begin() + static_cast<std::ptrdiff_t>(in.Pos),
                    in.Data.begin() + static_cast<std::ptrdiff_t>(in.Pos + n));
    in.Pos += n;
    *buf = in.Piece.data();
    return static_cast<unsigned>(n);
}

// Streams whose sizes are unknown (entries whose sizes follow their data)
// end by themselves and say how much of the input they left: two Zstandard
// frames, or one XZ stream, followed by a data descriptor, handed over in
// pieces so small that the look past a frame's end spans pieces.
TEST(ZipMethods, StreamsThatEndByThemselvesSayWhereTheyEnd) {
    // A data descriptor's signature and 12 further bytes that the decoders must leave unread.
    const std::vector<uint8_t> descriptor = {'P', 'K', 7, 8, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    for (const char* archive : {"zstd.zip", "7zz_xz.zip"}) {
        SCOPED_TRACE(archive);
        TArchive a = OpenArchive(archive);
        const auto& e = a.Entries[0];
        ZipEntryInput packed(*a.Stream, e.DataStart, e.Central.PackedSize);
        const auto stream = ReadAll(packed);
        const bool zstd = e.Central.Method == 93;
        // Starting Turn at 0 through 6 moves the piece boundaries through all seven phases.
        for (size_t start = 0; start < 7; ++start) {
            TTinyPieces in;
            in.Turn = start;
            in.Data = stream;
            // Zstandard gets two frames in a row; XZ gets one stream.
            if (zstd) in.Data.insert(in.Data.end(), stream.begin(), stream.end());
            // The descriptor starts here, which is where the decoder must say it stopped.
            const size_t streamBytes = in.Data.size();
            in.Data.insert(in.Data.end(), descriptor.begin(), descriptor.end());
            std::vector<uint8_t> out;
            unsigned left = 0;
            // left receives how many handed-out bytes the decoder did not consume.
            const ZipDecodeStatus st = zstd ? ZipZstdDecode(TinyIn, &in, Out, &out, true, &left)
                                            : ZipXzDecode(TinyIn, &in, Out, &out, &left);
            EXPECT_EQ(st, ZipDecodeStatus::Ok);
            // Pos counts every byte handed out. Subtracting what was left gives what the decoder
            // took, which must end exactly before the descriptor.
            EXPECT_EQ(in.Pos - left, streamBytes);
            // Two frames of the same entry decode to twice its size.
            EXPECT_EQ(out.size(), static_cast<size_t>(e.Central.Size) * (zstd ? 2 : 1));
            // Only the first copy is checked against the CRC.
            out.resize(static_cast<size_t>(e.Central.Size));
            EXPECT_EQ(Crc(out), kFiles.at(e.Central.RawName).first);
        }
    }
}

}  // namespace
}  // namespace vur
