// SPDX-License-Identifier: MIT
// Test-only writer of older-generation archives: runs the decoder's models forwards.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "formats/vurold_state.h"
#include "range_encoder.h"

namespace vur::test {

// Counts over 504 symbols: 0 is the escape, 1 to 256 are a byte plus one, and 257 to 503 are match
// lengths 4 to 250 plus 253. A total of 0 marks a slot Find may claim.
struct Counts {
    uint32_t key = 0, total = 0;
    std::array<uint8_t, 504> c{};
};

// Writes an archive of the older generation. Each entry's data is filtered
// forwards per block and coded with the same model the decoder rebuilds; the
// model and the range run on from entry to entry.
class VurWriter {
public:
    // Find probes from h up to h + 3, with h at most 0xFFFF, so hashed_ has four slots past 65536.
    // long_ and short_ match their 20-bit masks, and last2_ matches the 16-bit index W >> 16.
    VurWriter() : hashed_(65540), long_(1 << 20), short_(1 << 20), last2_(65536) {
        // Every symbol but the escape starts at count 1, so order0_ can code any symbol and is the
        // level no escape leaves.
        for (int d = 1; d < 504; ++d) order0_.c[d] = 1;
        order0_.total = 503;
    }

    // matches: whether to code predicted matches (literals only otherwise).
    void AddEntry(const std::string& name, int param, const std::vector<uint8_t>& data, bool matches = true) {
        // Header: four signature bytes, the param byte, the NUL-ended name, then the size and the
        // packed size, both 32-bit little-endian.
        const size_t start = out_.size();
        const uint8_t sig[4] = {2, 'V', 'U', 'R'};
        out_.insert(out_.end(), sig, sig + 4);
        out_.push_back(static_cast<uint8_t>(param));
        out_.insert(out_.end(), name.begin(), name.end());
        out_.push_back(0);
        Put32(static_cast<uint32_t>(data.size()));
        const size_t packedAt = out_.size();
        Put32(0);
        // Only the coded bytes are dropped; the count tables and position tables keep what earlier
        // entries taught them.
        rc_.Out().clear();
        const auto size = static_cast<int64_t>(data.size());
        for (int64_t at = 0; at < size; at += kVurOldBlockSize) {
            const auto n = static_cast<int32_t>(std::min<int64_t>(size - at, kVurOldBlockSize));
            buf_.assign(data.begin() + at, data.begin() + at + n);
            Forward(param, buf_.data(), n);
            int32_t i = 0;
            // V reads eight bytes back, so the first eight bytes of a block are literals under
            // context key 0 and order1_[0].
            for (; i < 8 && i < n; ++i) Symbol(Find(0), order1_[0], buf_[i] + 1);
            while (i < n) {
                const int32_t p = i;
                // W(i) >> 8 keeps the three bytes before i; u is the order-1 table of the byte
                // just before.
                Counts& t = Find(W(i) >> 8);
                Counts& u = order1_[buf_[i - 1]];
                int len = 0;
                if (matches) {
                    // A candidate of 0 is still compared; the length stops at 250 and at the block
                    // end.
                    const int32_t src = Source(i);
                    while (len < 250 && i + len < n && buf_[src + len] == buf_[i + len]) ++len;
                }
                // Runs of 1 to 3 bytes become a literal; length 4 is symbol 257 and length 250 is
                // symbol 503.
                if (len >= 4) {
                    Symbol(t, u, len + 253);
                    i += len;
                } else {
                    Symbol(t, u, buf_[i] + 1);
                    ++i;
                }
                // The tables get only the position where this step began, after it was coded, so
                // Source never returns p itself.
                long_[((W(p) >> 11) ^ V(p)) & 0xFFFFF] = p;
                short_[((W(p) >> 11) ^ W(p)) & 0xFFFFF] = p;
                last2_[W(p) >> 16] = p;
            }
        }
        rc_.Flush();
        const auto& coded = rc_.Out();
        out_.insert(out_.end(), coded.begin(), coded.end());
        const auto packed = static_cast<uint32_t>(coded.size());
        std::memcpy(out_.data() + packedAt, &packed, 4);
        entries_.push_back({start, packedAt + 4});
    }

    std::vector<uint8_t>& Archive() { return out_; }
    uint32_t Range() const { return rc_.Range(); }
    struct Entry {
        size_t header, data;
    };
    const std::vector<Entry>& Entries() const { return entries_; }

