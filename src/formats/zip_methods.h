// SPDX-License-Identifier: MIT
// ZIP methods 14 (LZMA), 95 (XZ) and 93 (Zstandard) through liblzma and libzstd.
#pragma once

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

// Method 14: a 4-byte header (version, properties size), the 5 LZMA
// properties, then the raw stream; it ends after size bytes or at its end
// marker (flag bit 1 says one is there; a marker is accepted either way).
ZipDecodeStatus ZipLzmaDecode(ZipInFunc in, void* inDesc, ZipOutFunc out, void* outDesc, int64_t size);

// Method 95: one .xz stream.
ZipDecodeStatus ZipXzDecode(ZipInFunc in, void* inDesc, ZipOutFunc out, void* outDesc);

// Method 93: Zstandard frames up to the end of the input (at least one).
ZipDecodeStatus ZipZstdDecode(ZipInFunc in, void* inDesc, ZipOutFunc out, void* outDesc);

}  // namespace vur
