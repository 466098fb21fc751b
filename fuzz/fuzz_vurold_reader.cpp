// SPDX-License-Identifier: MIT
// Fuzz target: any bytes as an archive of the older generation through its reader; every entry read must have its recorded size.
#include "reader_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return vur::FuzzReader(data, size, vur::atVurOld, "a.vur");
}
