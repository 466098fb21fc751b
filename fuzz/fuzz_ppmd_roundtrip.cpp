// SPDX-License-Identifier: MIT
// Fuzz target: PPMd encode then decode of arbitrary data must give the data back.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "base/crc32.h"
#include "base/stream.h"
#include "codecs/ppmd.h"

using namespace vur;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static auto ppmd = NewPpmd();
    static std::unique_ptr<uint8_t[]> buffer(new uint8_t[kVur2BlockSize]);
    MemoryStream source(std::vector<uint8_t>(data, data + size));
    MemoryStream packed;
    TCrc32 crc;
    InitCrc(crc);
    // Wrapping the source in EntrySource folds every byte the encoder reads into crc, the
    // reference for the decode pass.
    EntrySource entrySource(source, crc);
    TBlockIO io;
    io.Buffer = buffer.get();
    io.Source = &entrySource;
    PpmdEncode(*ppmd, packed, io, 16);

    MemoryStream in(packed.Data());
    MemoryStream out;
    TCrc32 crc2;
    InitCrc(crc2);
    EntrySink entrySink(crc2, &out);
    TBlockIO io2;
    // The same block buffer is reused for decoding, which is only possible because encoding has
    // finished.
    io2.Buffer = buffer.get();
    io2.Sink = &entrySink;
    // The limit is the exact input size, so success also proves the decoder stops at that size.
    const DecodeStatus status = PpmdDecode(*ppmd, in, io2, 16, static_cast<int64_t>(size));
    const std::vector<uint8_t>& back = out.Data();
    // A nonzero io2.Pos means a block was left undelivered; the memcmp is skipped for empty input,
    // and both CRC registers must agree.
    if (status != DecodeStatus::Ok || io2.Pos != 0 || back.size() != size || (size != 0 && std::memcmp(back.data(), data, size) != 0) || crc2.Reg != crc.Reg)
        __builtin_trap();
    return 0;
}
