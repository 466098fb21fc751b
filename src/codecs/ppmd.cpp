// SPDX-License-Identifier: MIT
// PPMd placeholder for builds without the codec.
#include "codecs/ppmd.h"

#include "base/error.h"

namespace vur {

class TPpmd {};

bool PpmdAvailable() { return false; }
std::unique_ptr<TPpmd, void (*)(TPpmd*)> NewPpmd() { throw VurError("PPMd is not available in this build"); }
void PpmdEncode(TPpmd&, ByteStream&, TBlockIO&, int) { throw VurError("PPMd is not available in this build"); }
void PpmdDecode(TPpmd&, ByteStream&, TBlockIO&, int, int64_t) {
    throw VurError("PPMd is not available in this build");
}

}  // namespace vur
