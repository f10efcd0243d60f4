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
    ::testing::Values(QuoteCase{"logs/settings.json", "\"logs/settings.json\""},
                      QuoteCase{"a\"b\\c", "\"a\\\"b\\\\c\""},
                      QuoteCase{std::string("n\0t\tr\rl\n", 8), "\"n\\0t\\tr\\rl\\n\""},
                      QuoteCase{"it's/Игра/ゲーム", "\"it's/Игра/ゲーム\""},
                      QuoteCase{"bell\x07", "\"bell\\u{7}\""},
                      QuoteCase{"del\x7f", "\"del\\u{7f}\""},
                      QuoteCase{"e\xcc\x81", "\"e\\u{301}\""},
                      QuoteCase{"zw\xe2\x80\x8b", "\"zw\\u{200b}\""},
                      QuoteCase{"bad\xff\xfe", "\"bad\\xFF\\xFE\""},
                      QuoteCase{"cut\xe2\x82", "\"cut\\xE2\\x82\""}));

} // namespace
} // namespace varnis
