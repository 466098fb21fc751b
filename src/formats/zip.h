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
// more entries follow (central directory, end of file, other data). Leaves
// the stream at the entry's data. Names become UTF-8 with '\'.
bool ReadZipHeader(TFileHeader& h);

// The text of the list's "Method" column for a ZIP method number.
std::string ZipMethodName(int method);

// Buffers and CRC state for one operation on a ZIP archive.
std::unique_ptr<TUnZip, void (*)(TUnZip*)> NewUnZip(ByteStream& archive);

// Decodes the entry just read by ReadZipHeader to out (null = test), checks
// its CRC ("CRC failed in " + name) and leaves the stream at the next header.
void ExtractZipEntry(TUnZip& zip, TFileHeader& h, ByteStream* out);

}  // namespace vur
