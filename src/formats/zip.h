// SPDX-License-Identifier: MIT
// ZIP archives, read only: local headers walked in order, entries decoded by method.
#pragma once

#include <memory>
#include <string>

#include "base/file_header.h"

namespace vur {

class ByteStream;
class TUnZip;

// Reads the next local header at h.Archive's position into h; false when no
// more entries follow (central directory, end of file, other data, a header
// cut short). Leaves the stream at the entry's data. Signed data descriptors
// and folder entries are passed over. Names become UTF-8 with '\' (kept as
// they are when flag bit 11 says UTF-8, else read as CP437; an empty name is
// "UNKNOWN.001"); Zip64 sizes come from the 0x0001 extra field. Raises
// "Unsupported ZIP archive" for a streamed entry (bit 3 with packed size 0)
// and for sizes beyond 2^62.
bool ReadZipHeader(TFileHeader& h);

// The text of the list's "Method" column for a ZIP method number.
std::string ZipMethodName(int method);

// Buffers and CRC state for one operation on a ZIP archive.
std::unique_ptr<TUnZip, void (*)(TUnZip*)> NewUnZip(ByteStream& archive);

// What decoding an entry's data gave.
struct ZipDecoded {
    int64_t Written = 0;   // bytes that came out
    uint32_t Crc = 0;      // their CRC-32
    int64_t Consumed = -1;  // Deflate, Deflate64: packed bytes the stream took; else -1
};

// Decodes the packed bytes of one entry (in, from its position to its end;
// no decoder reads further) by method to out (null: test); at most size
// bytes come out. Damage and unsupported methods raise EntryError with the
// method's text ("Inflate error", "LZMA error", "Unknown method in " + name,
// ...). The caller compares Written and Crc with the recorded values.
ZipDecoded DecodeZipData(TUnZip& zip, int method, ByteStream& in, int64_t size, const std::string& name,
                         ByteStream* out);

// Decodes the entry just read by ReadZipHeader to out (null = test), checks
// its CRC and size ("CRC failed in " + name) and leaves the stream at the next
// header. A stored entry whose packed size differs from its size fails the
// same way; no decoder reads past the entry's packed size.
// Never writes more than h.Size bytes: a decoder that produces more fails
// with its method's error ("Inflate error", ...; PPMd: "CRC failed in " +
// name). PPMd entries with order 1 fail with "Unsupported PPMd order in " +
// name, a heap the system cannot supply with "Out of memory". On failure
// the stream position is unspecified.
void ExtractZipEntry(TUnZip& zip, TFileHeader& h, ByteStream* out);

}  // namespace vur
