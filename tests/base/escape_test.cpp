// SPDX-License-Identifier: MIT
// Names from archives shown without their control characters.
#include <gtest/gtest.h>

#include "base/escape.h"

namespace vur {
namespace {

// Each case pairs raw bytes with their shown form. C0, DEL, C1 and bidirectional controls become
// <U+XXXX>, and invalid bytes become <0xXX>. A literal "<" is escaped only when the text after it
// looks like one of those escapes, so "a<b>c <U+12>", with only two hex digits, passes unchanged.
TEST(Escape, ShowTextMakesControlsVisible) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"docs\\a.txt", "docs\\a.txt"},
        {"caf\xC3\xA9 \xE6\x97\xA5", "caf\xC3\xA9 \xE6\x97\xA5"},
        {"a\x1B[2Jb", "a<U+001B>[2Jb"},
        {"line\nbreak\ttab\r", "line<U+000A>break<U+0009>tab<U+000D>"},
        {"del\x7F", "del<U+007F>"},
        {"c1\xC2\x9B" "31m", "c1<U+009B>31m"},
        {"evil\xE2\x80\xAEtxt.exe", "evil<U+202E>txt.exe"},
        {"iso\xE2\x81\xA6x", "iso<U+2066>x"},
        {"bad\xFF\xC3", "bad<0xFF><0xC3>"},
        {"lit<U+001B>", "lit<U+003C>U+001B>"},
        {"lit<0x41>", "lit<U+003C>0x41>"},
        {"a<b>c <U+12>", "a<b>c <U+12>"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ShowText(c.in), c.out) << c.in;
        // IsPlainText must hold exactly when ShowText leaves the text unchanged.
        EXPECT_EQ(IsPlainText(c.in), c.in == c.out) << c.in;
    }
}

TEST(Escape, TsvFieldUsesBackslashEscapes) {
    EXPECT_EQ(TsvField("a\tb\nc\\d"), "a\\tb\\nc\\\\d");
    EXPECT_EQ(TsvField("\x1B[H\x7F"), "\\x1B[H\\x7F");
    EXPECT_EQ(TsvField("\xC2\x85" "x\xE2\x80\xAE"), "\\u0085x\\u202E");
    EXPECT_EQ(TsvField("\xFE"), "\\xFE");
    EXPECT_EQ(TsvField("plain \xC3\xA9"), "plain \xC3\xA9");
}

}  // namespace
}  // namespace vur
