/*
 * Checks the semantic version parser and its precedence order: splitting the full form into
 * fields, refusing malformed text with a fixed error message, keeping the ascending order listed
 * by the standard, and writing a parsed version back to the same text.
 */
#include "core/semantic_version.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace varnis {
namespace {

TEST(SemanticVersion, ParsesTheFullForm) {
    const auto version = parse_semantic_version("1.22.333-rc.1.x-y+build.5");
    ASSERT_TRUE(version.has_value());
    EXPECT_EQ(version->major, 1u);
    EXPECT_EQ(version->minor, 22u);
    EXPECT_EQ(version->patch, 333u);
    EXPECT_EQ(version->prerelease, (std::vector<std::string>{"rc", "1", "x-y"}));
    EXPECT_EQ(version->build, "build.5");
}

TEST(SemanticVersion, RefusesWhatIsNotSemanticVersioning) {
    // Each case breaks one rule: too few or too many core numbers, a prefix, leading zeros in a
    // core number or in a numeric pre-release identifier, empty identifiers, characters other than
    // letters, digits and hyphens, surrounding spaces, a sign, a core number one past the largest
    // 64-bit unsigned value, or a core part that is not a number.
    for (const char* text : {"", "1", "1.0", "1.0.0.0", "v1.0.0", "01.0.0", "1.00.0", "1.0.0-",
                             "1.0.0-01", "1.0.0-a..b", "1.0.0+", "1.0.0+a_b", " 1.0.0", "1.0.0 ",
                             "1.-1.0", "18446744073709551616.0.0", "1.0.x"}) {
        EXPECT_FALSE(parse_semantic_version(text).has_value()) << text;
    }
    // Leading zeros are refused only in numeric identifiers: 0alpha and 00a hold letters, and
    // build metadata such as 001 has no such rule.
    EXPECT_TRUE(parse_semantic_version("0.0.0-0alpha.00a+001").has_value());
}

TEST(SemanticVersion, OrdersByPrecedence) {
    // Ascending, as Semantic Versioning 2.0.0 lists them.
    const char* ordered[] = {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta",
                             "1.0.0-beta",  "1.0.0-beta.2",  "1.0.0-beta.11",
                             "1.0.0-rc.1",  "1.0.0",         "1.0.1",
                             "1.1.0",       "2.0.0",         "10.0.0"};
    // Each neighbouring pair is checked both ways, so twelve versions give eleven pairs that cover
    // the whole chain.
    for (std::size_t i = 0; i + 1 < std::size(ordered); ++i) {
        const auto lower = *parse_semantic_version(ordered[i]);
        const auto higher = *parse_semantic_version(ordered[i + 1]);
        EXPECT_EQ(compare_precedence(lower, higher), std::strong_ordering::less) << ordered[i];
        EXPECT_EQ(compare_precedence(higher, lower), std::strong_ordering::greater) << ordered[i];
    }
    // Build metadata plays no part in precedence, so versions that differ only after the plus
    // compare equal.
    EXPECT_EQ(
        compare_precedence(*parse_semantic_version("1.0.0+a"), *parse_semantic_version("1.0.0+b")),
        std::strong_ordering::equal);
}

TEST(SemanticVersion, ParsesAndWritesBack) {
    for (const char* text : {"1.0.0", "0.0.0", "10.20.30", "1.2.3-rc.1", "1.2.3-alpha-1.0a",
                             "1.2.3+build.5", "1.2.3-0.beta+exp.sha.5114f85"}) {
        const auto version = parse_semantic_version(text);
        ASSERT_TRUE(version.has_value()) << text;
        EXPECT_EQ(to_string(*version), text);
    }
    const auto version = parse_semantic_version("1.0.0");
    ASSERT_TRUE(version.has_value());
    EXPECT_EQ(version->major, 1u);
    EXPECT_EQ(version->minor, 0u);
    EXPECT_EQ(version->patch, 0u);
}

TEST(SemanticVersion, RejectsMalformedText) {
    for (const char* text :
         {"", "1", "1.0", "1.0.0.0", "01.0.0", "1.00.0", "v1.0.0", "1.0.0-", "1.0.0+", "1.0.0-01",
          "1.0.0-a..b", "1.0.0-a_b", " 1.0.0", "1.0.-1", "99999999999999999999.0.0"}) {
        const auto version = parse_semantic_version(text);
        ASSERT_FALSE(version.has_value()) << text;
        EXPECT_EQ(version.error().text, fmt::format("invalid semantic version \"{}\"", text));
    }
}

} // namespace
} // namespace varnis
