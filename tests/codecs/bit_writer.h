// SPDX-License-Identifier: MIT
// Bit stream writer for hand-built Deflate64 and DCL Implode test streams.
#pragma once

#include <cstdint>
#include <vector>

namespace vur::test {

// Bits least significant first; Huffman codes most significant code bit
// first, inverted when the format stores them so (DCL Implode).
class TLsbBitWriter {
public:
    explicit TLsbBitWriter(bool invertCodes = false) : invert_(invertCodes ? 1 : 0) {}
    void Bits(uint32_t v, unsigned n) {
        for (unsigned i = 0; i < n; ++i) Bit((v >> i) & 1);
    }
    void Code(uint32_t code, unsigned len) {
        for (unsigned i = len; i-- > 0;) Bit(((code >> i) & 1) ^ invert_);
    }
    void Align() {
        while (fill_ != 0) Bit(0);
    }
    void Byte(uint8_t b) { Bits(b, 8); }
    std::vector<uint8_t> Data() const {
        auto d = out_;
        if (fill_ != 0) d.push_back(cur_);
        return d;
    }

private:
    void Bit(unsigned b) {
        cur_ |= static_cast<uint8_t>(b << fill_);
        if (++fill_ == 8) {
            out_.push_back(cur_);
            cur_ = 0;
            fill_ = 0;
        }
    }
    unsigned invert_;
    std::vector<uint8_t> out_;
    uint8_t cur_ = 0;
    unsigned fill_ = 0;
};

}  // namespace vur::test
