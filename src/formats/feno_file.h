// SPDX-License-Identifier: MIT
// Single FENO files: one entry, the byte 0xBA, its size, one FENO stream.
#pragma once

#include <memory>

#include "formats/reader.h"

namespace vur {

class ByteStream;

// The reader of a single FENO file; the stream stands at its first byte.
// The entry has no CRC; a stream that does not decode to its size fails
// with "Data error".
std::unique_ptr<ArchiveReader> OpenFenoFileReader(ByteStream& archive, const ReaderOptions& options);

}  // namespace vur
