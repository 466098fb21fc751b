// SPDX-License-Identifier: MIT
// What the single-file formats (FENO, DRAV) share: the entry's name and its size field.
#pragma once

#include <cstdint>
#include <string>

namespace vur {

class ByteStream;

// Entry name of a single-file archive: its file name without the last
// extension ("UNKNOWN.001" when nothing is left).
std::string SingleFileName(const std::string& archiveName);

// Reads the little-endian size field of width 8 (FENO, unsigned) or 4 (DRAV,
// signed) at the stream's position. Raises "Size error" when the field is cut
// short or the size is negative.
int64_t ReadSingleFileSize(ByteStream& s, int width);

}  // namespace vur
