// SPDX-License-Identifier: MIT
// Code-page conversion of entry names.
#include <gtest/gtest.h>

#include "base/codepage.h"

namespace vur {
namespace {

TEST(CodePage, AnsiRoundTripsEveryByte) {
    std::string all;
    for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
    const std::string utf8 = AnsiCodePage().ToUtf8(all);
    EXPECT_TRUE(IsValidUtf8(utf8));
    EXPECT_EQ(AnsiCodePage().FromUtf8(utf8), all);
    EXPECT_EQ(AnsiCodePage().ToUtf8("\x80"), "\xE2\x82\xAC");  // euro sign
    EXPECT_EQ(AnsiCodePage().ToUtf8("\x81"), "\xC2\x81");      // undefined -> C1 control
    EXPECT_EQ(AnsiCodePage().ToUtf8("caf\xE9"), "caf\xC3\xA9");
}

TEST(CodePage, UnmappableAndMalformedFail) {
    EXPECT_FALSE(AnsiCodePage().FromUtf8("\xE6\x97\xA5"));  // a CJK character
    EXPECT_FALSE(AnsiCodePage().FromUtf8("\xC3"));          // cut sequence
    EXPECT_EQ(OemCodePage().ToUtf8("\x81"), "\xC3\xBC");    // CP437 u-umlaut
}

}  // namespace
}  // namespace vur
