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
    // Read through libarchive.
    atTar = 7,
    atGzip = 8,
    atBzip2 = 9,
    atXz = 10,
    atLzma = 11,
    atLzip = 12,
    atZstd = 13,
    atLz4 = 14,
    atCompress = 15,
    at7z = 16,
    atRar = 17,
    atCpio = 18,
    atIso = 19,
    atCab = 20,
    atLha = 21,
    atXar = 22,
    atAr = 23,
};

}  // namespace vur
