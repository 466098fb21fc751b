// SPDX-License-Identifier: MIT
// Decoder of the older VUR container generation (solid, read only).
#pragma once

#include <memory>

#include "codecs/decode_status.h"
#include "formats/file_header.h"
#include "formats/reader.h"

namespace vur {

class ByteStream;

// The older container's decoder state (about 25 MiB plus a separate 32 MiB
// table of hashed contexts), created once per operation on such an archive and
// bound to its stream. One model runs through all entries in archive order.
class TUnVur;
void DeleteUnVur(TUnVur* u);
struct TUnVurDeleter {
    void operator()(TUnVur* u) const { DeleteUnVur(u); }
};
// Raises "Out of memory" when the state cannot be allocated.
std::unique_ptr<TUnVur, TUnVurDeleter> NewUnVur(ByteStream& archive);

// Decodes the entry whose header h was just read (the stream stands at its
// first coded byte) and leaves the stream at the next header, h.PackedSize
// bytes on. With out, undoes the entry's filter (h.Param) on every block and
// writes exactly h.Size bytes; without it, only advances the model, which every
// entry before a wanted one needs. The size is counted as a signed 32-bit
// number, so an entry of 2 GiB or more codes nothing. Returns Ok, or stops
// early with Damaged (a code outside its table) or InputEnded (the coded data
// ran short).
DecodeStatus VurOldDecode(TUnVur& u, const TFileHeader& h, ByteStream* out);

// Reads the next header at h.Archive's position: "\2VUR", the parameter
// byte, a zero-terminated name of at most 2048 bytes (ANSI), size and packed
// size (32-bit). False at anything else or a header cut short (the end).
bool ReadVurOldHeader(TFileHeader& h);

// The reader of the older container; the stream stands at its first header.
// Solid: SkipData decodes the entry without output (unless listing), so that
// the model sees every entry. No CRCs. A status other than Ok ends the
// operation with "The file is corrupt"; an entry of 2 GiB or more to be
// written with "Size error" (the format cannot code it).
std::unique_ptr<ArchiveReader> OpenVurOldReader(ByteStream& archive, const ReaderOptions& options);

}  // namespace vur
