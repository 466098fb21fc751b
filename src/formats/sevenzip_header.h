// SPDX-License-Identifier: MIT
// The 7z header's per-file methods and CRCs, which libarchive reads but does not hand out.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vur {

class ByteStream;

struct SevenZipFileInfo {
    std::string Method;  // the folder's coders as 7-Zip lists them ("LZMA2", "PPMD", "BCJ LZMA", "LZMA2 7zAES")
    std::optional<uint32_t> Crc;
    std::optional<int64_t> Packed;  // its packed size, when it is alone in its folder (not solid)
};

// What the header says of each file with data, by its name as stored ('/'
// between folders, UTF-8). Reads the header from s (a 7z archive from its
// first byte), decoding an LZMA-packed header through liblzma; leaves s at
// 0. Empty when the header cannot be read or is encrypted: the list then
// shows the container's name and no CRC. Every count and size is checked
// against the header's own length, so a hostile header costs at most its size.
std::multimap<std::string, SevenZipFileInfo> ReadSevenZipFileInfo(ByteStream& s);

}  // namespace vur
