#include "core/utf8.h"

#include <gtest/gtest.h>

namespace varnis {
namespace {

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

} // namespace
} // namespace varnis
