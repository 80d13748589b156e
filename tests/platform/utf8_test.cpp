#include "platform/utf8.h"

#include <gtest/gtest.h>

namespace {

TEST(Utf8, CountsCutsAndLowersByCodePoint) {
    const std::string s = "Åsa äter 🍎 Ö";
    EXPECT_EQ(omb::utf8_length(s), 12u);
    EXPECT_EQ(omb::utf8_substr(s, 0, 3), "Åsa");
    EXPECT_EQ(omb::utf8_substr(s, 9, 1), "🍎");
    EXPECT_EQ(omb::utf8_substr(s, 40), "");
    EXPECT_EQ(omb::utf8_lower("ÅÄÖ ΣIGMA"), "åäö σigma");
}

TEST(Utf8, InvalidBytesBecomeReplacementCharacters) {
    EXPECT_EQ(omb::utf8_sanitize("a\xff" "b"), "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(omb::utf8_length("\xe2\x82"), 2u);  // truncated sequence: one per byte
    EXPECT_EQ(omb::utf8_decode("a\xff" "\xe2\x82" "é🍎"), U"a\uFFFD\uFFFD\uFFFDé🍎");
    EXPECT_EQ(omb::utf8_encode(omb::utf8_decode("a\xff" "é🍎")), "a\xEF\xBF\xBD" "é🍎");
}

TEST(Utf8, StripRemovesUnicodeWhitespaceOnly) {
    EXPECT_EQ(omb::utf8_strip("\xC2\xA0 \t hej då \n\xE3\x80\x80"), "hej då");
    EXPECT_EQ(omb::utf8_strip("   "), "");
    EXPECT_EQ(omb::utf8_strip("x"), "x");
}

}  // namespace
