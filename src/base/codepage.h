// SPDX-License-Identifier: MIT
// 8-bit code pages <-> UTF-8 (ANSI = Windows-1252, OEM = CP437 by default).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vur {

// A single-byte code page, with its table built once through iconv.
// Decoding never fails: bytes the code page leaves undefined map to the
// matching C1 control characters (U+0080..U+009F), as Windows does, so every
// byte string round-trips.
class CodePage {
public:
    explicit CodePage(const char* iconvName);
    std::string ToUtf8(std::string_view bytes) const;
    // Empty when some character has no form in this code page or the input
    // is not valid UTF-8.
    std::optional<std::string> FromUtf8(std::string_view utf8) const;

private:
    char32_t toUnicode_[256];
};

const CodePage& AnsiCodePage();  // Windows-1252
const CodePage& OemCodePage();   // CP437

// True when s is well-formed UTF-8.
bool IsValidUtf8(std::string_view s);

}  // namespace vur
