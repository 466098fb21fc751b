// SPDX-License-Identifier: MIT
// Safe display of names and messages that come from archives.
#include "base/escape.h"

#include <cstdint>
#include <cstdio>

namespace vur {
namespace {

// Length of the valid UTF-8 sequence at s[i] and its code point; 0 when the
// bytes there are not valid UTF-8 (overlong forms and surrogates included).
size_t DecodeUtf8(std::string_view s, size_t i, uint32_t& cp) {
    // Lead bytes C0, C1 and F5-FF are refused outright; min still catches overlong E0 and F0
    // forms.
    const auto b = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
    const uint8_t c = b(i);
    if (c < 0x80) {
        cp = c;
        return 1;
    }
    size_t n;
    uint32_t min;
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2, cp = c & 0x1F, min = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3, cp = c & 0x0F, min = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4, cp = c & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (i + n > s.size()) return 0;
    for (size_t k = 1; k < n; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b(i + k) & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
}

// Covers C0, DEL, C1, bidirectional embeddings and overrides (U+202A-U+202E) and isolates
// (U+2066-U+2069).
bool IsControl(uint32_t cp) {
    return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || (cp >= 0x202A && cp <= 0x202E) ||
           (cp >= 0x2066 && cp <= 0x2069);
}

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// Whether s[i] == '<' begins text that reads like one of ShowText's escapes.
bool LooksEscaped(std::string_view s, size_t i) {
    const std::string_view rest = s.substr(i);
    if (rest.size() >= 8 && rest.substr(0, 3) == "<U+" && rest[7] == '>')
        return IsHex(rest[3]) && IsHex(rest[4]) && IsHex(rest[5]) && IsHex(rest[6]);
    if (rest.size() >= 6 && rest.substr(0, 3) == "<0x" && rest[5] == '>') return IsHex(rest[3]) && IsHex(rest[4]);
    return false;
}

void AppendHex(std::string& out, const char* format, uint32_t value) {
    char buf[16];
    std::snprintf(buf, sizeof buf, format, static_cast<unsigned>(value));
    out += buf;
}

}  // namespace

// For example, a lone byte 0xFF becomes "<0xFF>", a tab becomes "<U+0009>", and "a<0x41>" becomes
// "a<U+003C>0x41>", so only real escapes keep their form.
std::string ShowText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        uint32_t cp = 0;
        const size_t n = DecodeUtf8(text, i, cp);
        // An invalid byte is consumed alone, so decoding resynchronises at the next byte.
        if (n == 0) {
            AppendHex(out, "<0x%02X>", static_cast<uint8_t>(text[i]));
            ++i;
            continue;
        }
        if (IsControl(cp) || (cp == '<' && LooksEscaped(text, i)))
            AppendHex(out, "<U+%04X>", cp);
        else
            out.append(text.substr(i, n));
        i += n;
    }
    return out;
}

std::string TsvField(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        uint32_t cp = 0;
        const size_t n = DecodeUtf8(text, i, cp);
        if (n == 0) {
            AppendHex(out, "\\x%02X", static_cast<uint8_t>(text[i]));
            ++i;
            continue;
        }
        switch (cp) {
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\\': out += "\\\\"; break;
            default:
                if (cp < 0x20 || cp == 0x7F)
                    AppendHex(out, "\\x%02X", cp);
                else if (IsControl(cp))
                    AppendHex(out, "\\u%04X", cp);
                else
                    out.append(text.substr(i, n));
        }
        i += n;
    }
    return out;
}

std::string JsonString(std::string_view text) {
    std::string out = "\"";
    out.reserve(text.size() + 2);
    for (size_t i = 0; i < text.size();) {
        uint32_t cp = 0;
        const size_t n = DecodeUtf8(text, i, cp);
        if (n == 0) {
            AppendHex(out, "\\u%04x", 0xDC00 + static_cast<uint8_t>(text[i]));
            ++i;
            continue;
        }
        switch (cp) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            default:
                if (IsControl(cp))
                    AppendHex(out, "\\u%04x", cp);
                else
                    out.append(text.substr(i, n));
        }
        i += n;
    }
    return out + '"';
}

// Applies exactly the tests ShowText uses to choose an escape, returning at the first one that
// fires.
bool IsPlainText(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        uint32_t cp = 0;
        const size_t n = DecodeUtf8(text, i, cp);
        if (n == 0 || IsControl(cp) || (cp == '<' && LooksEscaped(text, i))) return false;
        i += n;
    }
    return true;
}

}  // namespace vur
