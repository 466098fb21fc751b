// SPDX-License-Identifier: MIT
// ZIP entry data decoded by method; the reader itself is in zip_reader.h.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "formats/reader.h"

namespace vur {

class ByteStream;
class TUnZip;

// The text of the list's "Method" column for a ZIP method number.
std::string ZipMethodName(int method);

// Buffers and CRC state for one operation on a ZIP archive.
std::unique_ptr<TUnZip, void (*)(TUnZip*)> NewUnZip(ByteStream& archive);

// What decoding an entry's data gave.
struct ZipDecoded {
    int64_t Written = 0;   // bytes that came out
    uint32_t Crc = 0;      // their CRC-32
    int64_t Consumed = -1;  // methods whose stream ends by itself: packed bytes it took; else -1
};

// Decodes the packed bytes of one entry (in, from its position to its end;
// no decoder reads further) by method to out (null: test); at most size
// bytes come out. Damage and unsupported methods raise EntryError with the
// method's text ("Inflate error", "LZMA error", "Unknown method in " + name,
// ...). The caller compares Written and Crc with the recorded values.
// sizeUnknown: size is only a bound, the stream must end by itself (an entry
// whose sizes follow its data); Consumed then says where it ended.
ZipDecoded DecodeZipData(TUnZip& zip, int method, ByteStream& in, int64_t size, const std::string& name,
                         ByteStream* out, bool sizeUnknown = false);

}  // namespace vur
