// SPDX-License-Identifier: MIT
// PPMd (order-16 context model, range coder) for VUR2 methods 2..8.
#pragma once

#include <cstdint>
#include <memory>

#include "codecs/block_io.h"
#include "codecs/decode_status.h"

namespace vur {

class ByteStream;
class TPpmd;

// True when this build has the PPMd codec.
bool PpmdAvailable();

// Heap (64 MiB), model and coder for one operation; raises "Out of memory".
std::unique_ptr<TPpmd, void (*)(TPpmd*)> NewPpmd();

// Encodes what io.Source serves, to its end, into out (one stream with end
// marker). Pulls 16 MiB blocks into io.Buffer; the source's chain does the
// rest (the CRC, a filter).
void PpmdEncode(TPpmd& ppmd, ByteStream& out, TBlockIO& io, int order);

// Decodes one stream from in. Every 16 MiB block of io.Buffer, the last
// partial one included, goes to io.Sink; at most size bytes. Stops early on damaged input (Damaged), at an end marker
// before size bytes (InputEnded), or once more than size bytes would come
// out (TooLong).
DecodeStatus PpmdDecode(TPpmd& ppmd, ByteStream& in, TBlockIO& io, int order, int64_t size);

}  // namespace vur
