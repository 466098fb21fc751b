// SPDX-License-Identifier: MIT
// The cold parts of the binary arithmetic coder: the start and the end of a stream.
#include "codecs/arith.h"

namespace vur {

void FlushEncoder(TEncoder& e) {
    for (int i = 0; i < 4; ++i) {
        e.Stream->WriteByte(static_cast<uint8_t>(e.High >> 24));
        e.High <<= 8;
    }
}

void InitDecoder(TDecoder& d) {
    for (int i = 0; i < 4; ++i) d.Code = (d.Code << 8) + DecoderNextByte(d);
}

}  // namespace vur
