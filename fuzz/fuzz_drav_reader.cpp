// SPDX-License-Identifier: MIT
// Fuzz target: any bytes as a DRAV file through its reader; an entry read without error must have its recorded size.
#include "reader_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return vur::FuzzReader(data, size, vur::atDrav, "a.drav");
}
