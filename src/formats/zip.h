// SPDX-License-Identifier: MIT
// ZIP archives, read only: local headers walked in order, entries decoded by method.
#pragma once

#include <memory>
#include <string>

#include "formats/file_header.h"
#include "formats/reader.h"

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

// Decodes the entry just read by ReadZipHeader to out (null = test), checks
// its CRC ("CRC failed in " + name) and leaves the stream at the next header.
// Never writes more than h.Size bytes: a decoder that produces more fails
// with its method's error ("Inflate error", ...; PPMd: "CRC failed in " +
// name). PPMd entries with order 1 fail with "Unsupported PPMd order in " +
// name, a heap the system cannot supply with "Out of memory". On failure
// the stream position is unspecified.
void ExtractZipEntry(TUnZip& zip, TFileHeader& h, ByteStream* out);

// The ZIP reader over the stream at the archive's first local header (a
// program stub may stand before it): ReadZipHeader and ExtractZipEntry
// behind the reader interface.
std::unique_ptr<ArchiveReader> OpenZipReader(ByteStream& archive, const ReaderOptions& options);

}  // namespace vur
