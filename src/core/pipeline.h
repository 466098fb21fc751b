// SPDX-License-Identifier: MIT
// The VUR2 entry pipeline: choosing the method, encoding with retries, decoding with the CRC check.
#pragma once

#include <cstdint>
#include <memory>

#include "base/crc32.h"
#include "codecs/block_io.h"
#include "codecs/feno.h"
#include "codecs/ppmd.h"
#include "formats/file_header.h"
#include "formats/vur2.h"

namespace vur {

class ByteStream;
class MemoryStream;
struct TCompressionSettings;

// Writes the complete entry for source (at position 0) at the archive's end:
// h.Name and h.Size set by the caller. Chooses the method from the settings,
// retries by truncation, falls back to Store. Leaves the archive after the entry.
void WriteEntry(TVur2& v, TFileHeader& h, const TCompressionSettings& settings, ByteStream& source);

// Encodes the source from its position with h.Method right after the header;
// sets h.Crc. Raises "Size mismatch" when the source did not give h.Size bytes.
void CompressEntry(TVur2& v, TFileHeader& h, ByteStream& source);

void StoreWrite(TVur2& v, ByteStream& source);

}  // namespace vur