    // param 1 selects the call/jump filter, 2 to 5 the delta filter with 1 to 4 as its third
    // argument, and 6 the executable filter; any other value leaves the block as it is.
    static void Forward(int param, uint8_t* b, int32_t n) {
        if (param == 1) test::ForwardCallJump24(b, n);
        if (param >= 2 && param <= 5) test::ForwardDelta(b, n, param - 1);
        if (param == 6) test::ForwardExe(b, n);
    }

private:
    void Put32(uint32_t v) {
        for (int k = 0; k < 4; ++k) out_.push_back(static_cast<uint8_t>(v >> (8 * k)));
    }
    uint32_t Word(int32_t at) const {
        return buf_[at] | (uint32_t{buf_[at + 1]} << 8) | (uint32_t{buf_[at + 2]} << 16) |
               (uint32_t{buf_[at + 3]} << 24);
    }
    uint32_t W(int32_t i) const { return Word(i - 4); }
    uint32_t V(int32_t i) const { return Word(i - 8); }

    // Source checks three tables in order. The first is keyed by eight bytes of history, with both
    // words checked. The second is keyed by four bytes. The third is keyed by the two bytes before
    // i and is not checked. In the first two a stored 0 counts as empty.
    int32_t Source(int32_t i) const {
        const int32_t a = long_[((W(i) >> 11) ^ V(i)) & 0xFFFFF];
        if (a > 0 && a < i && V(a) == V(i) && W(a) == W(i)) return a;
        const int32_t b = short_[((W(i) >> 11) ^ W(i)) & 0xFFFFF];
        if (b > 0 && b < i && W(b) == W(i)) return b;
        const int32_t c = last2_[W(i) >> 16];
        return c < i ? c : 0;
    }

    // Probes four slots: a free slot is claimed, and a slot with the same key is returned. When
    // all four hold other keys, the one with the smallest total is cleared and reused. A claimed
    // table comes back all zero.
    Counts& Find(uint32_t key) {
        const uint32_t h = (key ^ (key >> 7)) & 0xFFFF;
        Counts* best = nullptr;
        for (uint32_t j = h; j < h + 4; ++j) {
            Counts& t = hashed_[j];
            if (t.total == 0) {
                t = Counts{};
                t.key = key;
                return t;
            }
            if (t.key == key) return t;
            if (!best || t.total < best->total) best = &t;
        }
        *best = Counts{};
        best->key = key;
        return *best;
    }

    // With steps of 4, a count is at most 251 before a step and 255 after. Above 251 every count
    // is halved rounding up, so 254 becomes 127, 3 becomes 2 and 0 stays 0, and the total is
    // summed again.
    static void Add(Counts& t, int d) {
        t.c[d] = static_cast<uint8_t>(t.c[d] + 4);
        if (t.c[d] > 251) {
            t.total = 0;
            for (auto& x : t.c) t.total += x = static_cast<uint8_t>(x - x / 2);
        } else {
            t.total += 4;
        }
    }
    void Code(const Counts& t, int d) {
        uint32_t cum = 0;
        for (int k = 0; k < d; ++k) cum += t.c[k];
        rc_.Encode(cum, t.c[d], t.total);
    }
    // Tries t, then u, then order0_. A table with no escape count is passed over without coding. A
    // table lacking d codes the escape. Passed tables gain escape count, and t and u both count d,
    // so a fresh table learns both at once.
    void Symbol(Counts& t, Counts& u, int d) {
        if (t.c[0] != 0) {
            if (t.c[d] != 0) {
                Code(t, d);
                Add(t, d);
                return;
            }
            Code(t, 0);
        }
        Add(t, 0);
        bool done = false;
        if (u.c[0] != 0) {
            done = u.c[d] != 0;
            Code(u, done ? d : 0);
        }
        if (!done) {
            Add(u, 0);
            Code(order0_, d);
            Add(order0_, d);
        }
        Add(u, d);
        Add(t, d);
    }

    std::vector<Counts> hashed_;
    std::array<Counts, 256> order1_{};
    Counts order0_;
    std::vector<int32_t> long_, short_, last2_;
    std::vector<uint8_t> buf_;
    TestRangeEncoder rc_;
    std::vector<uint8_t> out_;
    std::vector<Entry> entries_;
};

}  // namespace vur::test
