// SPDX-License-Identifier: MIT
// KIRBEL archives: recognised and listed, never extracted.
#pragma once

#include <memory>

#include "formats/reader.h"

namespace vur {

class ByteStream;

// The reader of a KIRBEL archive; the stream stands at its first byte. Lists
// its one entry (method column "KIRBEL *", with its CRC); ReadData raises
// "KIRBEL is not supported".
std::unique_ptr<ArchiveReader> OpenKirbelReader(ByteStream& archive, const ReaderOptions& options);

}  // namespace vur
