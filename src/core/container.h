// SPDX-License-Identifier: MIT
// The VUR2 container, writing side: entry headers written with placeholders and patched.
#pragma once

#include <cstdint>
#include <string>

#include "formats/file_header.h"
#include "formats/vur2.h"

namespace vur {

// Writes the header of a new entry at the archive's position from h.Method,
// h.Name (UTF-8, converted to the ANSI code page) and h.Size; records
// HeaderPos and DataPos. Raises VurError when the name has no ANSI form.
void WriteHeader(TFileHeader& h);

// Sets h.PackedSize from the position, writes it and h.Crc into the header,
// and returns to the end of the data.
void PatchHeader(TFileHeader& h);

// Longest name the header can hold (bytes in the ANSI code page, without the
// terminating zero).
constexpr size_t kMaxNameBytes = 2047;

}  // namespace vur
