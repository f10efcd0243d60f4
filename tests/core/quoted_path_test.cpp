#include "core/quoted_path.h"

#include <gtest/gtest.h>

namespace varnis {
namespace {

struct QuoteCase {
    std::string bytes;
    std::string expected;
};

class QuotedPathTest : public ::testing::TestWithParam<QuoteCase> {};

TEST_P(QuotedPathTest, EscapesAsDocumented) {
    EXPECT_EQ(quoted_path(std::string_view(GetParam().bytes)), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QuotedPathTest,
    ::testing::Values(
        QuoteCase{"logs/settings.json", "\"logs/settings.json\""},
        QuoteCase{"a\"b\\c", "\"a\\\"b\\\\c\""},
        QuoteCase{std::string("n\0t\tr\rl\n", 8), "\"n\\0t\\tr\\rl\\n\""},
        QuoteCase{"it's/Игра/ゲーム", "\"it's/Игра/ゲーム\""},
        QuoteCase{"bell\x07", "\"bell\\u{7}\""}, QuoteCase{"del\x7f", "\"del\\u{7f}\""},
        QuoteCase{"e\xcc\x81", "\"e\\u{301}\""}, QuoteCase{"zw\xe2\x80\x8b", "\"zw\\u{200b}\""},
        QuoteCase{"bad\xff\xfe", "\"bad\\xFF\\xFE\""},
        QuoteCase{"cut\xe2\x82", "\"cut\\xE2\\x82\""},
        // Combining marks of every block: Mn, Mc and Me.
        QuoteCase{"\u0995\u0981", "\"\u0995\\u{981}\""},
        QuoteCase{"\u0E81\u0EB1", "\"\u0E81\\u{eb1}\""},
        QuoteCase{"\u0F40\u0F71", "\"\u0F40\\u{f71}\""},
        QuoteCase{"\u0915\u0903", "\"\u0915\\u{903}\""}, QuoteCase{"\u0488", "\"\\u{488}\""},
        QuoteCase{"\U000E0100", "\"\\u{e0100}\""},
        // Formats, private use and unassigned code points.
        QuoteCase{"\u200D\u2066\uFEFF", "\"\\u{200d}\\u{2066}\\u{feff}\""},
        QuoteCase{"\uE000\U000F0000\U0010FFFD", "\"\\u{e000}\\u{f0000}\\u{10fffd}\""},
        QuoteCase{"\u0378\uFFFF\U0010FFFF", "\"\\u{378}\\u{ffff}\\u{10ffff}\""},
        QuoteCase{"\U0001F600\U000E0001", "\"\U0001F600\\u{e0001}\""},
        // Line and paragraph separators; the other spaces stay.
        QuoteCase{"a\u2028b\u2029c", "\"a\\u{2028}b\\u{2029}c\""},
        QuoteCase{"nb\u00A0sp\u3000", "\"nb\u00A0sp\u3000\""},
        // Letters of scripts with marks, and CJK in its big range.
        QuoteCase{"\u0995\u4E00\u9FFF\U00020000", "\"\u0995\u4E00\u9FFF\U00020000\""}));

} // namespace
} // namespace varnis
