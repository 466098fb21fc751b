// SPDX-License-Identifier: MIT
// vurc l: the listing as a table, tab-separated rows or JSON lines, written as rows arrive.
#include "cli/listing.h"

#include <algorithm>

#include "base/escape.h"
#include "core/archive.h"

namespace vur {

namespace {

// Columns a cell takes: one per code point (ShowText leaves only valid UTF-8).
size_t DisplayWidth(const std::string& s) {
    size_t n = 0;
    // A byte counts unless it is a UTF-8 continuation byte (10xxxxxx), so "é" (C3 A9) adds 1, not
    // 2.
    for (const unsigned char ch : s) n += (ch & 0xC0) != 0x80;
    return n;
}

}  // namespace

// Keys come in a fixed order and the object ends in a newline, so each entry is one self-contained
// JSON line.
std::string JsonLine(const TListLine& r) {
    std::string out = "{\"name\":";
    out += JsonString(r.Name);
    out += ",\"path\":";
    out += JsonString(r.Path);
    out += ",\"size\":" + std::to_string(r.Size);
    out += ",\"packed\":" + std::to_string(r.Packed);
    out += ",\"method\":";
    out += JsonString(r.Method);
    out += ",\"crc\":";
    out += JsonString(r.Crc);
    out += r.Encrypted ? ",\"encrypted\":true}\n" : ",\"encrypted\":false}\n";
    return out;
}

void TListPrinter::Add(const TListLine& r) {
    switch (format_) {
        case TListFormat::Json: Write(JsonLine(r)); return;
        case TListFormat::Tsv:
            // An encrypted entry's name gets " *" appended, as in the table; numbers are written
            // plain, without grouping.
            Write(TsvField(r.Encrypted ? r.Name + " *" : r.Name) + '\t' + std::to_string(r.Size) + '\t' +
                  std::to_string(r.Packed) + '\t' + TsvField(r.Method) + '\t' + TsvField(r.Crc) + '\t' +
                  TsvField(r.Path) + '\n');
            return;
        case TListFormat::Table: break;
    }
    Cells cells{{ShowText(r.Encrypted ? r.Name + " *" : r.Name), FormatGrouped(r.Size), FormatGrouped(r.Packed),
                 ShowText(r.Method), ShowText(r.Crc), ShowText(r.Path)}};
    if (measured_) {
        WriteTableRow(cells);
        return;
    }
    held_.push_back(std::move(cells));
    // The kMeasuredRows-th held row triggers the measuring; from then on measured_ is set and rows
    // skip held_.
    if (held_.size() == kMeasuredRows) Finish();
}

void TListPrinter::Finish() {
    // JSON and TSV rows are already written, and a second call after measuring does nothing; with
    // no rows at all, the table still prints its header.
    if (format_ != TListFormat::Table || measured_) return;
    static const Cells kHeader{{"Name", "Size", "Packed", "Method", "CRC", "Path"}};
    // Widths start at the header's, so no column is narrower than its title.
    for (int i = 0; i < 6; ++i) width_[i] = DisplayWidth(kHeader.c[i]);
    for (const Cells& row : held_)
        for (int i = 0; i < 6; ++i) width_[i] = std::max(width_[i], DisplayWidth(row.c[i]));
    measured_ = true;
    WriteTableRow(kHeader);
    for (const Cells& row : held_) WriteTableRow(row);
    held_.clear();
    // Releases the held rows' memory, so memory stays bounded.
    held_.shrink_to_fit();
}

void TListPrinter::WriteTableRow(const Cells& row) {
    std::string out;
    for (int i = 0; i < 6; ++i) {
        const size_t w = DisplayWidth(row.c[i]);
        // A cell wider than its measured column gets no padding, e.g. width 5 and cell 8 gives pad
        // 0.
        const size_t pad = width_[i] > w ? width_[i] - w : 0;
        // Size and Packed are right-aligned.
        const bool right = i == 1 || i == 2;
        if (right) out.append(pad, ' ');
        out += row.c[i];
        if (i < 5) {
            if (!right) out.append(pad, ' ');
            out += "  ";
        }
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    out += '\n';
    Write(out);
}

}  // namespace vur
