#include <gtest/gtest.h>

#include <QString>

#include "velkor/platform/utf8.h"

using namespace velkor::platform;

// The recogniser trims its readings without Qt; it must agree with QString::trimmed, which the
// program used before, on every kind of white space the character list could produce.
TEST(Utf8, TrimsLikeQt) {
    const char *cases[] = {"",
                           " ",
                           "卡莎",
                           "  卡莎 ",
                           "\t卡 莎\r\n",
                           "\u3000烬\u3000",
                           "\u00a0霞\u2009",
                           "\u200b易",
                           "a\u0085",
                           "\u2028\u2029x\u202f\u205f"};
    for (const char *text : cases)
        EXPECT_EQ(trimmed_utf8(text), QString::fromUtf8(text).trimmed().toStdString()) << text;
}

TEST(Utf8, CodePointsRoundTripAndMalformedBytesBecomeReplacements) {
    const std::string text = "a·烬\U0001F600";
    const std::u32string points = code_points_of_utf8(text);
    EXPECT_EQ(points, (std::u32string{U'a', U'·', U'烬', U'\U0001F600'}));
    EXPECT_EQ(utf8_of_code_points(points), text);
    // A stray continuation byte, a lead byte cut short at the end, an over-long form.
    EXPECT_EQ(code_points_of_utf8("\x80x"), (std::u32string{U'\uFFFD', U'x'}));
    EXPECT_EQ(code_points_of_utf8("x\xe7\x83"), (std::u32string{U'x', U'\uFFFD', U'\uFFFD'}));
    EXPECT_EQ(code_points_of_utf8("\xc0\xafz"), (std::u32string{U'\uFFFD', U'\uFFFD', U'z'}));
}
