// SPDX-License-Identifier: MIT
// Fuzz target: the PPMd decoder on arbitrary streams (one heap reused, the model restarted per input).
#include <cstdint>
#include <memory>
#include <vector>

#include "base/crc32.h"
#include "base/stream.h"
#include "codecs/ppmd.h"

using namespace vur;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static auto ppmd = NewPpmd();
    static std::unique_ptr<uint8_t[]> buffer(new uint8_t[kVur2BlockSize]);
    // The first two bytes give the entry's size, so
    // that both the end marker and the size limit get reached.
    if (size < 2) return 0;
    const int64_t limit = int64_t{data[0]} | int64_t{data[1]} << 8;
    MemoryStream in(std::vector<uint8_t>(data + 2, data + size));
    TCrc32 crc;
    InitCrc(crc);
    MemoryStream out;
    EntrySink sink(crc, &out);
    TBlockIO io;
    io.Buffer = buffer.get();
    io.Sink = &sink;
    const DecodeStatus status = PpmdDecode(*ppmd, in, io, 16, limit);
    // Every block is delivered, and never more than the size.
    if (io.Pos != 0 || static_cast<int64_t>(out.Data().size()) > limit) __builtin_trap();
    if (status == DecodeStatus::Ok && static_cast<int64_t>(out.Data().size()) != limit) __builtin_trap();
    return 0;
}
