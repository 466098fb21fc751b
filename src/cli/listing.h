// SPDX-License-Identifier: MIT
// vurc l: the listing as a table, tab-separated rows or JSON lines, written as rows arrive.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/command_line.h"

namespace vur {

// One row as the listing shows it; names are raw (as the archive holds
// them), the printer escapes them.
struct TListLine {
    std::string Name;  // file-name part
    std::string Path;  // folder part with its trailing '\', or empty
    int64_t Size = 0;
    int64_t Packed = 0;
    std::string Method;
    std::string Crc;   // 8 upper-case hex digits, or empty
    bool Encrypted = false;
};

// Writes rows to out as they are added. The table measures its columns on
// the first kMeasuredRows rows and keeps those widths after them (a wider
// cell later pushes only its own row), so memory stays bounded whatever the
// number of entries.
class TListPrinter {
public:
    static constexpr size_t kMeasuredRows = 4096;

    TListPrinter(TListFormat format, std::FILE* out) : format_(format), out_(out) {}
    void Add(const TListLine& row);
    // Writes what is still held; call once after the last row.
    void Finish();

private:
    struct Cells {
        std::string c[6];
    };
    void WriteTableRow(const Cells& row);
    void Write(const std::string& s) { std::fwrite(s.data(), 1, s.size(), out_); }

    TListFormat format_;
    std::FILE* out_;
    std::vector<Cells> held_;
    size_t width_[6] = {};
    bool measured_ = false;
};

// The JSON form of one row: one object on one line.
std::string JsonLine(const TListLine& row);

}  // namespace vur
