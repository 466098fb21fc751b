// SPDX-License-Identifier: MIT
// Names and messages as the window shows them: control characters escaped, long texts shortened.
#pragma once

#include <QString>

#include <string_view>

namespace vur {

// The longest text a message box or the status bar shows, in characters;
// longer ones lose their middle (so no box grows taller than the screen).
inline constexpr int kMaxShownChars = 300;

// The text with control characters, bidirectional overrides and invalid
// bytes escaped (ShowText), and its middle replaced by "..." when it is
// longer than maxChars.
QString ShownText(std::string_view utf8, int maxChars = kMaxShownChars);
QString ShownText(const QString& text, int maxChars = kMaxShownChars);

// text with its middle replaced by "..." to fit maxChars characters.
QString ElideMiddle(const QString& text, int maxChars);

}  // namespace vur
