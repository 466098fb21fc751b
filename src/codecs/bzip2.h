// SPDX-License-Identifier: MIT
// BZip2 entries through libbzip2 (block size 9), with the block filters.
#pragma once

#include <cstdint>

#include "codecs/block_io.h"
#include "codecs/decode_status.h"

namespace vur {

class ByteStream;

// True when this build has the BZip2 methods.
bool Bzip2Available();

// Appends one bzip2 stream with everything io.Source serves (16 MiB blocks
// through io.Buffer) to archive.
void Bzip2Compress(TBlockIO& io, ByteStream& archive);

// Decodes the bzip2 stream at archive's position in pieces of 16 MiB (the last
// shorter) and hands each to io.Sink; at most size bytes. A truncated or damaged
// stream, or one that does not end after size bytes, ends decoding with its
// last piece dropped and a status other than Ok. May read the archive past
// the stream's end: the caller seeks to the next header.
DecodeStatus Bzip2Decompress(TBlockIO& io, ByteStream& archive, int64_t size);

// ZIP method 12: decodes the stream in the next packedSize bytes of archive
// (never reading further; no filters), folds the output into crc and writes
// it to out when set; at most size bytes, damage handled as above. When
// consumed is set it receives the packed bytes the stream took up to its end
// marker, or -1 when the stream did not end with one.
DecodeStatus ZipBzip2Decompress(ByteStream& archive, int64_t packedSize, int64_t size, TCrc32& crc,
                                ByteStream* out, int64_t* consumed = nullptr);

}  // namespace vur
