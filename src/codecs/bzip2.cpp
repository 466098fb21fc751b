// SPDX-License-Identifier: MIT
// BZip2 placeholder for builds without the adapter.
#include "codecs/bzip2.h"

#include "base/error.h"

namespace vur {

bool Bzip2Available() { return false; }
void Bzip2Compress(TBlockIO&, ByteStream&) { throw VurError("BZip2 is not available in this build"); }
void Bzip2Decompress(TBlockIO&, ByteStream&, int64_t) { throw VurError("BZip2 is not available in this build"); }
void ZipBzip2Decompress(ByteStream&, int64_t, int64_t, TCrc32&, ByteStream*) {
    throw VurError("BZip2 is not available in this build");
}

}  // namespace vur
