// SPDX-License-Identifier: MIT
// ZIP reader placeholder: recognised archives report that they cannot be read yet.
#include "formats/zip.h"

#include "base/error.h"

namespace vur {

class TUnZip {};

bool ReadZipHeader(TFileHeader&) { throw VurError("ZIP archives are not supported by this build"); }

std::string ZipMethodName(int) { return "Unknown"; }

std::unique_ptr<TUnZip, void (*)(TUnZip*)> NewUnZip(ByteStream&) {
    return {new TUnZip, [](TUnZip* z) { delete z; }};
}

void ExtractZipEntry(TUnZip&, TFileHeader&, ByteStream*) {
    throw VurError("ZIP archives are not supported by this build");
}

}  // namespace vur
