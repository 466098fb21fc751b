// SPDX-License-Identifier: MIT
// Deflate64 decoder: table-driven Huffman decoding into a 64 KiB circular window.
#include "codecs/inflate64.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace vur {
namespace {

// The window is written to out whole each time it fills, and match sources are found by masking
// with kWindowSize - 1, so the size must stay a power of two; distances reach 49153 + 16383 =
// 65536, the full window.
constexpr unsigned kWindowSize = 65536;
// Codes holds the literal/length table followed directly by the distance table; the code-length
// table is built there first and is overwritten once the lengths it decodes sit in Lens.
constexpr unsigned kTableSpace = 2048;
// A literal/length table this large would leave too little room for the
// largest distance table.
constexpr unsigned kLengthTableLimit = 1456;
constexpr unsigned kLengthRootBits = 9;
// Root sizes are wishes: BuildTable clamps each to the set's shortest and longest code lengths, so
// with rootBits 6 and codes of 5 bits only, the root becomes 5.
constexpr unsigned kDistanceRootBits = 6;
constexpr unsigned kCodeLengthRootBits = 7;

// One decoding entry. Op: 0 literal (or code-length symbol) in Val; 32 end of
// block; 64 invalid code; 128 + n a length or distance base Val with n extra
// bits; 1..15 a link to a second-level table of Op bits at offset Val from the
// root table. Bits is the number of code bits this entry consumes (for a link:
// the root bits).
struct TCode {
    uint8_t Op;
    uint8_t Bits;
    // For a link entry this is the offset of the second-level table from the start of the table
    // handed to Decode.
    uint16_t Val;
};

constexpr uint8_t kOpEndOfBlock = 32;
constexpr uint8_t kOpInvalid = 64;
constexpr uint8_t kOpBase = 128;

// Allocated by zalloc in Inflate64Init; Window belongs to the caller and is never freed here. Lens
// has room for 286 literal/length plus 32 distance lengths (318); Work holds the symbols sorted by
// code length.
struct TInflate64State {
    unsigned char* Window;
    unsigned NCode, NLen, NDist, Have;
    TCode* Next;
    uint16_t Lens[320];
    uint16_t Work[288];
    TCode Codes[kTableSpace];
};

enum TCodeSet { csCodeLengths, csLengths, csDistances };

// Indexed by symbol - 257; symbol 285 is base 3 with 16 extra bits, so it covers lengths 3..65538.
constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 3};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 16};
constexpr uint16_t kDistanceBase[32] = {1,    2,    3,    4,    5,    7,     9,     13,    17,    25,   33,
                                        49,   65,   97,   129,  193,  257,   385,   513,   769,   1025, 1537,
                                        2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
constexpr uint8_t kDistanceExtra[32] = {0, 0, 0, 0, 1, 1, 2,  2,  3,  3,  4,  4,  5,  5,  6,  6,
                                        7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14};

// The order in which the 3-bit lengths of the 19 code-length symbols arrive; those not sent are
// zero.
constexpr uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// Symbols 286 and 287, which only the fixed code assigns, become invalid entries. Example: length
// symbol 265 gives Op 129 and Val 11, so one extra bit selects 11 or 12.
TCode EntryFor(TCodeSet set, unsigned sym, unsigned bits) {
    const auto b = static_cast<uint8_t>(bits);
    switch (set) {
        case csCodeLengths:
            return {0, b, static_cast<uint16_t>(sym)};
        case csLengths:
            if (sym < 256) return {0, b, static_cast<uint16_t>(sym)};
            if (sym == 256) return {kOpEndOfBlock, b, 0};
            if (sym <= 285)
                return {static_cast<uint8_t>(kOpBase + kLengthExtra[sym - 257]), b, kLengthBase[sym - 257]};
            return {kOpInvalid, b, 0};
        case csDistances:
            return {static_cast<uint8_t>(kOpBase + kDistanceExtra[sym]), b, kDistanceBase[sym]};
    }
    return {kOpInvalid, b, 0};
}

// Deflate sends Huffman codes most significant bit first into a stream read from the low bit, so
// tables are indexed by the reversed code; Reverse(0b110, 3) is 0b011.
unsigned Reverse(unsigned code, unsigned len) {
    unsigned r = 0;
    for (unsigned i = 0; i < len; ++i) {
        r = (r << 1) | (code & 1);
        code >>= 1;
    }
    return r;
}

// Builds the canonical decoding table of n code lengths into table (at most
// space entries). rootBits is the wanted first-level size on entry and the
// one used on return. Returns the entries used, or -1 for an empty,
// over-subscribed or (where not allowed) incomplete set, or lack of space.
int BuildTable(TCodeSet set, const uint16_t* lens, unsigned n, TCode* table, unsigned space, unsigned& rootBits,
               uint16_t* work) {
    unsigned count[16] = {};
    // count[0] counts unused symbols; it is cleared before the codes are assigned.
    for (unsigned s = 0; s < n; ++s) ++count[lens[s]];
    unsigned maxLen = 15;
    while (maxLen >= 1 && count[maxLen] == 0) --maxLen;
    if (maxLen == 0) return -1;
    unsigned minLen = 1;
    while (count[minLen] == 0) ++minLen;
    // Example: wanted 9, longest code 7, shortest 5 gives a root of 7.
    const unsigned root = std::max(std::min(rootBits, maxLen), minLen);

    // Kraft test: left is the number of unused codes at each length; below zero means
    // over-subscribed, above zero after 15 means incomplete. A lone 1-bit code leaves left at 1,
    // doubled to 16384.
    int left = 1;
    for (unsigned len = 1; len <= 15; ++len) {
        left = left * 2 - static_cast<int>(count[len]);
        if (left < 0) return -1;
    }
    // A single 1-bit code is the one incomplete set a stream may carry.
    if (left > 0 && (set == csCodeLengths || maxLen != 1)) return -1;

    // offs[len] is where codes of length len start in work, so work ends up ordered by length,
    // then by symbol.
    unsigned offs[16];
    offs[1] = 0;
    for (unsigned len = 1; len < 15; ++len) offs[len + 1] = offs[len] + count[len];
    for (unsigned s = 0; s < n; ++s)
        if (lens[s] != 0) work[offs[lens[s]]++] = static_cast<uint16_t>(s);
    unsigned total = 0;
    for (unsigned len = 1; len <= 15; ++len) total += count[len];

    // Canonical codes in sorted order (shorter first, then by symbol).
    uint16_t codes[320];
    unsigned nextCode[16];
    unsigned code = 0;
    count[0] = 0;
    for (unsigned len = 1; len <= 15; ++len) {
        // Canonical rule. For lengths {2,1,3,3} of symbols 0..3: nextCode[1] = 0, nextCode[2] =
        // (0+1)<<1 = 2, nextCode[3] = (2+1)<<1 = 6, so symbol 1 is 0, symbol 0 is 10, and symbols
        // 2 and 3 are 110 and 111.
        code = (code + count[len - 1]) << 1;
        nextCode[len] = code;
    }
    for (unsigned i = 0; i < total; ++i) codes[i] = static_cast<uint16_t>(nextCode[lens[work[i]]]++);

    const unsigned size = 1u << root;
    if (size > space) return -1;
    // Slots no code reaches, possible only for a lone 1-bit code, decode as invalid after a single
    // bit.
    for (unsigned k = 0; k < size; ++k) table[k] = {kOpInvalid, 1, 0};
    unsigned used = size;

    unsigned i = 0;
    while (i < total) {
        const unsigned len = lens[work[i]];
        if (len <= root) {
            const TCode e = EntryFor(set, work[i], len);
            // A short code fills every slot whose low len bits match it, one every 2^len slots, so
            // any root bits that follow it find the same entry.
            for (unsigned r = Reverse(codes[i], len); r < size; r += 1u << len) table[r] = e;
            ++i;
            continue;
        }
        // Codes longer than the root share a second-level table per root
        // prefix; canonical order keeps each prefix's codes together, the
        // longest last.
        const unsigned prefix = codes[i] >> (len - root);
        unsigned j = i;
        while (j + 1 < total && unsigned{codes[j + 1]} >> (lens[work[j + 1]] - root) == prefix) ++j;
        const unsigned subBits = lens[work[j]] - root;
        const unsigned subSize = 1u << subBits;
        // The space check happens before each subtable is placed, so a failed build never writes
        // past space entries.
        if (used + subSize > space) return -1;
        TCode* sub = table + used;
        // The link takes the root bits; each subtable entry then counts only the bits after the
        // root.
        table[Reverse(prefix, root)] = {static_cast<uint8_t>(subBits), static_cast<uint8_t>(root),
                                        static_cast<uint16_t>(used)};
        for (unsigned k = i; k <= j; ++k) {
            const unsigned restLen = lens[work[k]] - root;
            const unsigned rest = codes[k] & ((1u << restLen) - 1);
            const TCode e = EntryFor(set, work[k], restLen);
            for (unsigned r = Reverse(rest, restLen); r < subSize; r += 1u << restLen) sub[r] = e;
        }
        used += subSize;
        i = j + 1;
    }
    // Reported back because Decode needs the root actually used to mask the bit buffer.
    rootBits = root;
    return static_cast<int>(used);
}

// The tables of the fixed code, built once from the format's rule.
struct TFixedTables {
    TCode Lengths[512];
    TCode Distances[32];
    unsigned LengthBits = kLengthRootBits;
    unsigned DistanceBits = 5;

    TFixedTables() {
        uint16_t lens[288];
        uint16_t work[288];
        // The fixed literal/length lengths: 0..143 get 8 bits, 144..255 get 9, 256..279 get 7,
        // 280..287 get 8. The set is complete, and with a 9-bit root it fills exactly 512 entries
        // with no subtables.
        for (unsigned s = 0; s < 288; ++s) lens[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
        BuildTable(csLengths, lens, 288, Lengths, 512, LengthBits, work);
        for (unsigned s = 0; s < 32; ++s) lens[s] = 5;
        // 32 five-bit codes fill the 32-entry table exactly; both builds' results go unchecked.
        BuildTable(csDistances, lens, 32, Distances, 32, DistanceBits, work);
    }
};

const TFixedTables& FixedTables() {
    // Built on first use; the language makes this initialization happen once even when threads
    // race.
    static const TFixedTables tables;
    return tables;
}

// One call's decoding: bit input, the circular window and the result.
class TInflater {
public:
    // blockStart_ marks the start of the current input buffer; Run gives read-ahead bytes back
    // only as far as that.
    TInflater(TInflate64State& st, in_func in, void* inDesc, out_func out, void* outDesc, unsigned char* next,
              unsigned have)
        : st_(st), in_(in), inDesc_(inDesc), out_(out), outDesc_(outDesc), next_(next), blockStart_(next),
          have_(have), win_(st.Window) {}

    int Run();
    const char* Message() const { return msg_; }
    unsigned char* Next() const { return next_; }
    unsigned Have() const { return have_; }

private:
    // Returns false so callers can write return Fail(...); the message must outlive the call, as
    // Inflate64 hands it out through msg.
    bool Fail(const char* msg) {
        status_ = Z_DATA_ERROR;
        msg_ = msg;
        return false;
    }
    // Takes one more input byte into the bit buffer; false at the end of input.
    bool Pull() {
        if (have_ == 0) {
            // in_ supplies the next input buffer through next_ and returns its length; zero or a
            // null pointer ends the input with Z_BUF_ERROR.
            have_ = in_(inDesc_, &next_);
            blockStart_ = next_;
            if (have_ == 0 || next_ == nullptr) {
                have_ = 0;
                next_ = nullptr;
                status_ = Z_BUF_ERROR;
                return false;
            }
        }
        hold_ |= static_cast<uint64_t>(*next_++) << bits_;
        bits_ += 8;
        --have_;
        return true;
    }
    bool Need(unsigned n) {
        while (bits_ < n)
            if (!Pull()) return false;
        return true;
    }
    // Tops the bit buffer up to at least 56 bits when 8 input bytes are at hand.
    void Refill() {
        if (have_ < 8) return;
        uint64_t v;
        std::memcpy(&v, next_, 8);
        // Keeps the first input byte in the low bits on big-endian hosts, matching Pull.
        if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
        // Takes just enough whole bytes to bring bits_ to 56..63; with bits_ 10 that is 6 bytes,
        // giving 58. The other two bytes loaded into v are masked off and read again later.
        const unsigned n = (63 - bits_) >> 3;
        hold_ |= v << bits_;
        next_ += n;
        have_ -= n;
        bits_ += n * 8;
        hold_ &= (uint64_t{1} << bits_) - 1;  // drop the part of the byte not yet taken
    }
    unsigned Take(unsigned n) {
        const auto v = static_cast<unsigned>(hold_ & ((uint64_t{1} << n) - 1));
        hold_ >>= n;
        bits_ -= n;
        return v;
    }
    bool Decode(const TCode* table, unsigned root, TCode& out);
    // After the first flush, wrapped_ lets matches reach into the older bytes still held in the
    // window.
    bool FlushWindow() {
        const int r = out_(outDesc_, win_, kWindowSize);
        wpos_ = 0;
        wrapped_ = true;
        if (r != 0) {
            status_ = Z_BUF_ERROR;
            return false;
        }
        return true;
    }
    bool Stored();
    bool Dynamic(const TCode*& lcode, unsigned& lbits, const TCode*& dcode, unsigned& dbits);
    bool Codes(const TCode* lcode, unsigned lbits, const TCode* dcode, unsigned dbits);
    bool CopyMatch(unsigned len, unsigned dist);

    TInflate64State& st_;
    in_func in_;
    void* inDesc_;
    out_func out_;
    void* outDesc_;
    unsigned char* next_;
    unsigned char* blockStart_;
    unsigned have_;
    // Bits above bits_ are always zero, so table lookups made before enough bits arrive see zeros
    // rather than stale data.
    uint64_t hold_ = 0;
    unsigned bits_ = 0;
    unsigned char* win_;
    unsigned wpos_ = 0;
    bool wrapped_ = false;
    int status_ = Z_STREAM_END;
    const char* msg_ = nullptr;
};

// Looks up with whatever bits are present; each entry's Bits says how many it needs, and while
// more are missing one byte is pulled and the slot read again. A link repeats this on the bits
// past the root before both parts are consumed.
inline bool TInflater::Decode(const TCode* table, unsigned root, TCode& out) {
    const unsigned mask = (1u << root) - 1;
    TCode e = table[hold_ & mask];
    while (e.Bits > bits_) {
        if (!Pull()) return false;
        e = table[hold_ & mask];
    }
    if (e.Op != 0 && e.Op < 16) {
        const TCode* sub = table + e.Val;
        const unsigned subMask = (1u << e.Op) - 1;
        const unsigned r = e.Bits;
        TCode s = sub[(hold_ >> r) & subMask];
        while (r + s.Bits > bits_) {
            if (!Pull()) return false;
            s = sub[(hold_ >> r) & subMask];
        }
        Take(r);
        e = s;
    }
    Take(e.Bits);
    out = e;
    return true;
}

bool TInflater::Stored() {
    // A stored block starts at a byte boundary; the header bits before it are dropped.
    Take(bits_ & 7);
    if (!Need(32)) return false;
    unsigned len = Take(16);
    if (len != (Take(16) ^ 0xFFFF)) return Fail("invalid stored block lengths");
    while (len > 0) {
        if (wpos_ == kWindowSize && !FlushWindow()) return false;
        // Refill may have read ahead, so bytes already in the bit buffer are older than next_ and
        // must be copied first.
        if (bits_ >= 8) {  // whole bytes already taken into the bit buffer come first
            win_[wpos_++] = static_cast<unsigned char>(Take(8));
            --len;
            continue;
        }
        if (have_ == 0) {
            // Pull fetches the next buffer and moves one byte into the bit buffer; the branch
            // above then writes it out.
            if (!Pull()) return false;
            continue;
        }
        // Copies no further than the block length, the current buffer or the window end, whichever
        // comes first.
        const unsigned n = std::min({len, have_, kWindowSize - wpos_});
        std::memcpy(win_ + wpos_, next_, n);
        wpos_ += n;
        next_ += n;
        have_ -= n;
        len -= n;
    }
    return true;
}

bool TInflater::Dynamic(const TCode*& lcode, unsigned& lbits, const TCode*& dcode, unsigned& dbits) {
    if (!Need(14)) return false;
    // HLIT, HDIST and HCLEN: 257..288 literal/length codes (over 286 rejected below), 1..32
    // distance codes, 4..19 code-length codes.
    st_.NLen = Take(5) + 257;
    st_.NDist = Take(5) + 1;
    st_.NCode = Take(4) + 4;
    if (st_.NLen > 286) return Fail("too many length symbols");
    for (unsigned i = 0; i < 19; ++i) {
        if (i < st_.NCode) {
            if (!Need(3)) return false;
            st_.Lens[kCodeLengthOrder[i]] = static_cast<uint16_t>(Take(3));
        } else {
            st_.Lens[kCodeLengthOrder[i]] = 0;
        }
    }
    st_.Next = st_.Codes;
    unsigned cbits = kCodeLengthRootBits;
    if (BuildTable(csCodeLengths, st_.Lens, 19, st_.Codes, kTableSpace, cbits, st_.Work) < 0)
        return Fail("invalid code lengths set");

    // Both sets are read as one sequence, so a repeat may run from the last literal/length into
    // the distances.
    const unsigned total = st_.NLen + st_.NDist;
    st_.Have = 0;
    while (st_.Have < total) {
        TCode e;
        if (!Decode(st_.Codes, cbits, e)) return false;
        const unsigned sym = e.Val;
        if (sym < 16) {
            st_.Lens[st_.Have++] = static_cast<uint16_t>(sym);
            continue;
        }
        unsigned len = 0;
        unsigned copy;
        if (sym == 16) {
            if (st_.Have == 0) return Fail("invalid bit length repeat");
            // Symbol 16 repeats the previous length 3..6 times; 17 and 18 repeat zero 3..10 and
            // 11..138 times.
            len = st_.Lens[st_.Have - 1];
            if (!Need(2)) return false;
            copy = 3 + Take(2);
        } else if (sym == 17) {
            if (!Need(3)) return false;
            copy = 3 + Take(3);
        } else {
            if (!Need(7)) return false;
            copy = 11 + Take(7);
        }
        if (st_.Have + copy > total) return Fail("invalid bit length repeat");
        while (copy-- > 0) st_.Lens[st_.Have++] = static_cast<uint16_t>(len);
    }

    lbits = kLengthRootBits;
    const int used = BuildTable(csLengths, st_.Lens, st_.NLen, st_.Codes, kTableSpace, lbits, st_.Work);
    // The size checked is the table actually built, root and subtables; the distance table gets
    // only the remaining kTableSpace - used entries.
    if (used < 0 || static_cast<unsigned>(used) >= kLengthTableLimit) return Fail("invalid literal/lengths set");
    st_.Next = st_.Codes + used;
    dbits = kDistanceRootBits;
    if (BuildTable(csDistances, st_.Lens + st_.NLen, st_.NDist, st_.Next, kTableSpace - used, dbits, st_.Work) < 0)
        return Fail("invalid distances set");
    lcode = st_.Codes;
    dcode = st_.Next;
    return true;
}

bool TInflater::CopyMatch(unsigned len, unsigned dist) {
    // Before the first flush only wpos_ bytes of history exist.
    if (!wrapped_ && dist > wpos_) return Fail("invalid distance too far back");
    while (len > 0) {
        if (wpos_ == kWindowSize && !FlushWindow()) return false;
        const unsigned src = (wpos_ - dist) & (kWindowSize - 1);
        // Limited so that neither the destination nor the source runs past the window end; a
        // longer match goes on in further rounds.
        const unsigned n = std::min({len, kWindowSize - wpos_, kWindowSize - src});
        unsigned char* d = win_ + wpos_;
        const unsigned char* s = win_ + src;
        // When the distance is shorter than the run, bytes written earlier in this copy are read
        // again: distance 1, length 5 repeats one byte five times, which memmove would not do.
        if (src < wpos_ && wpos_ - src < n) {
            // The source runs into bytes this copy writes: repeat the pattern.
            for (unsigned k = 0; k < n; ++k) d[k] = s[k];
        } else {
            std::memmove(d, s, n);
        }
        wpos_ += n;
        len -= n;
    }
    return true;
}

bool TInflater::Codes(const TCode* lcode, unsigned lbits, const TCode* dcode, unsigned dbits) {
    for (;;) {
        // With 56 or more bits held, most decodes and extra-bit reads avoid Pull.
        Refill();
        TCode e;
        if (!Decode(lcode, lbits, e)) return false;
        if (e.Op == 0) {
            if (wpos_ == kWindowSize && !FlushWindow()) return false;
            win_[wpos_++] = static_cast<unsigned char>(e.Val);
            continue;
        }
        // Link ops are resolved inside Decode, so only end of block (32) and invalid (64) reach
        // this test.
        if (!(e.Op & kOpBase)) {
            if (e.Op & kOpEndOfBlock) return true;
            return Fail("invalid literal/length code");
        }
        // Extra-bit counts sit in the low five bits of Op, 0..16.
        unsigned extra = e.Op & 31;
        if (!Need(extra)) return false;
        const unsigned len = e.Val + Take(extra);
        Refill();
        if (!Decode(dcode, dbits, e)) return false;
        // Only an incomplete distance set's unfilled slots give a non-base entry.
        if (!(e.Op & kOpBase)) return Fail("invalid distance code");
        extra = e.Op & 31;
        if (!Need(extra)) return false;
        const unsigned dist = e.Val + Take(extra);
        if (!CopyMatch(len, dist)) return false;
    }
}

int TInflater::Run() {
    bool last = false;
    while (!last) {
        // status_ holds the failure: Z_BUF_ERROR from Pull or the out callback, Z_DATA_ERROR from
        // Fail.
        if (!Need(3)) return status_;
        last = Take(1) != 0;
        const unsigned type = Take(2);
        bool ok;
        if (type == 0) {
            ok = Stored();
        } else if (type == 1) {
            const TFixedTables& f = FixedTables();
            ok = Codes(f.Lengths, f.LengthBits, f.Distances, f.DistanceBits);
        } else if (type == 2) {
            const TCode* lcode;
            const TCode* dcode;
            unsigned lbits, dbits;
            ok = Dynamic(lcode, lbits, dcode, dbits) && Codes(lcode, lbits, dcode, dbits);
        } else {
            ok = Fail("invalid block type");
        }
        if (!ok) return status_;
    }
    // Whole bytes still in the bit buffer go back to the caller's input.
    Take(bits_ & 7);
    // Bytes of earlier buffers can no longer be handed back, so the count stops at the start of
    // the current one.
    const auto back = std::min<size_t>(bits_ / 8, static_cast<size_t>(next_ - blockStart_));
    next_ -= back;
    have_ += static_cast<unsigned>(back);
    // The rest of the window still unwritten goes out here; full windows were already written by
    // FlushWindow.
    if (wpos_ > 0 && out_(outDesc_, win_, wpos_) != 0) return Z_BUF_ERROR;
    return Z_STREAM_END;
}

// calloc zeroes the state, so its counters and tables start cleared.
voidpf DefaultAlloc(voidpf, uInt items, uInt size) { return std::calloc(items, size); }
void DefaultFree(voidpf, voidpf p) { std::free(p); }

}  // namespace

int Inflate64Init(TInflate64Stream* strm, unsigned char* window, const char* version, int streamSize) {
    // Same check as zlib's init: first version digit '1' and the caller's z_stream size. window
    // must hold kWindowSize bytes and stays the caller's.
    if (version == nullptr || version[0] != '1' || streamSize != static_cast<int>(sizeof(z_stream)))
        return Z_VERSION_ERROR;
    if (strm == nullptr || window == nullptr) return Z_STREAM_ERROR;
    strm->msg = nullptr;
    if (strm->zalloc == nullptr) {
        strm->zalloc = DefaultAlloc;
        strm->opaque = nullptr;
    }
    if (strm->zfree == nullptr) strm->zfree = DefaultFree;
    auto* st = static_cast<TInflate64State*>(strm->zalloc(strm->opaque, 1, sizeof(TInflate64State)));
    if (st == nullptr) return Z_MEM_ERROR;
    st->Window = window;
    strm->state = reinterpret_cast<struct internal_state*>(st);
    return Z_OK;
}

// Decodes a whole stream in one call: each call makes a new TInflater, so the bit buffer and
// window position start empty. On return next_in and avail_in cover the unread input, read-ahead
// bytes included.
int Inflate64(TInflate64Stream* strm, in_func in, void* inDesc, out_func out, void* outDesc) {
    if (strm == nullptr || strm->state == nullptr) return Z_STREAM_ERROR;
    auto* st = reinterpret_cast<TInflate64State*>(strm->state);
    strm->msg = nullptr;
    unsigned char* next = strm->next_in;
    TInflater inflater(*st, in, inDesc, out, outDesc, next, next != nullptr ? strm->avail_in : 0);
    const int ret = inflater.Run();
    if (ret == Z_DATA_ERROR) strm->msg = const_cast<char*>(inflater.Message());
    strm->next_in = inflater.Next();
    strm->avail_in = inflater.Have();
    return ret;
}

int Inflate64End(TInflate64Stream* strm) {
    if (strm == nullptr || strm->state == nullptr || strm->zfree == nullptr) return Z_STREAM_ERROR;
    // Frees only the state; the window passed to Inflate64Init stays with the caller.
    strm->zfree(strm->opaque, strm->state);
    strm->state = nullptr;
    return Z_OK;
}

}  // namespace vur
