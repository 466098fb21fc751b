// SPDX-License-Identifier: MIT
// FENO: an LZ coder with a binary arithmetic back end (method 1, single .feno files).
#pragma once

#include <cstdint>
#include <memory>

#include "base/crc32.h"
#include "base/file_header.h"

namespace vur {

class ByteStream;
class TFeno;

// True when this build has the FENO codec.
bool FenoAvailable();

// A coder state bound to the archive-side stream (output when encoding,
// input when decoding). About 65 MiB; may be reused for several entries.
void DeleteFeno(TFeno* feno);
struct TFenoDeleter {
    void operator()(TFeno* f) const { DeleteFeno(f); }
};
std::unique_ptr<TFeno, TFenoDeleter> NewFeno(ByteStream& archive);

// Compresses source from its position to its end; folds raw bytes into crc
// when given; raises "Size mismatch" when the byte count differs from h.Size.
void FenoEncode(TFeno& feno, const TFileHeader& h, TCrc32* crc, ByteStream& source);

// Decodes h.Size bytes from the bound stream; folds them into crc when given,
// writes them to out when given. Damaged input ends decoding early without
// reading or writing outside buffers; returns false then (true when the
// stream decoded cleanly to its size).
bool FenoDecode(TFeno& feno, const TFileHeader& h, TCrc32* crc, ByteStream* out);

}  // namespace vur
