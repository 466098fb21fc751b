// SPDX-License-Identifier: MIT
// DCL Implode decoder: hand-built streams for the format's corners and every result code.
#include <gtest/gtest.h>

#include "bit_writer.h"
#include "piece_input.h"

#include <string>
#include <vector>

#include "codecs/dcl.h"

namespace vur {
namespace {

// Huffman codes are stored inverted.
class TBitWriter : public test::TLsbBitWriter {
public:
    TBitWriter() : TLsbBitWriter(true) {}
};

// Canonical codes (shorter first, then by symbol) from run descriptions.
struct TCodes {
    std::vector<unsigned> Len;
    std::vector<uint32_t> Code;
};
TCodes FromRuns(const std::vector<uint8_t>& runs) {
    TCodes c;
    for (uint8_t r : runs)
        for (unsigned k = 0; k <= (r >> 4u); ++k) c.Len.push_back(r & 15u);
    c.Code.assign(c.Len.size(), 0);
    uint32_t code = 0;
    for (unsigned len = 1; len <= 13; ++len) {
        for (size_t s = 0; s < c.Len.size(); ++s)
            if (c.Len[s] == len) c.Code[s] = code++;
        code <<= 1;
    }
    return c;
}

const TCodes& LengthCodes() {
    static const TCodes c = FromRuns({0x02, 0x23, 0x24, 0x35, 0x26, 0x17});
    return c;
}
const TCodes& DistanceCodes() {
    static const TCodes c = FromRuns({0x02, 0x14, 0x35, 0xE6, 0xF7, 0x97, 0xF8});
    return c;
}

class TStream {
public:
    TStream(unsigned mode, unsigned dictBits) : dictBits_(dictBits) {
        w_.Bits(mode, 8);
        w_.Bits(dictBits, 8);
    }
    TStream& Literal(uint8_t c) {  // binary mode only
        w_.Bits(0, 1);
        w_.Bits(c, 8);
        return *this;
    }
    TStream& Match(unsigned len, unsigned dist) {
        static const unsigned base[16] = {3, 2, 4, 5, 6, 7, 8, 9, 10, 12, 16, 24, 40, 72, 136, 264};
        static const unsigned extra[16] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};
        unsigned sym = 15;
        while (base[sym] > len) --sym;
        if (len == 2) sym = 1;
        if (len == 3) sym = 0;
        w_.Bits(1, 1);
        w_.Code(LengthCodes().Code[sym], LengthCodes().Len[sym]);
        w_.Bits(len - base[sym], extra[sym]);
        if (len == 519) return *this;
        const unsigned low = len == 2 ? 2 : dictBits_;
        const unsigned d = dist - 1;
        w_.Code(DistanceCodes().Code[d >> low], DistanceCodes().Len[d >> low]);
        w_.Bits(d & ((1u << low) - 1), low);
        return *this;
    }
    TStream& End() { return Match(519, 0); }
    std::vector<uint8_t> Data() const { return w_.Data(); }

private:
    TBitWriter w_;
    unsigned dictBits_;
};

struct TRun {
    int Result;
    std::vector<uint8_t> Out;
    std::vector<unsigned> Calls;
};

struct TSink {
    TRun* Run;
    int StopAfter;  // calls accepted before asking to stop; -1 never
};

int Out(void* d, unsigned char* p, unsigned n) {
    auto& s = *static_cast<TSink*>(d);
    s.Run->Out.insert(s.Run->Out.end(), p, p + n);
    s.Run->Calls.push_back(n);
    return s.StopAfter >= 0 && static_cast<int>(s.Run->Calls.size()) > s.StopAfter;
}

TRun Explode(const std::vector<uint8_t>& data, size_t piece = 1u << 20, int stopAfter = -1) {
    TRun r{};
    test::TPieceInput in{&data, piece};
    TSink sink{&r, stopAfter};
    r.Result = DclDecode(test::PieceIn, &in, Out, &sink);
    return r;
}

std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

TEST(Dcl, EndCodeAloneGivesNothing) {
    EXPECT_EQ(TStream(0, 6).End().Data(), (std::vector<uint8_t>{0x00, 0x06, 0x01, 0xFF}));
    const TRun r = Explode({0x00, 0x06, 0x01, 0xFF});
    EXPECT_EQ(r.Result, 0);
    EXPECT_TRUE(r.Out.empty());
    EXPECT_TRUE(r.Calls.empty());
}

TEST(Dcl, TwoByteMatchesTakeTwoDistanceBits) {
    // Distance 7 for a 2-byte match is symbol 1 with bits 2; read with 6
    // bits it would be another distance.
    for (unsigned dict : {4u, 5u, 6u}) {
        TStream s(0, dict);
        for (char c : std::string("abcdefgh")) s.Literal(static_cast<uint8_t>(c));
        s.Match(2, 7).Match(3, 8).End();
        const TRun r = Explode(s.Data(), 1);
        EXPECT_EQ(r.Result, 0);
        EXPECT_EQ(r.Out, Bytes("abcdefghbccde"));
    }
}

TEST(Dcl, LargestDistancePerDictionary) {
    // 1024 back with 4 dictionary bits, 4096 back with 6 (after a hand-out,
    // reading the bytes that filled the buffer before it).
    for (unsigned dict : {4u, 5u, 6u}) {
        const unsigned far = 1u << (dict + 6);
        TStream s(0, dict);
        std::vector<uint8_t> want;
        for (unsigned i = 0; i < 4096 + 10; ++i) {
            const auto c = static_cast<uint8_t>(i * 13 + (i >> 8));
            s.Literal(c);
            want.push_back(c);
        }
        s.Match(518, far).End();
        for (unsigned k = 0; k < 518; ++k) want.push_back(want[want.size() - far]);
        const TRun r = Explode(s.Data(), 5);
        EXPECT_EQ(r.Result, 0);
        EXPECT_TRUE(r.Out == want) << dict;
        EXPECT_EQ(r.Calls.front(), 4096u);
    }
}

TEST(Dcl, OverlappingMatchRepeatsThePattern) {
    // (Coded literals, mode 1, come from real implode output in the ZIP
    // fixtures.)
    TStream s(0, 4);
    s.Literal('x').Literal('y').Match(9, 2).End();
    const TRun r = Explode(s.Data());
    EXPECT_EQ(r.Out, Bytes("xyxyxyxyxyx"));
}

TEST(Dcl, ResultCodes) {
    std::vector<uint8_t> ab = TStream(0, 5).Literal('a').Literal('b').Data();
    struct TCase {
        const char* Name;
        std::vector<uint8_t> Stream;
        int Result;
        std::string Out;
    } cases[] = {
        {"literal mode 2", {0x02, 0x06, 0x01, 0xFF}, -1, ""},
        {"dictionary bits 3", {0x00, 0x03, 0x01, 0xFF}, -2, ""},
        {"dictionary bits 7", {0x01, 0x07, 0x01, 0xFF}, -2, ""},
        {"distance before the first byte", TStream(0, 5).Literal('a').Literal('b').Match(3, 3).End().Data(), -3,
         "ab"},
        {"input ends before the end code", ab, 2, "ab"},
        {"no input", {}, 2, ""},
    };
    for (const auto& c : cases) {
        const TRun r = Explode(c.Stream);
        EXPECT_EQ(r.Result, c.Result) << c.Name;
        EXPECT_EQ(r.Out, Bytes(c.Out)) << c.Name;
    }
}

TEST(Dcl, OutputRuns) {
    // Exactly 4096 bytes leave in one run when the buffer fills, nothing at
    // the end; a callback that asks to stop ends the call with 1.
    TStream s(0, 6);
    s.Literal('a').Match(518, 1).Match(518, 1).Match(518, 1).Match(518, 1).Match(518, 1).Match(518, 1);
    s.Match(518, 1).Match(469, 1).End();
    TRun r = Explode(s.Data());
    EXPECT_EQ(r.Result, 0);
    EXPECT_EQ(r.Calls, std::vector<unsigned>{4096});
    EXPECT_EQ(r.Out, std::vector<uint8_t>(4096, 'a'));

    r = Explode(s.Data(), 1u << 20, 0);
    EXPECT_EQ(r.Result, 1);
    EXPECT_EQ(r.Calls.size(), 1u);

    // Stopping at the final partial run turns 0 into 1.
    r = Explode(TStream(0, 4).Literal('q').End().Data(), 1u << 20, 0);
    EXPECT_EQ(r.Result, 1);
    EXPECT_EQ(r.Out, Bytes("q"));
}

}  // namespace
}  // namespace vur
