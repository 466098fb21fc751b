// SPDX-License-Identifier: MIT
// Test-only range encoder matching DecodeFreq, for writing DRAV and older-container data.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace vur::test {

// Low is kept in 33 bits; a carry out of the top byte is propagated into the
// byte held back in Cache and the run of 0xFF bytes after it. The first byte
// written is that initial cache byte, which the decoder shifts out on start-up.
class TestRangeEncoder {
public:
    void Encode(uint32_t cum, uint32_t freq, uint32_t total) {
        if (freq == 0 || total == 0 || cum + freq > total) throw std::logic_error("symbol not codable");
        range_ /= total;
        low_ += uint64_t{cum} * range_;
        range_ *= freq;
        while (range_ < 0x1000000) {
            range_ <<= 8;
            ShiftLow();
        }
    }
    // Ends the current stream; the range carries on into the next one.
    void Flush() {
        for (int k = 0; k < 5; ++k) ShiftLow();
        low_ = 0;
        cache_ = 0;
        cacheSize_ = 1;
    }
    uint32_t Range() const { return range_; }
    std::vector<uint8_t>& Out() { return out_; }

private:
    void ShiftLow() {
        if (static_cast<uint32_t>(low_) < 0xFF000000u || (low_ >> 32) != 0) {
            const auto carry = static_cast<uint8_t>(low_ >> 32);
            uint8_t b = cache_;
            do {
                out_.push_back(static_cast<uint8_t>(b + carry));
                b = 0xFF;
            } while (--cacheSize_ != 0);
            cache_ = static_cast<uint8_t>(low_ >> 24);
        }
        ++cacheSize_;
        low_ = (low_ & 0x00FFFFFF) << 8;
    }

    uint64_t low_ = 0;
    uint32_t range_ = 0xFFFFFFFF;
    uint8_t cache_ = 0;
    uint64_t cacheSize_ = 1;
    std::vector<uint8_t> out_;
};

// Forward transforms of the block filters, written out independently of the decoders' inverses.
inline void ForwardExe(uint8_t* b, int32_t n) {
    for (int64_t k = 0; k < int64_t{n} - 4;) {
        if (b[k] != 0xE8 && b[k] != 0xE9) {
            ++k;
            continue;
        }
        int64_t a = static_cast<int32_t>(b[k + 1] | (b[k + 2] << 8) | (b[k + 3] << 16) | (uint32_t{b[k + 4]} << 24));
        if (-(k + 1) <= a && a < n - (k + 1))
            a += k + 1;
        else if (0 < a && a < n)
            a -= n;
        for (int j = 0; j < 4; ++j) b[k + 1 + j] = static_cast<uint8_t>(static_cast<uint32_t>(a) >> (8 * j));
        k += 5;
    }
}

inline void ForwardDelta(uint8_t* b, int32_t n, int d) {
    for (int32_t j = n - 1; j >= d; --j) b[j] = static_cast<uint8_t>(b[j - d] - b[j]);
}

inline void ForwardCallJump24(uint8_t* b, int32_t n) {
    for (int64_t k = 0; k < int64_t{n} - 4;) {
        if (b[k] != 0xE8 && b[k] != 0xE9) {
            ++k;
            continue;
        }
        if (b[k + 4] == 0x00 || b[k + 4] == 0xFF) {
            const uint32_t x = ((b[k + 1] | (b[k + 2] << 8) | (b[k + 3] << 16)) + static_cast<uint32_t>(k)) & 0xFFFFFF;
            b[k + 1] = static_cast<uint8_t>(x >> 16);
            b[k + 2] = static_cast<uint8_t>(x >> 8);
            b[k + 3] = static_cast<uint8_t>(x);
        }
        k += 5;
    }
}

}  // namespace vur::test
