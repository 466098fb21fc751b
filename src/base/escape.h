// SPDX-License-Identifier: MIT
// Safe display of names and messages that come from archives: control characters made visible.
#pragma once

#include <string>
#include <string_view>

namespace vur {

// The human form, for terminals, message boxes and the list. Every C0
// control, DEL, C1 control (U+0080-U+009F) and bidirectional override or
// isolate (U+202A-U+202E, U+2066-U+2069) becomes "<U+XXXX>" (four upper-case
// hex digits); a byte that is not part of valid UTF-8 becomes "<0xHH>". A
// '<' that would begin either form is itself written "<U+003C>", so the
// form is unambiguous: every "<U+XXXX>" or "<0xHH>" shown is an escape.
// Everything else passes unchanged.
std::string ShowText(std::string_view text);

// The machine-read form, for tab-separated output: backslash escapes
// "\t", "\n", "\r", "\\", and "\xHH" for every other C0 control, DEL and
// invalid byte, "\uXXXX" for C1 controls and bidirectional overrides.
std::string TsvField(std::string_view text);

// A JSON string (with its quotes): JSON's escapes for '"', '\\', line
// breaks and tabs, "\u00xx" for other C0 controls and DEL, "\uXXXX" (lower
// case) for C1 controls and bidirectional overrides, and a byte that is not
// valid UTF-8 as the lone surrogate U+DC00 + byte (as Python's
// "surrogateescape" reads it; no valid name yields one).
std::string JsonString(std::string_view text);

// True when ShowText would change nothing.
bool IsPlainText(std::string_view text);

}  // namespace vur
