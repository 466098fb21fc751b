// SPDX-License-Identifier: MIT
// Fuzz target: the ZIP PPMd (variant I) decoder on arbitrary streams under any parameter word and size limit.
#include <cstdint>
#include <memory>
#include <vector>

#include "base/crc32.h"
#include "base/stream.h"
#include "codecs/ppmd_i.h"

using namespace vur;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static TPpmdI ppmd;
    // Bytes 0-1: the parameter word; 2-4: the entry's size (so that both the
    // end marker and the size limit get reached); then the stream.
    if (size < 5) return 0;
    const uint32_t word = data[0] | data[1] << 8;
    const int order = static_cast<int>(word & 15) + 1;
    if (order < 2) return 0;
    // Heaps of 1 to 4 MiB: any larger one behaves the same until it fills,
    // which small ones do sooner.
    const uint32_t mib = ((word >> 4) & 3) + 1;
    const int64_t limit = int64_t{data[2]} | int64_t{data[3]} << 8 | int64_t{data[4]} << 16;
    if (!PpmdIAllocHeap(ppmd, mib)) __builtin_trap();
    MemoryStream in(std::vector<uint8_t>(data + 5, data + size));
    MemoryStream out;
    TCrc32 crc;
    InitCrc(crc);
    PpmdIDecode(ppmd, &out, in, order, static_cast<int>(word >> 12), crc, limit);
    if (static_cast<int64_t>(out.Data().size()) > limit) __builtin_trap();
    return 0;
}
