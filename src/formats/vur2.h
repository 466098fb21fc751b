// SPDX-License-Identifier: MIT
// VUR2 reading: the codec object shared with the writer, entry headers, decoding with the CRC and size checks.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/crc32.h"
#include "codecs/block_io.h"
#include "codecs/feno.h"
#include "codecs/ppmd.h"
#include "formats/file_header.h"
#include "formats/reader.h"

namespace vur {

class ByteStream;
class MemoryStream;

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
    // Whether "Best" may run its trials side by side; off where every
    // processor already codes an entry of its own.
    bool SideBySide = true;

private:
    std::unique_ptr<TFeno, TFenoDeleter> feno_;
    std::unique_ptr<MemoryStream> trialSink_;
    std::unique_ptr<TFeno, TFenoDeleter> trialFeno_;
    std::unique_ptr<TPpmd, void (*)(TPpmd*)> ppmd_;
};

// Reads the next header; false at the end of the archive (fewer than 4 bytes
// left). Raises "Archive header broken" for anything else that is not "VUR2".
bool ReadVur2Header(TFileHeader& h);

// Moves the archive forward by h.PackedSize.
void SkipData(TFileHeader& h);

// The text of the list's "Method" column for a VUR2 method code.
std::string MethodName(int method);

// Decodes the entry whose data starts at the archive's position into out
// (null = test), checks its decoded length and CRC and seeks the archive to
// the next header. Damage, a length other than h.Size and a CRC mismatch
// raise EntryError "CRC failed in " + name; an unknown method "Unknown
// method in " + name.
void DecodeEntry(TVur2& v, TFileHeader& h, ByteStream* out);

// Copies count bytes; raises "CRC failed in " + name when the archive ends first.
void StoreRead(TVur2& v, const TFileHeader& h, ByteStream* out, int64_t count);

// The VUR2 reader over an archive positioned at its first entry (a program
// stub may stand before it). Its entries stand alone: SeekEntry makes another
// reader of the same file read the entry at EntryOffset next.
std::unique_ptr<ArchiveReader> OpenVur2Reader(ByteStream& archive, const ReaderOptions& options);

}  // namespace vur
