// SPDX-License-Identifier: MIT
// Shared helpers of the ZIP tests: little-endian field writers, local headers, raw Deflate, a content hash, manifest rows, a UTC time zone.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace vur::test {

inline void Put16(std::vector<uint8_t>& v, uint32_t x) {
    v.push_back(x & 255);
    v.push_back((x >> 8) & 255);
}
inline void Put32(std::vector<uint8_t>& v, uint32_t x) {
    Put16(v, x & 0xFFFF);
    Put16(v, x >> 16);
}
inline void Put64(std::vector<uint8_t>& v, uint64_t x) {
    Put32(v, static_cast<uint32_t>(x));
    Put32(v, static_cast<uint32_t>(x >> 32));
}

// One entry of a hand-built archive, with its header fields as they are to be written.
struct TZipEntry {
    std::string Name;
    uint16_t Flags = 0;
    uint16_t Method = 0;
    std::vector<uint8_t> Data;  // as stored
    uint32_t Crc = 0;
    uint32_t Packed = 0, Size = 0;  // header fields
    std::vector<uint8_t> Extra;
    std::vector<uint8_t> After;  // bytes after the data (descriptors)
};

// Appends e's local header, name, extra field, data and trailing bytes to z.
inline void PutLocal(std::vector<uint8_t>& z, const TZipEntry& e) {
    Put32(z, 0x04034B50);
    Put16(z, 20);
    Put16(z, e.Flags);
    Put16(z, e.Method);
    Put32(z, 0);
    Put32(z, e.Crc);
    Put32(z, e.Packed);
    Put32(z, e.Size);
    Put16(z, static_cast<uint32_t>(e.Name.size()));
    Put16(z, static_cast<uint32_t>(e.Extra.size()));
    z.insert(z.end(), e.Name.begin(), e.Name.end());
    z.insert(z.end(), e.Extra.begin(), e.Extra.end());
    z.insert(z.end(), e.Data.begin(), e.Data.end());
    z.insert(z.end(), e.After.begin(), e.After.end());
}

inline std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

// FNV-1a, 64 bits: the hash the fixture manifests record for each entry's data.
inline uint64_t Fnv64(const std::vector<uint8_t>& d) {
    uint64_t h = 0xCBF29CE484222325ull;
    for (uint8_t b : d) h = (h ^ b) * 0x100000001B3ull;
    return h;
}

// Raw Deflate (no zlib header) at level 9, as a ZIP entry stores it.
inline std::vector<uint8_t> Deflate(const std::vector<uint8_t>& data) {
    z_stream s{};
    deflateInit2(&s, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::vector<uint8_t> out(deflateBound(&s, data.size()));
    s.next_in = const_cast<uint8_t*>(data.data());
    s.avail_in = static_cast<uInt>(data.size());
    s.next_out = out.data();
    s.avail_out = static_cast<uInt>(out.size());
    deflate(&s, Z_FINISH);
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

// The rows of a fixture manifest, split at tabs; blank lines and lines
// starting with '#' are left out.
inline std::vector<std::vector<std::string>> TsvRows(const std::string& path) {
    std::vector<std::vector<std::string>> rows;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> f;
        std::stringstream ss(line);
        std::string cell;
        while (std::getline(ss, cell, '\t')) f.push_back(cell);
        rows.push_back(std::move(f));
    }
    return rows;
}

// Runs each test with local time in UTC, whatever the machine's zone, and
// puts the zone back afterwards.
class UtcTimeTest : public testing::Test {
protected:
    void SetUp() override {
        if (const char* tz = std::getenv("TZ")) old_ = tz;
        setenv("TZ", "UTC", 1);
        tzset();
    }
    void TearDown() override {
        if (old_.empty())
            unsetenv("TZ");
        else
            setenv("TZ", old_.c_str(), 1);
        tzset();
    }

private:
    std::string old_;
};

}  // namespace vur::test
