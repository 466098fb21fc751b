// SPDX-License-Identifier: MIT
// Filter placeholder: only the unfiltered codes are known.
#include "codecs/filters.h"

#include "base/error.h"

namespace vur {

void FilterBlock(TBlockIO& io, bool, int32_t) {
    if (io.Method == 2 || io.Method == 10) return;
    throw VurError("Internal error");
}
int DetectFilter(ByteStream&) { return 2; }
int DetectFilterBZip2(ByteStream&) { return 10; }

}  // namespace vur
