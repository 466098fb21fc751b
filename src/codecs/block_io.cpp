// SPDX-License-Identifier: MIT
// The entry's ends of the block chains: CRC, length and the streams.
#include "codecs/block_io.h"

#include "base/stream.h"

namespace vur {

size_t EntrySource::Read(uint8_t* block, size_t cap) {
    const size_t n = source_.Read(block, cap);
    UpdateCrc(crc_, block, n);
    return n;
}

int64_t EntrySource::Remaining() { return source_.Size() - source_.Tell(); }

void EntrySink::Write(uint8_t* block, size_t n) {
    UpdateCrc(crc_, block, n);
    length_ += static_cast<int64_t>(n);
    if (out_ != nullptr) out_->Write(block, n);
}

}  // namespace vur
