// SPDX-License-Identifier: MIT
// Test-only DRAV writer: runs the decoder's models forwards to produce DRAV files.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "formats/drav_state.h"
#include "range_encoder.h"

namespace vur::test {

using Table = std::array<uint16_t, 512>;  // [0] total, [1 + s] count of s

// Writes a DRAV file symbol by symbol. The caller chooses literals and matches
// (by ring index); the writer keeps the block, the rings and the tables in step
// with what the decoder will rebuild.
class DravWriter {
public:
    explicit DravWriter(int32_t size) : remaining_(size) {
        for (int k = 0; k < 4; ++k) rc_.Out().push_back(static_cast<uint8_t>(static_cast<uint32_t>(size) >> (8 * k)));
        for (int s = 0; s < 510; ++s) order0[1 + s] = 1;
        order0[0] = 510;
        for (int k = 0; k < 64; ++k) idx[1 + k] = 1;
        idx[0] = 64;
        contexts.assign(1024, Table{});
        slots.assign(65536 * 64, 0);
        filled.assign(65536, 0);
        StartBlock();
    }

    // Position within the current block.
    int32_t Pos() const { return i_; }
    const std::vector<uint8_t>& Block() const { return block_; }

    void Literal(uint8_t b) {
        Symbol(b);
        block_[i_] = b;
        Advance(1);
    }

    void Match(int len, int k) {
        if (i_ < 2 || len < 3 || len > 256 || k < 0 || k > 63) throw std::logic_error("bad match");
        Symbol(len + 253);
        Encode(idx, k);
        AddIndex(k);
        const uint32_t src = slots[Ctx() * 64 + static_cast<uint8_t>(head[Ctx()] - k) % 64];
        for (int j = 0; j < len; ++j) block_[i_ + j] = block_[src + j];
        Advance(len);
    }

    // The most recent ring index (0 first) whose position starts a match of at
    // least len bytes, or -1.
    int FindMatch(const uint8_t* data, int len) const {
        const uint32_t c = Ctx();
        for (int k = 0; k < std::min<int>(filled[c], 64); ++k) {
            const uint32_t src = slots[c * 64 + static_cast<uint8_t>(head[c] - k) % 64];
            if (src >= static_cast<uint32_t>(i_)) continue;
            int j = 0;
            // Overlapping sources read bytes this match itself produces.
            while (j < len && (src + j < static_cast<uint32_t>(i_) ? block_[src + j] : data[src + j - i_]) == data[j])
                ++j;
            if (j == len) return k;
        }
        return -1;
    }

    // Codes an escape in the current context and nothing after it: damage
    // that only shows once the context has seen every symbol.
    void Escape() { Encode(contexts[i_ < 2 ? 0 : Ctx() >> 6], 510); }

    std::vector<uint8_t> Finish() {
        rc_.Flush();
        return rc_.Out();
    }

    // Model state, open so that tests can start both sides from the same tables.
    std::vector<Table> contexts;
    Table order0{}, idx{};
    std::array<uint8_t, 65536> head{};
    std::vector<uint32_t> slots;
    std::vector<uint32_t> filled;

private:
    uint32_t Ctx() const { return block_[i_ - 2] | (uint32_t{block_[i_ - 1]} << 8); }

    void Encode(const Table& t, int s) {
        uint32_t cum = 0;
        for (int k = 0; k < s; ++k) cum += t[1 + k];
        rc_.Encode(cum, t[1 + s], t[0]);
    }
    static void Rescale(Table& t) {
        uint16_t sum = 0;
        for (int e = 1; e < 512; ++e) {
            t[e] = static_cast<uint16_t>(t[e] - t[e] / 2);
            sum = static_cast<uint16_t>(sum + t[e]);
        }
        t[0] = sum;
    }
    static void Add4(Table& t, int s) {
        t[1 + s] = static_cast<uint16_t>(t[1 + s] + 4);
        t[0] = static_cast<uint16_t>(t[0] + 4);
        if (t[1 + s] >= 256) Rescale(t);
    }
    void AddIndex(int k) {
        idx[1 + k] = static_cast<uint16_t>(idx[1 + k] + 8);
        idx[0] = static_cast<uint16_t>(idx[0] + 8);
        if (idx[0] >= 32768) Rescale(idx);
    }

    void Symbol(int s) {
        if (i_ < 2 && s >= 256) throw std::logic_error("block starts with a match");
        Table& t = contexts[i_ < 2 ? 0 : Ctx() >> 6];
        if (t[0] == 0) {
            Encode(order0, s);
            Add4(order0, s);
            Add4(t, 510);
        } else if (t[1 + s] != 0) {
            Encode(t, s);
        } else {
            Encode(t, 510);
            Table x{};
            for (int k = 0; k < 510; ++k) {
                x[1 + k] = t[1 + k] != 0 ? 0 : order0[1 + k];
                x[0] = static_cast<uint16_t>(x[0] + x[1 + k]);
            }
            Encode(x, s);
            Add4(order0, s);
            Add4(t, 510);
        }
        Add4(t, s);
    }

    void Advance(int len) {
        if (i_ >= 2) {
            const uint32_t c = Ctx();
            head[c] = static_cast<uint8_t>(head[c] + 1);
            slots[c * 64 + head[c] % 64] = static_cast<uint32_t>(i_);
            ++filled[c];
        }
        i_ += len;
        if (i_ > limit_) throw std::logic_error("past the block");
        if (i_ == limit_) {
            remaining_ -= limit_;
            StartBlock();
        }
    }

    void StartBlock() {
        limit_ = std::min(remaining_, kDravBlockSize);
        if (block_.size() < static_cast<size_t>(limit_)) block_.resize(static_cast<size_t>(limit_));
        i_ = 0;
    }

    TestRangeEncoder rc_;
    std::vector<uint8_t> block_;
    int32_t remaining_;
    int32_t limit_ = 0;
    int32_t i_ = 0;
};

// A DRAV file for data: each block Exe-filtered forwards, then coded greedily
// with the longest ring match of up to 256 bytes.
inline std::vector<uint8_t> EncodeDrav(const std::vector<uint8_t>& data) {
    const auto size = static_cast<int32_t>(data.size());
    DravWriter w(size);
    for (int32_t start = 0; start < size; start += kDravBlockSize) {
        const int32_t n = std::min(size - start, kDravBlockSize);
        std::vector<uint8_t> block(data.begin() + start, data.begin() + start + n);
        test::ForwardExe(block.data(), n);
        for (int32_t i = 0; i < n;) {
            int best = 0, bestK = -1;
            if (i >= 2) {
                for (int len = std::min(256, n - i); len >= 3; len = len > 3 ? std::max(3, len / 2) : 2) {
                    const int k = w.FindMatch(block.data() + i, len);
                    if (k >= 0) {
                        best = len;
                        bestK = k;
                        break;
                    }
                }
            }
            if (bestK >= 0) {
                w.Match(best, bestK);
                i += best;
            } else {
                w.Literal(block[i]);
                ++i;
            }
        }
    }
    return w.Finish();
}

}  // namespace vur::test
