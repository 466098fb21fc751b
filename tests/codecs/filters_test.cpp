// SPDX-License-Identifier: MIT
// Block filters (Exe, Delta, Pic), their dispatch, and filter detection from file headers.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/stream.h"
#include "codecs/filters.h"

namespace vur {
namespace {

using namespace std::string_literals;
using Bytes = std::vector<uint8_t>;

// Copies the bytes, runs the filter that FilterOfMethod picks for the method code in the given
// direction over the whole copy, and returns the copy, so the caller's vector is never changed.
Bytes Filtered(Bytes b, int32_t method, bool forward) {
    Bytes buffer(b);
    FilterBlock(FilterOfMethod(method), forward, buffer.data(), static_cast<int32_t>(buffer.size()));
    return buffer;
}

// Deterministic byte source, so that a failing length or seed always reproduces the same input.
Bytes Pseudo(size_t n, uint32_t seed) {
    Bytes b(n);
    for (auto& x : b) {
        // Advances a 32-bit linear congruential state, which wraps modulo 2^32; each byte is taken
        // from bits 16..23 of the new state.
        seed = seed * 1103515245u + 12345u;
        x = static_cast<uint8_t>(seed >> 16);
    }
    return b;
}

// ---- The transforms -----------------------------------------------------------

TEST(Filters, ByteExamples) {
    // One fixed example: a method code, an input block and the exact bytes the forward filter must
    // produce.
    struct Case {
        const char* what;
        int method;
        Bytes in, out;
    };
    // A 100-byte zero block with an E8 at position 0. The expected operand is 1 because the
    // table's rule adds k+1 to the operand: here k is 0, so 0 + 1 = 1.
    Bytes exe100(100, 0), exe100out(100, 0);
    exe100[0] = exe100out[0] = 0xE8;
    exe100out[1] = 0x01;
    // Delta:1 traces as earlier minus current: 1 - 2 = -1 = 0xFF, and likewise for each later
    // byte. Delta:2 subtracts the byte two back: 1 - 3 = 0xFE.
    const Case cases[] = {
        {"Delta:1", 6, {1, 2, 3, 4}, {1, 0xFF, 0xFF, 0xFF}},
        {"Delta:2", 7, {1, 2, 3, 4}, {1, 2, 0xFE, 0xFE}},
        {"Delta:3 keeps 3 bytes", 4, {9, 8, 7}, {9, 8, 7}},
        {"Delta:4 stores earlier minus current", 5, {1, 2, 3, 4, 0, 5}, {1, 2, 3, 4, 1, 0xFD}},
        {"Pic 10 20 30 10 20 30", 8, {0x10, 0x20, 0x30, 0x10, 0x20, 0x30}, {0x20, 0xF0, 0x10, 0, 0, 0}},
        // Only bytes 1..3 form a triple: (02 03 04) -> (03 FF 01); then byte 3 := byte 0 - byte 3.
        {"Pic on 4 bytes", 8, {1, 2, 3, 4}, {1, 3, 0xFF, 0}},
        {"Pic on 2 bytes", 16, {5, 6}, {5, 6}},
        {"Exe at 0 of a 100-byte block", 3, exe100, exe100out},
        {"Exe on 4 bytes", 11, {0xE8, 0, 0, 0}, {0xE8, 0, 0, 0}},
        {"Exe opcode at n-5 is converted", 3, {0, 0xE9, 0, 0, 0, 0}, {0, 0xE9, 2, 0, 0, 0}},
        {"Exe opcode at n-4 is not", 3, {0, 0, 0xE8, 0, 0, 0}, {0, 0, 0xE8, 0, 0, 0}},
        // n = 10, opcode at 5 (k+1 = 6): 3 -> 9; 4 -> 4-10; -6 -> 0; -7 and 10 stay.
        {"Exe a=3", 3, {0, 0, 0, 0, 0, 0xE8, 3, 0, 0, 0}, {0, 0, 0, 0, 0, 0xE8, 9, 0, 0, 0}},
        {"Exe a=4", 3, {0, 0, 0, 0, 0, 0xE8, 4, 0, 0, 0}, {0, 0, 0, 0, 0, 0xE8, 0xFA, 0xFF, 0xFF, 0xFF}},
        {"Exe a=-6", 3, {0, 0, 0, 0, 0, 0xE8, 0xFA, 0xFF, 0xFF, 0xFF}, {0, 0, 0, 0, 0, 0xE8, 0, 0, 0, 0}},
        {"Exe a=-7", 3, {0, 0, 0, 0, 0, 0xE8, 0xF9, 0xFF, 0xFF, 0xFF}, {0, 0, 0, 0, 0, 0xE8, 0xF9, 0xFF, 0xFF, 0xFF}},
        {"Exe a=10", 3, {0, 0, 0, 0, 0, 0xE8, 10, 0, 0, 0}, {0, 0, 0, 0, 0, 0xE8, 10, 0, 0, 0}},
        // The converted operand (which holds an E8) is not scanned again.
        {"Exe skips its operand", 3, {0xE8, 0xE8, 0, 0, 0, 0, 0, 0, 0, 0},
         {0xE8, 0xE8, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"no filter", 2, {1, 2, 3}, {1, 2, 3}},
        {"no filter (BZip2)", 10, {1, 2, 3}, {1, 2, 3}},
    };
    // Each case is checked both ways, so a table entry also proves that the inverse filter
    // restores the input exactly.
    for (const auto& c : cases) {
        EXPECT_EQ(Filtered(c.in, c.method, true), c.out) << c.what;
        EXPECT_EQ(Filtered(c.out, c.method, false), c.in) << c.what << " (inverse)";
    }
}

TEST(Filters, RoundTripEveryCodeAndShortLength) {
    // Every method code that FilterOfMethod accepts, including 2 and 10, which leave the bytes
    // unchanged.
    for (int method : {2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 14, 15, 16}) {
        // Lengths 0..40 cover blocks shorter than a Pic triple, a Delta distance or an Exe opcode
        // plus its operand.
        for (size_t n = 0; n <= 40; ++n) {
            // The seed depends on both the method and the length, so no two runs share an input.
            const Bytes src = Pseudo(n, static_cast<uint32_t>(method * 100 + n));
            EXPECT_EQ(Filtered(Filtered(src, method, true), method, false), src) << method << " n=" << n;
        }
        // 100003 is neither a multiple of 3 nor of 4, so Pic and Delta leave a ragged tail at the
        // end of a large block.
        const Bytes big = Pseudo(100003, static_cast<uint32_t>(method));
        EXPECT_EQ(Filtered(Filtered(big, method, true), method, false), big) << method;
    }
}

TEST(Filters, ExeRoundTripsEveryOperandBoundary) {
    // Operands on both sides of every range limit, at several positions, dense
    // with opcodes so that the scan's stopping points are exercised too.
    const int32_t n = 64;
    // k runs to n-5, the last opcode position that the table shows is still converted.
    for (int32_t k = 0; k < n - 4; ++k) {
        // next is the position just after the opcode; the boundaries tested for the operand are
        // measured from it, as in the table's k+1 rule.
        const int64_t next = k + 1;
        // Operands just beyond, at, and inside each edge: -next-1 and -next around the negative
        // limit, -1 and 0, n-next-1 and n-next, n-1 and n, and the two int32 extremes.
        for (int64_t a : {-next - 1, -next, int64_t{-1}, int64_t{0}, n - next - 1, n - next, int64_t{n - 1},
                          int64_t{n}, int64_t{std::numeric_limits<int32_t>::min()},
                          int64_t{std::numeric_limits<int32_t>::max()}}) {
            Bytes b = Pseudo(n, static_cast<uint32_t>(k));
            // Every odd byte becomes an opcode, so about half the block starts a candidate, and
            // the scan's skipping and stopping points shift with k.
            for (auto& x : b)
                if (x & 1) x = 0xE8;
            // The opcode under test is written after the fill, and its operand overwrites the next
            // four bytes, so the chosen value a always sits in that operand.
            b[k] = 0xE9;
            // The cast through int32_t gives the two's-complement bit pattern. Every value in the
            // list fits in int32_t.
            const auto u = static_cast<uint32_t>(static_cast<int32_t>(a));
            // The operand is stored little-endian.
            for (int i = 0; i < 4; ++i) b[k + 1 + i] = static_cast<uint8_t>(u >> (8 * i));
            Bytes f = b;
            // Calls ExeFilter directly, bypassing the FilterBlock dispatch and its length checks.
            ExeFilter(f.data(), n, true);
            Bytes back = f;
            ExeFilter(back.data(), n, false);
            // ASSERT stops at the first failure instead of reporting hundreds of related ones.
            ASSERT_EQ(back, b) << "k=" << k << " a=" << a;
        }
    }
}

TEST(Filters, CodesWithoutAFilterAreInternalErrors) {
    // 9 lies between the valid ranges 2..8 and 10..16; 0, 1, 17, -1 and 255 lie outside them.
    for (int method : {0, 1, 9, 17, -1, 255}) {
        EXPECT_THROW(FilterOfMethod(method), VurError) << method;
        EXPECT_THROW(DeltaDistance(method), VurError) << method;
    }
    // These codes have a filter (or none) but no delta distance, so DeltaDistance must still throw
    // for them.
    for (int method : {2, 3, 10, 11}) EXPECT_THROW(DeltaDistance(method), VurError) << method;
    // Checks the message text as well as the exception type.
    try {
        FilterOfMethod(9);
        ADD_FAILURE() << "no error";
    } catch (const VurError& e) {
        EXPECT_STREQ(e.what(), "Internal error");
    }
    Bytes b(8);
    // FilterBlock rejects a negative length and any length above kVur2BlockSize before filtering.
    EXPECT_THROW(FilterBlock(FilterOfMethod(3), true, b.data(), -1), VurError);
    EXPECT_THROW(FilterBlock(FilterOfMethod(3), true, b.data(), kVur2BlockSize + 1), VurError);
    // Codes 12..16 give the same distances as 4..8. Pic codes 8 and 16 report a distance of 3.
    const std::pair<int, int> distances[] = {{4, 3}, {5, 4}, {6, 1}, {7, 2}, {8, 3},
                                             {12, 3}, {13, 4}, {14, 1}, {15, 2}, {16, 3}};
    for (const auto& [method, d] : distances) EXPECT_EQ(DeltaDistance(method), d) << method;
}

// ---- Detection ----------------------------------------------------------------

void Put16(Bytes& b, size_t at, uint32_t v, bool be = false) {
    // Grows the vector to fit and writes little-endian, or big-endian when be is set.
    if (b.size() < at + 2) b.resize(at + 2);
    b[at + (be ? 1 : 0)] = static_cast<uint8_t>(v);
    b[at + (be ? 0 : 1)] = static_cast<uint8_t>(v >> 8);
}
// Same as Put16 but for four bytes; with be set the most significant byte goes first.
void Put32(Bytes& b, size_t at, uint32_t v, bool be = false) {
    if (b.size() < at + 4) b.resize(at + 4);
    for (int i = 0; i < 4; ++i) b[at + (be ? 3 - i : i)] = static_cast<uint8_t>(v >> (8 * i));
}
// Appends the string's characters only, with no terminating zero.
void Append(Bytes& b, const std::string& s) { b.insert(b.end(), s.begin(), s.end()); }

// By default a 640x480, 24-bit, uncompressed picture in a 1000-byte file. at54 and at55 are the
// two bytes just after the 54-byte header.
struct Bmp {
    int32_t width = 640, height = 480;
    uint16_t bits = 24;
    uint32_t compression = 0;
    size_t size = 1000;
    uint8_t at54 = 0, at55 = 0;
};
// Writes only the header fields that detection reads, then sets the file to p.size. A small size
// truncates the header, and a large one pads it with zeros.
Bytes MakeBmp(const Bmp& p) {
    Bytes b;
    Append(b, "BM");
    Put32(b, 2, static_cast<uint32_t>(p.size));
    // Following the BMP layout, the pixel data starts at offset 54 and the info header is 40 bytes
    // long.
    Put32(b, 10, 54);
    Put32(b, 14, 40);
    Put32(b, 18, static_cast<uint32_t>(p.width));
    Put32(b, 22, static_cast<uint32_t>(p.height));
    Put16(b, 26, 1);
    Put16(b, 28, p.bits);
    Put32(b, 30, p.compression);
    b.resize(p.size);
    // The mark bytes are written only when the file is longer than 55 bytes, so a 54-byte file
    // keeps neither of them.
    if (p.size > 55) {
        b[54] = p.at54;
        b[55] = p.at55;
    }
    return b;
}

// An 18-byte header plus 30 zero bytes. The colour-map value covers header bytes 4..7, and the
// pixel depth sits at byte 16.
Bytes MakeTga(uint32_t colourMap, uint8_t depth) {
    Bytes b(18 + 30, 0);
    b[2] = 2;  // uncompressed true-colour
    Put32(b, 4, colourMap);
    b[16] = depth;
    return b;
}

// The default entries follow the TIFF tag numbers: width and height 16, compression 1, photometric
// 2, samples per pixel 3 (entries[4]) and planar configuration 1 (entries[5]).
struct Tiff {
    bool be = false;
    std::vector<std::pair<uint16_t, uint16_t>> entries = {{256, 16}, {257, 16}, {259, 1}, {262, 2},
                                                          {277, 3}, {284, 1}};
    uint32_t dirOffset = 8;
    // A nonzero size makes MakeTiff truncate or pad the file to exactly that many bytes.
    size_t size = 0;  // 0: just the header and directory
};
// Writes the byte-order mark, 42 and the directory offset. It then writes the entry count, one
// 12-byte SHORT entry per tag, and a zero next-directory offset.
Bytes MakeTiff(const Tiff& t) {
    Bytes b;
    Append(b, t.be ? "MM" : "II");
    Put16(b, 2, 42, t.be);
    Put32(b, 4, t.dirOffset, t.be);
    // Zero padding between the 8-byte header and a directory placed further out.
    b.resize(std::max<size_t>(b.size(), t.dirOffset));
    size_t at = t.dirOffset;
    Put16(b, at, static_cast<uint32_t>(t.entries.size()), t.be);
    at += 2;
    for (const auto& [tag, value] : t.entries) {
        Put16(b, at, tag, t.be);
        Put16(b, at + 2, 3, t.be);  // SHORT
        Put32(b, at + 4, 1, t.be);
        // Zeroes the whole four-byte value field first, so the two bytes that the SHORT does not
        // use are 0 in either byte order.
        Put32(b, at + 8, 0, t.be);
        Put16(b, at + 8, value, t.be);  // a SHORT sits in the field's first two bytes
        at += 12;
    }
    Put32(b, at, 0, t.be);
    // Truncating here can cut the directory off partway, as the "TIFF directory cut" case needs.
    if (t.size) b.resize(t.size);
    return b;
}

// A RIFF/WAVE file: the chunks given, each "id" + little-endian size + body.
Bytes MakeWav(const std::vector<std::pair<std::string, Bytes>>& chunks, const char* form = "WAVE") {
    // The RIFF size field stays 0, and odd-sized chunks get no pad byte.
    Bytes b;
    Append(b, "RIFF");
    Put32(b, 4, 0);
    Append(b, form);
    for (const auto& [id, body] : chunks) {
        Append(b, id);
        // Writing at b.size() appends the chunk's four size bytes.
        Put32(b, b.size(), static_cast<uint32_t>(body.size()));
        b.insert(b.end(), body.begin(), body.end());
    }
    return b;
}
// A WAVE fmt body: format tag, channels, a 44100 sample rate, byte rate, block align and bits per
// sample. Bytes past 16 stay zero.
Bytes Fmt(uint16_t tag, uint16_t channels, uint16_t bits, size_t size = 16) {
    Bytes f(size, 0);
    Put16(f, 0, tag);
    Put16(f, 2, channels);
    Put32(f, 4, 44100);
    // Byte rate is rate * channels * bits / 8; for example, 44100 * 2 * 16 / 8 = 176400.
    Put32(f, 8, 44100u * channels * bits / 8);
    Put16(f, 12, static_cast<uint32_t>(channels * bits / 8));
    Put16(f, 14, bits);
    return f;
}

// An AU file: ".snd" followed by big-endian data offset 24, an all-ones data size, encoding, an
// 8000 sample rate and channels, then sized to size bytes.
Bytes MakeAu(uint32_t encoding, uint32_t channels, size_t size = 32) {
    Bytes b;
    Append(b, ".snd");
    Put32(b, 4, 24, true);
    Put32(b, 8, 0xFFFFFFFF, true);
    Put32(b, 12, encoding, true);
    Put32(b, 16, 8000, true);
    Put32(b, 20, channels, true);
    b.resize(size);
    return b;
}

Bytes Str(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Each file must get the expected code from DetectFilter, and code+8 (or 10 for no filter) from
// DetectFilterBZip2. Both must leave the stream at offset 0.
TEST(DetectFilter, HeaderTable) {
    struct Case {
        std::string what;
        Bytes file;
        int code;
    };
    // With 1356x1020, the expected result depends on the two bytes after the header: 0x4F 0x48
    // there expects no filter (2), other values expect Pic (8), and a 54-byte file lacking them
    // expects 2.
    Bmp bmp1356;
    bmp1356.width = 1356;
    bmp1356.height = 1020;
    Bmp bmp1356mark = bmp1356;
    bmp1356mark.at54 = 0x4F;
    bmp1356mark.at55 = 0x48;
    Bmp bmp1356short = bmp1356;
    bmp1356short.size = 54;
    Bmp bmp32;
    bmp32.bits = 32;
    Bmp bmp8;
    bmp8.bits = 8;
    Bmp bmpRle;
    bmpRle.compression = 1;
    Bmp bmpShort;
    // 53 bytes is one short of the 54-byte header.
    bmpShort.size = 53;

    Tiff mmPic;
    mmPic.be = true;
    Tiff four;
    // Four samples per pixel.
    four.entries[4].second = 4;
    Tiff planar2four;
    // Four samples with planar configuration 2.
    planar2four.entries[4].second = 4;
    planar2four.entries[5].second = 2;
    Tiff planar2mm = planar2four;
    planar2mm.be = true;
    planar2mm.entries[4].second = 3;
    Tiff lzw;
    // Compression 5 instead of 1.
    lzw.entries[2].second = 5;
    Tiff grey;
    // Photometric 1 instead of 2.
    grey.entries[3].second = 1;
    Tiff noPlanar;
    // Drops the last entry, the planar configuration tag.
    noPlanar.entries.pop_back();
    Tiff farDir;
    farDir.dirOffset = 64;
    Tiff outside;
    // Exactly the header plus the six-entry directory (8 + 2 + 72 + 4 = 86 bytes). The directory
    // offset is then moved to 5000, far past the end.
    outside.size = 8 + 2 + 12 * 6 + 4;
    Bytes outsideFile = MakeTiff(outside);
    Put32(outsideFile, 4, 5000);
    Tiff cut;
    // 51 bytes, which ends 5 bytes into the fourth entry.
    cut.size = 8 + 2 + 12 * 3 + 5;  // ends inside the directory
    Bytes negative = MakeTiff(Tiff{});
    // The count sits at offset 8 because the directory offset defaults to 8; 0x8006 has its sign
    // bit set when read as int16.
    Put16(negative, 8, 0x8006);  // a negative entry count reads no entries

    // 16 bytes ends just before byte 16, the pixel depth.
    Bytes tgaCut = MakeTga(0, 24);
    tgaCut.resize(16);
    Bytes odd(3, 0);  // an odd chunk size is followed directly by the next chunk
    // 12-bit stereo, so its block align is 2 * 12 / 8 = 3.
    Bytes fmt12 = Fmt(1, 2, 12);
    // The two extra zero bytes make the chunk 18 bytes long.
    Bytes fmt12x = Fmt(1, 2, 12, 18);  // 18-byte body: the scan resumes at the next chunk
    Bytes badSize = MakeWav({{"LIST", Bytes(4, 0)}});
    // Offset 16 is the LIST chunk's size field: the 12-byte RIFF header plus its 4-byte id.
    Put32(badSize, 16, 0xFFFFFFF8);  // -8 as a signed value: would revisit the same chunk
    Bytes shortFmt = MakeWav({{"fmt ", Fmt(1, 2, 16)}});
    // 35 bytes: the 12-byte RIFF header, the 8-byte chunk header and 15 of the 16 fmt body bytes.
    shortFmt.resize(12 + 8 + 15);
    // A fmt chunk followed by an 8-byte data chunk.
    const auto wav = [](Bytes fmt) { return MakeWav({{"fmt ", std::move(fmt)}, {"data", Bytes(8)}}); };

    // Codes as used by the filter tests: 2 none, 3 Exe, 4..7 Delta with distances 3, 4, 1 and 2,
    // and 8 Pic.
    const std::vector<Case> cases = {
        // Leading bytes.
        {"empty", {}, 2},
        {"one byte M", Str("M"), 2},
        {"MZ of two bytes", Str("MZ"), 3},
        {"MZ executable", Str("MZ\x90\0\3\0\0\0"s), 3},
        {"ZM", Str("ZM\0\0"s), 2},
        {"II* of three bytes", Str("II*"), 2},
        {"MM\\0 of three bytes", Str("MM\0"s), 2},
        {"BM of two bytes", Str("BM"), 2},
        {"text", Str("hello, world"), 2},
        // BMP.
        {"BMP 24-bit", MakeBmp(Bmp{}), 8},
        {"BMP 32-bit", MakeBmp(bmp32), 5},
        {"BMP 8-bit", MakeBmp(bmp8), 2},
        {"BMP RLE", MakeBmp(bmpRle), 2},
        {"BMP 1356x1020 marked", MakeBmp(bmp1356mark), 2},
        {"BMP 1356x1020 unmarked", MakeBmp(bmp1356), 8},
        {"BMP 1356x1020 without the mark bytes", MakeBmp(bmp1356short), 2},
        {"BMP header cut", MakeBmp(bmpShort), 2},
        // TGA.
        {"TGA 24-bit", MakeTga(0, 24), 4},
        {"TGA 32-bit", MakeTga(0, 32), 5},
        {"TGA 16-bit", MakeTga(0, 16), 2},
        {"TGA with colour map", MakeTga(0x00010000, 24), 2},
        {"TGA cut before depth", tgaCut, 2},
        // TIFF.
        {"TIFF II planar 1, 3 samples", MakeTiff(Tiff{}), 8},
        {"TIFF MM planar 1, 3 samples", MakeTiff(mmPic), 8},
        {"TIFF planar 1, 4 samples", MakeTiff(four), 5},
        {"TIFF planar 2, 4 samples", MakeTiff(planar2four), 6},
        {"TIFF MM planar 2, 3 samples", MakeTiff(planar2mm), 6},
        {"TIFF LZW", MakeTiff(lzw), 2},
        {"TIFF greyscale", MakeTiff(grey), 2},
        {"TIFF without planar tag", MakeTiff(noPlanar), 2},
        {"TIFF directory not at 8", MakeTiff(farDir), 4},
        {"TIFF directory outside the file", outsideFile, 2},
        {"TIFF directory cut", MakeTiff(cut), 2},
        {"TIFF negative entry count", negative, 2},
        // WAV.
        {"WAV 8-bit mono", MakeWav({{"fmt ", Fmt(1, 1, 8)}, {"data", Bytes(8)}}), 6},
        {"WAV 8-bit stereo", wav(Fmt(1, 2, 8)), 7},
        {"WAV 16-bit mono", wav(Fmt(1, 1, 16)), 7},
        {"WAV 16-bit stereo", wav(Fmt(1, 2, 16)), 5},
        {"WAV 16-bit 6 channels", wav(Fmt(1, 6, 16)), 7},
        {"WAV 24-bit", wav(Fmt(1, 2, 24)), 4},
        {"WAV 32-bit", wav(Fmt(1, 1, 32)), 5},
        {"WAV mu-law (tag 7)", wav(Fmt(7, 1, 8)), 6},
        {"WAV float (tag 3)", wav(Fmt(3, 2, 32)), 2},
        {"WAV after other chunks", MakeWav({{"LIST", Bytes(10)}, {"junk", odd}, {"fmt ", Fmt(1, 2, 16)}, {"data", Bytes(8)}}), 5},
        {"WAV 12-bit continues the scan", MakeWav({{"fmt ", fmt12}, {"data", Bytes(100)}}), 2},
        {"WAV 12-bit then a second fmt", MakeWav({{"fmt ", fmt12x}, {"fmt ", Fmt(1, 2, 16)}, {"data", Bytes(8)}}), 5},
        {"WAV without fmt", MakeWav({{"data", Bytes(100)}}), 2},
        {"WAV chunk size -8", badSize, 2},
        {"WAV fmt cut", shortFmt, 2},
        // The 18 bytes read run 2 bytes past a 16-byte fmt body; a file that
        // ends there has nothing to filter anyway.
        {"WAV fmt as the last chunk", MakeWav({{"fmt ", Fmt(1, 2, 16)}}), 2},
        {"RIFF but not WAVE", MakeWav({{"fmt ", Fmt(1, 2, 16)}}, "AVI "), 2},
        // AU.
        {"AU 8-bit mu-law mono", MakeAu(1, 1), 6},
        {"AU 8-bit linear stereo", MakeAu(2, 2), 7},
        {"AU 16-bit mono", MakeAu(3, 1), 7},
        {"AU 16-bit stereo", MakeAu(3, 2), 5},
        {"AU 24-bit", MakeAu(4, 2), 4},
        {"AU 32-bit", MakeAu(5, 1), 5},
        {"AU float", MakeAu(6, 1), 2},
        {"AU cut before channels", MakeAu(3, 2, 23), 2},
    };
    for (const auto& c : cases) {
        MemoryStream s(c.file);
        EXPECT_EQ(DetectFilter(s), c.code) << c.what;
        // Detection must rewind after reading the header.
        EXPECT_EQ(s.Tell(), 0) << c.what;
        // ReadByte gives -1 on an empty stream; otherwise the first byte proves that the position
        // really is 0.
        EXPECT_EQ(s.ReadByte(), c.file.empty() ? -1 : c.file[0]) << c.what << ": not rewound";
        // Undoes the ReadByte so the BZip2 variant also starts from 0.
        s.Seek(0);
        const int bz = DetectFilterBZip2(s);
        // For example, Pic 8 maps to 16, Delta 4 maps to 12, and no filter (2) maps to 10.
        EXPECT_EQ(bz, c.code == 2 ? 10 : c.code + 8) << c.what;
        EXPECT_EQ(s.Tell(), 0) << c.what;
    }
}

// 16777216 is 2^24 bytes.
TEST(DetectFilter, PictureSizeLimit) {
    // Exactly 16 MiB still gets Pic; one byte more gets Delta:3 (BMP and TIFF).
    for (size_t size : {size_t{16777216}, size_t{16777217}}) {
        Bmp p;
        p.size = size;
        MemoryStream bmp(MakeBmp(p));
        EXPECT_EQ(DetectFilter(bmp), size == 16777216 ? 8 : 4) << size;
        // The BZip2 variant follows the same limit, shifted by 8.
        EXPECT_EQ(DetectFilterBZip2(bmp), size == 16777216 ? 16 : 12) << size;
        Tiff t;
        t.size = size;
        // TIFF is checked only through DetectFilter.
        MemoryStream tif(MakeTiff(t));
        EXPECT_EQ(DetectFilter(tif), size == 16777216 ? 8 : 4) << size;
    }
}

}  // namespace
}  // namespace vur
