// SPDX-License-Identifier: MIT
// Quake PAK archives: a directory of 64-byte entries, data stored as is.
#pragma once

#include <memory>

#include "formats/reader.h"

namespace vur {

class ByteStream;

// The reader of a PAK archive; the stream stands at its first byte ("PACK",
// directory offset, directory length). Entries have no CRC. ReadData copies
// the entry's bytes, raising "Data error in " + name when the file ends
// first, and refuses an entry whose data overlaps an earlier entry's with
// "Overlapping data in " + name.
std::unique_ptr<ArchiveReader> OpenPakReader(ByteStream& archive, const ReaderOptions& options);

}  // namespace vur
