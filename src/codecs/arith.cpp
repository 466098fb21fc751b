// SPDX-License-Identifier: MIT
// The cold parts of the binary arithmetic coder: start, end and reads past the input.
#include "codecs/arith.h"

namespace vur {

uint32_t DecoderNextByteSlow(TDecoder& d) {
    // The format defines a missing byte as the end-of-file value -1 taken as
    // 32 bits; decoding goes on with garbage that the entry's CRC reveals.
    ++d.Missing;
    return 0xFFFFFFFFu;
}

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
