// SPDX-License-Identifier: MIT
// The VUR2 container: entry headers written with placeholders and patched, read back in order.
#pragma once

#include <cstdint>
#include <string>

#include "base/file_header.h"

namespace vur {

// Writes the header of a new entry at the archive's position from h.Method,
// h.Name (UTF-8, converted to the ANSI code page) and h.Size; records
// HeaderPos and DataPos. Raises VurError when the name has no ANSI form.
void WriteHeader(TFileHeader& h);

// Sets h.PackedSize from the position, writes it and h.Crc into the header,
// and returns to the end of the data.
void PatchHeader(TFileHeader& h);

// Reads the next header; false at the end of the archive (fewer than 4 bytes
// left). Raises "Archive header broken" for anything else that is not "VUR2".
bool ReadVur2Header(TFileHeader& h);

// Moves the archive forward by h.PackedSize.
void SkipData(TFileHeader& h);

// The text of the list's "Method" column for a VUR2 method code.
std::string MethodName(int method);

// Longest name the header can hold (bytes in the ANSI code page, without the
// terminating zero).
constexpr size_t kMaxNameBytes = 2047;

}  // namespace vur
