// SPDX-License-Identifier: MIT
// Code-page tables built through glibc's iconv.
#include "base/codepage.h"

#include <iconv.h>

#include <cstring>

namespace vur {
namespace {

// Writes c as one to four UTF-8 bytes, picked by its range. For example, U+20AC takes the
// three-byte branch: 0xE0|2, 0x80|0x02 and 0x80|0x2C, giving E2 82 AC.
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Decodes one UTF-8 sequence at s[i]; returns false on malformed input.
bool NextUtf8(std::string_view s, size_t& i, char32_t& c) {
    // The lead byte fixes the length and supplies the high bits. Bytes matching no pattern, such
    // as a stray continuation byte 0x80, fail here.
    const auto b0 = static_cast<unsigned char>(s[i]);
    int len;
    if (b0 < 0x80) {
        c = b0;
        len = 1;
    } else if ((b0 & 0xE0) == 0xC0) {
        c = b0 & 0x1F;
        len = 2;
    } else if ((b0 & 0xF0) == 0xE0) {
        c = b0 & 0x0F;
        len = 3;
    } else if ((b0 & 0xF8) == 0xF0) {
        c = b0 & 0x07;
        len = 4;
    } else {
        return false;
    }
    if (i + len > s.size()) return false;
    for (int k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) return false;
        c = (c << 6) | (b & 0x3F);
    }
    // Rejects overlong forms (C0 80 decodes to 0, below kMin[2] = 0x80), values past U+10FFFF and
    // surrogates. i moves only on success.
    static constexpr char32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < kMin[len] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    i += len;
    return true;
}

}  // namespace

CodePage::CodePage(const char* iconvName) {
    // The identity fill comes first, so the whole table is defined even when iconv_open fails;
    // bytes below 0x80 always stay ASCII.
    for (int b = 0; b < 256; ++b) toUnicode_[b] = static_cast<char32_t>(b);
    iconv_t cd = iconv_open("UTF-32LE", iconvName);
    if (cd == reinterpret_cast<iconv_t>(-1)) return;  // Latin-1 identity as a last resort
    for (int b = 0x80; b < 256; ++b) {
        char in = static_cast<char>(b);
        unsigned char out[8];
        char* ip = &in;
        char* op = reinterpret_cast<char*>(out);
        size_t il = 1, ol = sizeof out;
        // Resets the conversion state before each byte, so a failed earlier byte cannot affect the
        // next one.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        // A byte is accepted only when it produced exactly one UTF-32 unit of four bytes; anything
        // else keeps the byte's own value.
        if (iconv(cd, &ip, &il, &op, &ol) != static_cast<size_t>(-1) && sizeof out - ol == 4) {
            toUnicode_[b] = static_cast<char32_t>(out[0] | (out[1] << 8) | (out[2] << 16) |
                                                  (static_cast<uint32_t>(out[3]) << 24));
        } else {
            toUnicode_[b] = static_cast<char32_t>(b);  // undefined byte -> C1 control
        }
    }
    iconv_close(cd);
}

std::string CodePage::ToUtf8(std::string_view bytes) const {
    std::string out;
    out.reserve(bytes.size());
    for (unsigned char b : bytes) AppendUtf8(out, toUnicode_[b]);
    return out;
}

// Reverse lookup by a linear scan of the 128 high entries. For example, in Windows-1252, U+00E9 is
// found at byte 0xE9; the first match wins.
std::optional<std::string> CodePage::FromUtf8(std::string_view utf8) const {
    std::string out;
    out.reserve(utf8.size());
    size_t i = 0;
    while (i < utf8.size()) {
        char32_t c;
        if (!NextUtf8(utf8, i, c)) return std::nullopt;
        if (c < 0x80) {
            out += static_cast<char>(c);
            continue;
        }
        int found = -1;
        for (int b = 0x80; b < 256; ++b) {
            if (toUnicode_[b] == c) {
                found = b;
                break;
            }
        }
        if (found < 0) return std::nullopt;
        out += static_cast<char>(found);
    }
    return out;
}

// Each table is built once, on first use, as a function-local static.
const CodePage& AnsiCodePage() {
    static const CodePage cp("WINDOWS-1252");
    return cp;
}

const CodePage& OemCodePage() {
    static const CodePage cp("CP437");
    return cp;
}

bool IsValidUtf8(std::string_view s) {
    size_t i = 0;
    char32_t c;
    while (i < s.size())
        if (!NextUtf8(s, i, c)) return false;
    return true;
}

}  // namespace vur
