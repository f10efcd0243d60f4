/*
 * Tests parse_semantic_version. Accepted texts, including pre-release and build parts, must print
 * back unchanged through to_string. Malformed texts must fail with an error that quotes the input.
 */
#include <gtest/gtest.h>

#include "app_context/semantic_version.h"

namespace varnis {
namespace {

TEST(SemanticVersionTest, ParsesAndWritesBack) {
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

TEST(SemanticVersionTest, RejectsMalformedText) {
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
