/*
 * Checks to_utf8_lossy, which keeps valid text and puts one replacement for each maximal bad
 * subpart, and is_valid_utf8, including a bad byte at every position of a 40-byte ASCII run.
 */
#include "core/utf8.h"

#include <string>

#include <gtest/gtest.h>

namespace varnis {
namespace {

// The bytes that to_utf8_lossy writes in place of each bad subpart.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

std::string replaced(int count) {
    std::string out;
    for (int i = 0; i < count; ++i) {
        out += kReplacement;
    }
    return out;
}

TEST(Utf8Test, LossyKeepsValidTextAndReplacesEachMaximalSubpart) {
    EXPECT_EQ(to_utf8_lossy("plain Текст"), "plain Текст");
    EXPECT_EQ(to_utf8_lossy("a\xffz"), "a" + replaced(1) + "z");
    // A truncated three-byte sequence is one maximal subpart.
    EXPECT_EQ(to_utf8_lossy("\xe2\x82z"), replaced(1) + "z");
    // Surrogates and overlong forms: every byte stands alone.
    EXPECT_EQ(to_utf8_lossy("\xed\xa0\x80"), replaced(3));
    EXPECT_EQ(to_utf8_lossy("\xc0\xaf"), replaced(2));
    EXPECT_EQ(to_utf8_lossy("\xf4\x90\x80\x80"), replaced(4));
}

TEST(Utf8Test, Validation) {
    EXPECT_TRUE(is_valid_utf8("ok ✓ 😀"));
    EXPECT_FALSE(is_valid_utf8("\x80"));
    EXPECT_FALSE(is_valid_utf8("\xf0\x9f\x98"));
}

TEST(Utf8Test, ValidationFindsABadByteAnywhereInLongAsciiRuns) {
    // Positions 0 to 39 place the bad byte and the four-byte sequence at every offset relative to
    // the eight-byte boundaries.
    for (std::size_t at = 0; at < 40; ++at) {
        std::string text(40, 'a');
        EXPECT_TRUE(is_valid_utf8(text));
        text[at] = '\xff';
        EXPECT_FALSE(is_valid_utf8(text)) << at;
        // A sequence split across an eight-byte boundary.
        std::string split(at, 'a');
        split += "\xf0\x9f\x98\x80";
        split += std::string(20, 'b');
        EXPECT_TRUE(is_valid_utf8(split)) << at;
        // Cutting at at + 3 drops the last byte of the sequence and leaves it unfinished.
        EXPECT_FALSE(is_valid_utf8(split.substr(0, at + 3))) << at;
    }
}

} // namespace
} // namespace varnis
