// SPDX-License-Identifier: MIT
// FENO placeholder for builds without the codec.
#include "codecs/feno.h"

#include "base/error.h"

namespace vur {

class TFeno {};

bool FenoAvailable() { return false; }
std::unique_ptr<TFeno, TFenoDeleter> NewFeno(ByteStream&) { throw VurError("FENO is not available in this build"); }
void DeleteFeno(TFeno* f) { delete f; }
void FenoEncode(TFeno&, const TFileHeader&, TCrc32*, ByteStream&) {
    throw VurError("FENO is not available in this build");
}
bool FenoDecode(TFeno&, const TFileHeader&, TCrc32*, ByteStream*) {
    throw VurError("FENO is not available in this build");
}

}  // namespace vur
