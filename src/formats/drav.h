// SPDX-License-Identifier: MIT
// DRAV single-file decoder and the frequency-table range decoder it shares with the older container.
#pragma once

#include <cstdint>
#include <memory>

#include "codecs/decode_status.h"
#include "formats/file_header.h"
#include "formats/reader.h"

namespace vur {

class ByteStream;

// Range decoder over tables of counts. Bytes come from Stream; once Left coded
// bytes have been taken (or the stream ends) further bytes read as 0, and more
// than kFreqOverrun of those end the entry (InputEnded): coded data never runs
// short in a sound file, and the bound keeps a truncated one from decoding
// garbage for long.
struct TFreqDecoder {
    ByteStream* Stream = nullptr;
    uint32_t Range = 0xFFFFFFFF;
    uint32_t Code = 0;
    int64_t Left = INT64_MAX;  // coded bytes this entry may still take from Stream
    int32_t Overrun = 0;       // bytes read past the coded data
};

constexpr int32_t kFreqOverrun = 8;

// Raised inside the decoders over TFreqDecoder when the stream cannot go on;
// DravDecode and the older container's decoder return its Status.
struct TFreqFault {
    DecodeStatus Status;
};

// Start-up: shifts five bytes into Code; the first is shifted out again.
void InitFreqDecoder(TFreqDecoder& d);

// One decoding step with total t over counts[0..n). Returns the symbol.
// Raises TFreqFault (Damaged) when the code lies outside the table, when t is
// 0, or when the range collapses to 0 (possible only with damaged tables
// whose 16-bit total has wrapped).
int DecodeFreq(TFreqDecoder& d, uint32_t t, const uint16_t* counts, int n);
int DecodeFreq(TFreqDecoder& d, uint32_t t, const uint8_t* counts, int n);

// The DRAV decoder state (about 33 MiB), created once per operation on a DRAV
// file and bound to that file's stream. Freed with DeleteUnDrav.
class TUnDrav;
void DeleteUnDrav(TUnDrav* u);
struct TUnDravDeleter {
    void operator()(TUnDrav* u) const { DeleteUnDrav(u); }
};
// Raises "Out of memory" when the state cannot be allocated.
std::unique_ptr<TUnDrav, TUnDravDeleter> NewUnDrav(ByteStream& archive);

// Decodes the low 32 bits of h.Size (a signed count; nothing for a negative
// one) from the bound stream, which must stand at offset 4, right after the
// size field; writes them to out when given. Writes exactly that many bytes
// and returns Ok, or stops early with Damaged (a code outside its table, a
// block that starts with a match, a match off the buffer), InputEnded (the
// coded data ran out) or NoSymbolLeft (an escape from a context that has seen
// every symbol). Damaged data that the format cannot notice yields wrong
// bytes, never an access outside the state's buffers.
DecodeStatus DravDecode(TUnDrav& u, const TFileHeader& h, ByteStream* out);

// The reader of a single DRAV file (recognised by its name); the stream
// stands at its first byte, the 4-byte size. The entry has no CRC; a status
// other than Ok ends the operation with "Stream error" (NoSymbolLeft) or
// "Data error".
std::unique_ptr<ArchiveReader> OpenDravReader(ByteStream& archive, const ReaderOptions& options);

}  // namespace vur
