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
    for (const unsigned char ch : s) n += (ch & 0xC0) != 0x80;
    return n;
}

void AppendJsonString(std::string& out, const std::string& s) {
    static const char kHex[] = "0123456789abcdef";
    const auto hex4 = [&](unsigned v) {
        out += "\\u";
        for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(v >> shift) & 15];
    };
    out += '"';
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        // Length of a valid UTF-8 sequence at i, 0 when the byte is not one.
        size_t n = 0;
        if (c < 0x80) {
            n = 1;
        } else {
            uint32_t cp = 0, min = 0;
            if (c >= 0xC2 && c <= 0xDF) n = 2, cp = c & 0x1F, min = 0x80;
            else if (c >= 0xE0 && c <= 0xEF) n = 3, cp = c & 0x0F, min = 0x800;
            else if (c >= 0xF0 && c <= 0xF4) n = 4, cp = c & 0x07, min = 0x10000;
            if (n > 0 && i + n > s.size()) n = 0;
            for (size_t k = 1; k < n; ++k) {
                const auto b = static_cast<unsigned char>(s[i + k]);
                if ((b & 0xC0) != 0x80) {
                    n = 0;
                    break;
                }
                cp = (cp << 6) | (b & 0x3F);
            }
            if (n > 0 && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) n = 0;
            if (n > 0 && ((cp >= 0x80 && cp <= 0x9F) || (cp >= 0x202A && cp <= 0x202E) ||
                          (cp >= 0x2066 && cp <= 0x2069))) {
                hex4(cp);
                i += n;
                continue;
            }
        }
        if (n == 0) {
            // A byte that is not UTF-8: the lone surrogate U+DC00 + byte, as
            // Python's "surrogateescape" reads it; no valid name yields one.
            hex4(0xDC00 + c);
            ++i;
            continue;
        }
        if (n == 1) {
            if (c == '"') out += "\\\"";
            else if (c == '\\') out += "\\\\";
            else if (c == '\n') out += "\\n";
            else if (c == '\t') out += "\\t";
            else if (c == '\r') out += "\\r";
            else if (c < 0x20 || c == 0x7F) hex4(c);
            else out += static_cast<char>(c);
        } else {
            out.append(s, i, n);
        }
        i += n;
    }
    out += '"';
}

}  // namespace

std::string JsonLine(const TListLine& r) {
    std::string out = "{\"name\":";
    AppendJsonString(out, r.Name);
    out += ",\"path\":";
    AppendJsonString(out, r.Path);
    out += ",\"size\":" + std::to_string(r.Size);
    out += ",\"packed\":" + std::to_string(r.Packed);
    out += ",\"method\":";
    AppendJsonString(out, r.Method);
    out += ",\"crc\":";
    AppendJsonString(out, r.Crc);
    out += r.Encrypted ? ",\"encrypted\":true}\n" : ",\"encrypted\":false}\n";
    return out;
}

void TListPrinter::Add(const TListLine& r) {
    switch (format_) {
        case TListFormat::Json: Write(JsonLine(r)); return;
        case TListFormat::Tsv:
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
    if (held_.size() == kMeasuredRows) Finish();
}

void TListPrinter::Finish() {
    if (format_ != TListFormat::Table || measured_) return;
    static const Cells kHeader{{"Name", "Size", "Packed", "Method", "CRC", "Path"}};
    for (int i = 0; i < 6; ++i) width_[i] = DisplayWidth(kHeader.c[i]);
    for (const Cells& row : held_)
        for (int i = 0; i < 6; ++i) width_[i] = std::max(width_[i], DisplayWidth(row.c[i]));
    measured_ = true;
    WriteTableRow(kHeader);
    for (const Cells& row : held_) WriteTableRow(row);
    held_.clear();
    held_.shrink_to_fit();
}

void TListPrinter::WriteTableRow(const Cells& row) {
    std::string out;
    for (int i = 0; i < 6; ++i) {
        const size_t w = DisplayWidth(row.c[i]);
        const size_t pad = width_[i] > w ? width_[i] - w : 0;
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
