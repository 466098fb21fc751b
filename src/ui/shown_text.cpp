// SPDX-License-Identifier: MIT
// Names and messages as the window shows them.
#include "ui/shown_text.h"

#include <string>

#include "base/escape.h"

namespace vur {

// Keeps maxChars - 3 characters around "...", the larger half at the front. With maxChars 10, keep
// is 7, head 4 and the tail 3, so "abcdefghijklmn" becomes "abcd...lmn". Texts that fit, or a
// maxChars below 5, come back unchanged.
QString ElideMiddle(const QString& text, int maxChars) {
    if (text.size() <= maxChars || maxChars < 5) return text;
    const int keep = maxChars - 3;
    qsizetype head = keep - keep / 2;
    qsizetype tailStart = text.size() - keep / 2;
    // Never split a surrogate pair.
    if (head > 0 && text.at(head - 1).isHighSurrogate()) --head;
    if (tailStart < text.size() && text.at(tailStart).isLowSurrogate()) ++tailStart;
    return text.left(head) + "..." + text.mid(tailStart);
}

QString ShownText(std::string_view utf8, int maxChars) {
    return ElideMiddle(QString::fromStdString(ShowText(utf8)), maxChars);
}

QString ShownText(const QString& text, int maxChars) {
    // Goes through UTF-8 so that QString input takes the same ShowText escaping path.
    const std::string utf8 = text.toStdString();
    return ShownText(std::string_view(utf8), maxChars);
}

}  // namespace vur
