// SPDX-License-Identifier: MIT
// FENO: an LZ coder with a binary arithmetic back end (method 1, single .feno files).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "base/crc32.h"

namespace vur {

class ByteStream;
class TFeno;

// Blocks of a FENO stream; only the last one of an input may be shorter.
constexpr int64_t kFenoBlockSize = 33554432;

// True when this build has the FENO codec.
bool FenoAvailable();

// A coder state bound to the archive-side stream (output when encoding,
// input when decoding). About 65 MiB of address space (8 MiB more once it
// has encoded, 44 MiB more once it has decoded), taken from the system as
// zero pages and handed out in order of use, so small entries touch little.
// May be reused for several entries: every FenoEncode/FenoDecode starts
// with fresh counters and a fresh coder.
void DeleteFeno(TFeno* feno);
struct TFenoDeleter {
    void operator()(TFeno* f) const { DeleteFeno(f); }
};
std::unique_ptr<TFeno, TFenoDeleter> NewFeno(ByteStream& archive);

// Compresses source from its position to its end; folds raw bytes into crc
// when given; raises "Size mismatch" when the byte count differs from size.
void FenoEncode(TFeno& feno, int64_t size, TCrc32* crc, ByteStream& source);

// Decodes size bytes from the bound stream; folds them into crc when given,
// writes them to out when given. Damaged input ends decoding early without
// reading or writing outside buffers; returns false then (true when the
// stream decoded cleanly to its size). Raises "Data error" when one of the
// first two symbols of a block is not a literal.
bool FenoDecode(TFeno& feno, int64_t size, TCrc32* crc, ByteStream* out);

// The x86 call/jump address transform FENO applies to each block of n bytes,
// starting at the block's first "PE\0\0" (forward before coding, inverse
// after decoding). Not the Exe filter of the other methods.
void FenoExe(uint8_t* block, int64_t n, bool forward);

// One coded step of the encoder, for tests: Symbol 0..255 is a literal,
// 256..511 a match of Symbol - 253 bytes with Index; the rows are the counter
// rows used (LitRow for the symbol, IdxRow for the index, -1 for a literal).
struct TFenoSymbol {
    int32_t Symbol;
    int32_t LitRow;
    int32_t Index;
    int32_t IdxRow;
};
// Installs (or with an empty function removes) an observer of encoder steps.
void SetFenoTrace(TFeno& feno, std::function<void(const TFenoSymbol&)> trace);

}  // namespace vur
