// SPDX-License-Identifier: MIT
// Deflate64 decoder: hand-built streams for the format's corners, result codes and output runs.
#include <gtest/gtest.h>

#include "bit_writer.h"
#include "piece_input.h"

#include <cstring>
#include <string>
#include <vector>

#include "codecs/inflate64.h"

namespace vur {
namespace {

using TBitWriter = test::TLsbBitWriter;

// Fixed-code symbols.
void FixedLit(TBitWriter& w, unsigned sym) {
    // Fixed literal/length code: 0..143 use 8 bits from 0x30, 144..255 use 9 bits from 0x190,
    // 256..279 use 7 bits from 0, and 280 and up use 8 bits from 0xC0. Huffman codes go through
    // Code and raw fields through Bits.
    if (sym < 144)
        w.Code(0x30 + sym, 8);
    else if (sym < 256)
        w.Code(0x190 + sym - 144, 9);
    else if (sym < 280)
        w.Code(sym - 256, 7);
    else
        w.Code(0xC0 + sym - 280, 8);
}
// Fixed distance codes are 5 bits, followed by the code's extra bits.
void FixedDist(TBitWriter& w, unsigned code, uint32_t extra, unsigned extraBits) {
    w.Code(code, 5);
    w.Bits(extra, extraBits);
}
// A stored block: final flag, type 00, alignment to a byte, then LEN and its ones' complement
// NLEN, then the raw bytes. LEN has 16 bits, so data must stay within 65535 bytes.
void StoredBlock(TBitWriter& w, const std::vector<uint8_t>& data, bool last) {
    w.Bits(last, 1);
    w.Bits(0, 2);
    w.Align();
    w.Bits(static_cast<uint32_t>(data.size()), 16);
    w.Bits(static_cast<uint32_t>(~data.size()) & 0xFFFF, 16);
    for (uint8_t b : data) w.Byte(b);
}

// Canonical codes of a set of lengths.
std::vector<uint32_t> Canonical(const std::vector<unsigned>& lens) {
    // Counts how many symbols have each length, from 0 to 15.
    unsigned count[16] = {};
    for (unsigned l : lens) ++count[l];
    // Unused symbols (length 0) must not shift the codes of the others.
    count[0] = 0;
    unsigned next[16];
    unsigned code = 0;
    for (unsigned l = 1; l < 16; ++l) {
        // The first code of each length is (previous first code + count of the previous length) <<
        // 1. With lengths 16:2, 17:2, 18:2, 1:3 and 2:3, length 2 starts at 00 and length 3 at (0
        // + 3) << 1 = 110.
        code = (code + count[l - 1]) << 1;
        next[l] = code;
    }
    std::vector<uint32_t> codes(lens.size());
    // Within a length, codes go up in symbol order. Symbols of length 0 keep code 0.
    for (size_t s = 0; s < lens.size(); ++s)
        if (lens[s]) codes[s] = next[lens[s]]++;
    return codes;
}

// A dynamic block header whose code-length code gives symbols 0..15 four bits
// each, so that every length is written as itself.
struct TDynamic {
    std::vector<unsigned> Lit, Dist;
    std::vector<uint32_t> LitCode, DistCode;
};
// Writes final flag, type 2, HLIT, HDIST and HCLEN = 15 so that all 19 code-length lengths are
// sent. hlitOverride writes a different HLIT while still sending lit.size() lengths; 0 means no
// override.
TDynamic DynamicHeader(TBitWriter& w, std::vector<unsigned> lit, std::vector<unsigned> dist, bool last = true,
                       unsigned hlitOverride = 0) {
    w.Bits(last, 1);
    w.Bits(2, 2);
    w.Bits(hlitOverride ? hlitOverride : static_cast<uint32_t>(lit.size() - 257), 5);
    w.Bits(static_cast<uint32_t>(dist.size() - 1), 5);
    w.Bits(19 - 4, 4);
    // The order in which Deflate sends the code-length code lengths.
    static const unsigned order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    // Sixteen symbols of length 4 form a complete code whose canonical code for symbol s is s
    // itself.
    for (unsigned i = 0; i < 19; ++i) w.Bits(order[i] < 16 ? 4 : 0, 3);
    // Because of that code, each length is written as its own 4-bit value, with no repeat codes.
    for (unsigned l : lit) w.Code(l, 4);
    for (unsigned l : dist) w.Code(l, 4);
    return {lit, dist, Canonical(lit), Canonical(dist)};
}

struct TRun {
    int Result = 0;
    std::vector<uint8_t> Out;
    std::vector<unsigned> Calls;  // sizes of the output callback's runs
    std::string Msg;
    unsigned LeftOver = 0;
};

// Appends each run and records its size. Returning 0 lets decoding go on, while the nonzero return
// in Stop ends it.
int Out(void* d, unsigned char* p, unsigned n) {
    auto& r = *static_cast<TRun*>(d);
    r.Out.insert(r.Out.end(), p, p + n);
    r.Calls.push_back(n);
    return 0;
}

// Decodes the whole stream, feeding input in pieces of piece bytes. The expected results match
// zlib's codes: 1 stream end, -2 stream error, -3 data error, -5 buffer error, -6 version error.
TRun Decode64(const std::vector<uint8_t>& data, size_t piece = 1u << 20) {
    // A 64 KiB window shared by every call; Decode64 is not reentrant.
    static unsigned char window[65536];
    z_stream s{};
    EXPECT_EQ(Inflate64Init(&s, window, "1.2.3", sizeof(z_stream)), 0);
    test::TPieceInput in{&data, piece};
    TRun r;
    r.Result = Inflate64(&s, test::PieceIn, &in, Out, &r);
    if (s.msg) r.Msg = s.msg;
    // Unused input is counted only if the decoder left next_in set.
    r.LeftOver = s.next_in ? s.avail_in : 0;
    EXPECT_EQ(Inflate64End(&s), 0);
    return r;
}

// Length symbol 285 gives a length of 3 plus its 16 extra bits here, and distance code 0 repeats
// the single 'a'. With extra 0xFFFF the output is 1 + 3 + 65535 bytes.
TEST(Inflate64, Symbol285CarriesSixteenExtraBits) {
    for (uint32_t extra : {0xFFFFu, 0u, 1234u}) {
        TBitWriter w;
        // Final flag, then block type 1 (fixed codes).
        w.Bits(1, 1);
        w.Bits(1, 2);
        FixedLit(w, 'a');
        FixedLit(w, 285);
        w.Bits(extra, 16);
        FixedDist(w, 0, 0, 0);
        FixedLit(w, 256);
        // Piece size 1 forces the decoder to suspend for input at every byte.
        for (size_t piece : {size_t{1}, size_t{1} << 20}) {
            const TRun r = Decode64(w.Data(), piece);
            ASSERT_EQ(r.Result, 1) << r.Msg;
            EXPECT_EQ(r.Out, std::vector<uint8_t>(1 + 3 + extra, 'a'));
        }
    }
}

// 65535 stored bytes (the most one stored block holds) plus 'z' makes 65536 bytes, so distance
// 65536 reaches back to byte 0. Code 31 with extra 16383 gives 65536, and code 30 with extra 0
// gives 32769.
TEST(Inflate64, DistancesUpTo65536) {
    // 65,536 stored bytes, then matches 65,536 (code 31) and 32,769 (code 30)
    // back, in a fixed and in a dynamic block.
    std::vector<uint8_t> head(65535);
    // A pattern that drifts every 512 bytes, so a copy from the wrong distance shows up.
    for (size_t i = 0; i < head.size(); ++i) head[i] = static_cast<uint8_t>(i * 7 + (i >> 9));
    for (bool dynamic : {false, true}) {
        TBitWriter w;
        StoredBlock(w, head, false);
        std::vector<uint8_t> want = head;
        if (!dynamic) {
            w.Bits(1, 1);
            w.Bits(1, 2);
            FixedLit(w, 'z');
            FixedLit(w, 257 + 7);  // length 10
            FixedDist(w, 31, 16383, 14);
            FixedLit(w, 257 + 7);
            FixedDist(w, 30, 0, 14);
            FixedLit(w, 256);
        } else {
            // 'z' length 2, end length 2 and 264 length 1 form a complete code (1/2 + 1/4 + 1/4).
            // Thirty-two distance codes of length 5 are complete too.
            std::vector<unsigned> lit(286, 0), dist(32, 5);
            lit['z'] = 2;
            lit[256] = 2;
            lit[264] = 1;
            const TDynamic d = DynamicHeader(w, lit, dist);
            w.Code(d.LitCode['z'], 2);
            w.Code(d.LitCode[264], 1);
            w.Code(d.DistCode[31], 5);
            w.Bits(16383, 14);
            w.Code(d.LitCode[264], 1);
            w.Code(d.DistCode[30], 5);
            w.Bits(0, 14);
            w.Code(d.LitCode[256], 2);
        }
        want.push_back('z');
        // Expected bytes are copied one at a time from 65536 and then 32769 back, the way a match
        // reads them.
        for (int k = 0; k < 10; ++k) want.push_back(want[want.size() - 65536]);
        for (int k = 0; k < 10; ++k) want.push_back(want[want.size() - 32769]);
        const TRun r = Decode64(w.Data());
        ASSERT_EQ(r.Result, 1) << r.Msg;
        EXPECT_TRUE(r.Out == want);
        // The first run is flushed when 65536 bytes fill the window; the 20 match bytes arrive in
        // the final run.
        EXPECT_EQ(r.Calls, (std::vector<unsigned>{65536, 20}));
    }
}

TEST(Inflate64, DistanceBeforeTheFirstByte) {
    TBitWriter w;
    w.Bits(1, 1);
    w.Bits(1, 2);
    FixedLit(w, 'a');
    FixedLit(w, 257);
    FixedDist(w, 1, 0, 0);  // distance 2 after one byte
    FixedLit(w, 256);
    const TRun r = Decode64(w.Data());
    EXPECT_EQ(r.Result, -3);
    EXPECT_EQ(r.Msg, "invalid distance too far back");
    // The first byte was only buffered, so nothing reaches the callback before the error.
    EXPECT_TRUE(r.Out.empty());
}

struct TBadCase {
    const char* Name;
    std::vector<uint8_t> Stream;
    const char* Msg;
};

// Builds a dynamic block that decodes 'a' followed by a length-3 match at distance 1, giving four
// 'a' bytes. The distance code is written only when dist[0] has a length.
std::vector<uint8_t> DynamicWith(std::vector<unsigned> lit, std::vector<unsigned> dist, unsigned hlit = 0) {
    TBitWriter w;
    const TDynamic d = DynamicHeader(w, lit, dist, true, hlit);
    // 'a', then a match of 3 at distance 1, then the end of the block.
    w.Code(d.LitCode['a'], lit['a']);
    w.Code(d.LitCode[257], lit[257]);
    if (dist[0]) w.Code(d.DistCode[0], dist[0]);
    w.Code(d.LitCode[256], lit[256]);
    return w.Data();
}

// 258 lengths (HLIT 1). 'a' length 1 plus 256 and 257 of length 2 is complete: 1/2 + 1/4 + 1/4.
std::vector<unsigned> SmallLit() {
    std::vector<unsigned> lit(258, 0);
    lit['a'] = 1;
    lit[256] = 2;
    lit[257] = 2;
    return lit;
}

TEST(Inflate64, DynamicBlockCodeSets) {
    // One distance code of length 1 is a valid (incomplete) set; 32 codes too.
    for (const auto& dist : {std::vector<unsigned>{1}, std::vector<unsigned>(32, 5)}) {
        // A single distance code of length 1 is accepted although it is incomplete; thirty-two of
        // length 5 are complete.
        const TRun r = Decode64(DynamicWith(SmallLit(), dist));
        ASSERT_EQ(r.Result, 1) << r.Msg;
        EXPECT_EQ(r.Out, std::vector<uint8_t>(4, 'a'));
    }
    // HLIT 30 claims 257 + 30 = 287 codes. A second length-1 symbol over-subscribes the code, and
    // 257 at length 3 leaves it at 7/8. Three length-2 distances cover 3/4. 0x07 sets the final
    // flag and type 3. 05 00 FA FE gives LEN 5 but NLEN 0xFEFA rather than 0xFFFA.
    const TBadCase bad[] = {
        {"all distance lengths zero", DynamicWith(SmallLit(), {0}), "invalid distances set"},
        {"287 literal/length codes", DynamicWith(SmallLit(), {1}, 30), "too many length symbols"},
        {"over-subscribed literal/lengths",
         [] {
             auto l = SmallLit();
             l['b'] = 1;
             return DynamicWith(l, {1});
         }(),
         "invalid literal/lengths set"},
        {"incomplete literal/lengths",
         [] {
             auto l = SmallLit();
             l[257] = 3;
             return DynamicWith(l, {1});
         }(),
         "invalid literal/lengths set"},
        {"incomplete distances",
         [] { return DynamicWith(SmallLit(), {2, 2, 2}); }(), "invalid distances set"},
        {"block type 3", std::vector<uint8_t>{0x07}, "invalid block type"},
        {"stored lengths", std::vector<uint8_t>{0x01, 0x05, 0x00, 0xFA, 0xFE}, "invalid stored block lengths"},
    };
    for (const auto& c : bad) {
        const TRun r = Decode64(c.Stream);
        EXPECT_EQ(r.Result, -3) << c.Name;
        EXPECT_EQ(r.Msg, c.Msg) << c.Name;
    }
}

TEST(Inflate64, CodeLengthRepeats) {
    // 16 first fails; a run past the total fails; 17 and 18 fill zeros.
    auto header = [](TBitWriter& w, unsigned hlit) {
        // Final flag, dynamic type, the given HLIT, one distance code and all 19 code-length
        // lengths.
        w.Bits(1, 1);
        w.Bits(2, 2);
        w.Bits(hlit, 5);
        w.Bits(0, 5);
        w.Bits(19 - 4, 4);
        // Code-length code: 16, 17, 18 and 1, 2 three bits each... use
        // lengths: 16:2, 17:2, 18:2, 1:3, 2:3 (complete).
        const unsigned order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
        for (unsigned i = 0; i < 19; ++i) {
            const unsigned s = order[i];
            // Repeat symbols 16, 17 and 18 get 2 bits, literals 1 and 2 get 3 bits, and every
            // other symbol 0. That gives 3/4 + 2/8, a complete code.
            w.Bits(s >= 16 ? 2 : (s == 1 || s == 2) ? 3 : 0, 3);
        }
    };
    // Canonical codes: 16:00 17:01 18:10 1:110 2:111.
    {
        TBitWriter w;
        header(w, 0);
        // Symbol 16 (code 00) as the very first length has no previous length to repeat. Its 2
        // extra bits follow.
        w.Code(0, 2);
        w.Bits(0, 2);
        const TRun r = Decode64(w.Data());
        EXPECT_EQ(r.Msg, "invalid bit length repeat");
    }
    {
        TBitWriter w;
        header(w, 0);  // 257 + 1 lengths
        w.Code(2, 2);  // 18: 11 + 127 zeros
        w.Bits(127, 7);
        w.Code(2, 2);
        w.Bits(127, 7);
        w.Code(1, 2);  // 17: 3 + 7 zeros = 10: total 286 > 258
        w.Bits(7, 3);
        const TRun r = Decode64(w.Data());
        EXPECT_EQ(r.Msg, "invalid bit length repeat");
    }
    {
        // 'a' (97) and 256 of length 1 through zero runs: 18 x97 ... valid.
        TBitWriter w;
        // 97 zeros, 'a', 138 zeros, 10, 10, then 256 make 257 lengths, so only one of the 258
        // remains for the 3-zero run.
        header(w, 0);
        w.Code(2, 2);
        w.Bits(97 - 11, 7);
        w.Code(6, 3);  // 97: length 1
        w.Code(2, 2);
        w.Bits(138 - 11, 7);  // 98..235
        w.Code(1, 2);
        w.Bits(10 - 3, 3);  // 236..245
        w.Code(1, 2);
        w.Bits(10 - 3, 3);  // 246..255
        w.Code(6, 3);       // 256: length 1
        w.Code(1, 2);
        w.Bits(0, 3);  // 257, and distance 0: zeros... 3 of them is one too many
        const TRun r = Decode64(w.Data());
        EXPECT_EQ(r.Msg, "invalid bit length repeat");
    }
}

// Stored blocks of at most 65535 bytes. For n = 0 a single empty final block is written, and no
// callback runs are expected.
TEST(Inflate64, OutputRuns) {
    // Exactly 65,536 bytes: one run at the end; one more byte: a flush first.
    for (size_t n : {size_t{65536}, size_t{65537}, size_t{0}}) {
        TBitWriter w;
        std::vector<uint8_t> data(n, 'q');
        size_t done = 0;
        // The n == 0 branch enters the loop once and then breaks after the empty block.
        while (done < n || (n == 0 && done == 0)) {
            const size_t piece = std::min<size_t>(65535, n - done);
            StoredBlock(w, std::vector<uint8_t>(piece, 'q'), done + piece == n);
            done += piece;
            if (n == 0) break;
        }
        const TRun r = Decode64(w.Data());
        ASSERT_EQ(r.Result, 1);
        EXPECT_EQ(r.Out, data);
        // One run exactly when the 65536-byte window fills, and otherwise the remainder at stream
        // end.
        const std::vector<unsigned> calls = n == 65536   ? std::vector<unsigned>{65536}
                                            : n == 65537 ? std::vector<unsigned>{65536, 1}
                                                         : std::vector<unsigned>{};
        EXPECT_EQ(r.Calls, calls);
    }
}

TEST(Inflate64, InputEndingInsideABlock) {
    TBitWriter w;
    // 70000 % 65535 = 4465 bytes in a non-final stored block, followed by a fixed block of 100 'y'
    // literals that never ends.
    StoredBlock(w, std::vector<uint8_t>(70000 % 65535, 'x'), false);
    w.Bits(1, 1);
    w.Bits(1, 2);
    for (int i = 0; i < 100; ++i) FixedLit(w, 'y');
    auto data = w.Data();  // no end of block
    for (size_t piece : {size_t{1}, size_t{7}, size_t{1} << 20}) {
        const TRun r = Decode64(data, piece);
        EXPECT_EQ(r.Result, -5);
        // 4465 + 100 bytes stay under the 65536-byte flush point, so they are never delivered.
        EXPECT_TRUE(r.Out.empty()) << "no output after the input ends";
    }
}

TEST(Inflate64, UnusedInputIsReturned) {
    TBitWriter w;
    w.Bits(1, 1);
    w.Bits(1, 2);
    FixedLit(w, 'k');
    FixedLit(w, 256);
    auto data = w.Data();
    const size_t streamLen = data.size();
    // Twenty bytes after the end of the stream; the last stream byte's spare bits do not count as
    // leftover.
    for (int i = 0; i < 20; ++i) data.push_back(static_cast<uint8_t>(0xA0 + i));
    const TRun r = Decode64(data);
    ASSERT_EQ(r.Result, 1);
    EXPECT_EQ(r.LeftOver, data.size() - streamLen);
}

// A nonzero return from the output callback stops the decoder.
int Stop(void*, unsigned char*, unsigned) { return 1; }

TEST(Inflate64, Interface) {
    unsigned char window[16];
    z_stream s{};
    // A different version, a null version or a wrong struct size are each rejected with -6.
    EXPECT_EQ(Inflate64Init(&s, window, "2.0", sizeof(z_stream)), -6);
    EXPECT_EQ(Inflate64Init(&s, window, nullptr, sizeof(z_stream)), -6);
    EXPECT_EQ(Inflate64Init(&s, window, "1.2.3", sizeof(z_stream) - 1), -6);
    // A null window or a null stream gives -2.
    EXPECT_EQ(Inflate64Init(&s, nullptr, "1.2.3", sizeof(z_stream)), -2);
    EXPECT_EQ(Inflate64Init(nullptr, window, "1.2.3", sizeof(z_stream)), -2);
    // No Init call on s has succeeded, so decoding and End both report -2.
    EXPECT_EQ(Inflate64(&s, test::PieceIn, nullptr, Out, nullptr), -2);
    EXPECT_EQ(Inflate64End(&s), -2);

    // An output callback that stops the decoder.
    static unsigned char big[65536];
    // A full 64 KiB window for the working decoder.
    ASSERT_EQ(Inflate64Init(&s, big, "1.2.3", sizeof(z_stream)), 0);
    TBitWriter w;
    StoredBlock(w, {1, 2, 3}, true);
    const auto data = w.Data();
    test::TPieceInput in{&data, 100};
    // The 3-byte block reaches the callback only at stream end; Stop's refusal then turns the
    // result into -5.
    EXPECT_EQ(Inflate64(&s, test::PieceIn, &in, Stop, nullptr), -5);
    EXPECT_EQ(Inflate64End(&s), 0);
    // End releases and clears the state, so a second End sees nothing to free.
    EXPECT_EQ(s.state, nullptr);
    EXPECT_EQ(Inflate64End(&s), -2);
}

TEST(Inflate64, AgreesWithZlibOnDeflateWithoutItsLastLengthCode) {
    // Deflate streams are Deflate64 streams as long as they never use symbol
    // 285 (length 258) and stay within 32 KiB: zlib's own output for data
    // without runs of 258 decodes to the same bytes.
    std::vector<uint8_t> data(400000);
    // The same linear congruential step as Pseudo in the filter tests, picking characters from a
    // 10-character string.
    uint32_t x = 12345;
    for (size_t i = 0; i < data.size(); ++i) {
        x = x * 1103515245 + 12345;
        data[i] = static_cast<uint8_t>("abcdefgh \n"[(x >> 16) % 10]);
    }
    for (int level : {1, 6, 9}) {
        z_stream z{};
        // windowBits -15 asks zlib for raw Deflate with a 32 KiB window and no header.
        deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
        // deflateBound sizes the buffer so that a single Z_FINISH call completes the stream.
        std::vector<uint8_t> packed(deflateBound(&z, data.size()));
        z.next_in = data.data();
        z.avail_in = static_cast<uInt>(data.size());
        z.next_out = packed.data();
        z.avail_out = static_cast<uInt>(packed.size());
        deflate(&z, Z_FINISH);
        // total_out trims the buffer to the bytes actually produced.
        packed.resize(z.total_out);
        deflateEnd(&z);
        // Three-byte pieces make the decoder suspend throughout the stream.
        for (size_t piece : {size_t{3}, size_t{1} << 20}) {
            const TRun r = Decode64(packed, piece);
            ASSERT_EQ(r.Result, 1) << r.Msg;
            EXPECT_TRUE(r.Out == data) << level;
        }
    }
}

}  // namespace
}  // namespace vur
