// SPDX-License-Identifier: MIT
// PPMd (order-16 context model, range coder) for VUR2 methods 2..8.
#pragma once

#include <cstdint>
#include <memory>

#include "codecs/block_io.h"

namespace vur {

class ByteStream;
class TPpmd;

// True when this build has the PPMd codec.
bool PpmdAvailable();

// Heap (64 MiB), model and coder for one operation; raises "Out of memory".
std::unique_ptr<TPpmd, void (*)(TPpmd*)> NewPpmd();

// Encodes io.Stream from its position to its end into out (one stream with
// end marker). Pulls 16 MiB blocks, folds each raw block into io.Crc and
// filters it forward by io.Method.
void PpmdEncode(TPpmd& ppmd, ByteStream& out, TBlockIO& io, int order);

// Decodes one stream from in. Each full 16 MiB block is filtered back, folded
// into io.Crc and written to io.Stream; on return io.Pos bytes (< 16 MiB)
// are left in io.Buffer for the caller to finish. Stops early on damaged
// input or once more than size bytes were produced.
void PpmdDecode(TPpmd& ppmd, ByteStream& in, TBlockIO& io, int order, int64_t size);

}  // namespace vur
