// SPDX-License-Identifier: MIT
// ZIP methods 14 (LZMA), 95 (XZ) and 93 (Zstandard) through liblzma and libzstd.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vur {

// The same pull-input / push-output callbacks as zlib's inflateBack: input
// returns a piece (0 = no more), output returns non-zero to stop.
using ZipInFunc = unsigned (*)(void*, unsigned char**);
using ZipOutFunc = int (*)(void*, unsigned char*, unsigned);

enum class ZipDecodeStatus {
    Ok,         // the stream ended where it says it ends
    DataError,  // damaged, cut short, or the output callback stopped it
    NoMemory,   // the stream asks for more memory than the system gives
};

// Every decoder sets *left (when not null) to the input it was handed but
// did not use once its stream ended: the caller's input position minus
// *left is where the stream's last byte ends.

// Method 14: a 4-byte header (version, properties size), the 5 LZMA
// properties, then the raw stream; it ends after size bytes or at its end
// marker (flag bit 1 says one is there; a marker is accepted either way).
// size < 0: unknown, the stream must end with its marker.
ZipDecodeStatus ZipLzmaDecode(ZipInFunc in, void* inDesc, ZipOutFunc out, void* outDesc, int64_t size,
                              unsigned* left = nullptr);

// Method 95: one .xz stream.
ZipDecodeStatus ZipXzDecode(ZipInFunc in, void* inDesc, ZipOutFunc out, void* outDesc, unsigned* left = nullptr);

// Method 93: Zstandard frames up to the end of the input (at least one), or
// with toLastFrame, up to the first frame after which no frame begins (the
// input then goes on with other data).
ZipDecodeStatus ZipZstdDecode(ZipInFunc in, void* inDesc, ZipOutFunc out, void* outDesc, bool toLastFrame = false,
                              unsigned* left = nullptr);

// The dictionary an LZMA (method 14) or XZ (method 95) entry declares, from
// the first bytes of its packed data; 0 when they do not tell.
uint64_t ZipLzmaDictionary(const uint8_t* head, size_t n);
uint64_t ZipXzDictionary(const uint8_t* head, size_t n);

}  // namespace vur
