// SPDX-License-Identifier: MIT
// The VUR2 entry pipeline: choosing the method, encoding with retries, decoding with the CRC check.
#pragma once

#include <cstdint>
#include <memory>

#include "base/crc32.h"
#include "base/file_header.h"
#include "codecs/block_io.h"
#include "codecs/feno.h"
#include "codecs/ppmd.h"

namespace vur {

class ByteStream;
class MemoryStream;
struct TCompressionSettings;

// The codec object of one operation on a VUR2 archive: the 16 MiB block
// buffer, the block record and the CRC state. The FENO state and the PPMd
// heap are made on first use and kept for the rest of the operation.
class TVur2 {
public:
    explicit TVur2(ByteStream& archive);
    ~TVur2();

    std::unique_ptr<uint8_t[]> Buffer;
    ByteStream& Archive;
    TBlockIO IO;
    TCrc32 Crc;

    TFeno& Feno();
    TPpmd& Ppmd();
    // "Best" runs its FENO trial on a second thread into TrialSink with its
    // own FENO state, while PPMd writes into the archive.
    MemoryStream& TrialSink();
    TFeno& TrialFeno();

private:
    std::unique_ptr<TFeno, TFenoDeleter> feno_;
    std::unique_ptr<MemoryStream> trialSink_;
    std::unique_ptr<TFeno, TFenoDeleter> trialFeno_;
    std::unique_ptr<TPpmd, void (*)(TPpmd*)> ppmd_;
};

// Writes the complete entry for source (at position 0) at the archive's end:
// h.Name and h.Size set by the caller. Chooses the method from the settings,
// retries by truncation, falls back to Store. Leaves the archive after the entry.
void WriteEntry(TVur2& v, TFileHeader& h, const TCompressionSettings& settings, ByteStream& source);

// Encodes the source from its position with h.Method right after the header;
// sets h.Crc. Raises "Size mismatch" when the source did not give h.Size bytes.
void CompressEntry(TVur2& v, TFileHeader& h, ByteStream& source);

// Decodes the entry whose data starts at the archive's position into out
// (null = test), checks the CRC and seeks the archive to the next header.
void DecodeEntry(TVur2& v, TFileHeader& h, ByteStream* out);

void StoreWrite(TVur2& v, ByteStream& source);
// Copies count bytes; raises "CRC failed in " + name when the archive ends first.
void StoreRead(TVur2& v, const TFileHeader& h, ByteStream* out, int64_t count);

}  // namespace vur
