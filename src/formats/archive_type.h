// SPDX-License-Identifier: MIT
// TArchiveType: the archive types the program reads, in their fixed numbering.
#pragma once

#include <cstdint>

namespace vur {

enum TArchiveType : int32_t {
    atVur2 = 0,
    atFeno = 1,
    atDrav = 2,
    atVurOld = 3,
    atKirbel = 4,
    atZip = 5,
    atPak = 6,
};

}  // namespace vur
