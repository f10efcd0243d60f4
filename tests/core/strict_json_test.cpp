/*
 * Checks the strict JSON reader: it keeps key order, refuses input that is not plain JSON text,
 * honours the duplicate-key option and the container depth limit, and gives each number literal
 * its own kind.
 */
#include "core/strict_json.h"

#include <string>

#include <gtest/gtest.h>

namespace varnis {
namespace {

TEST(StrictJsonTest, KeepsDocumentOrder) {
    const auto parsed = parse_json_strict(R"( {"b": 1, "a": [true, null]} )");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->dump(), R"({"b":1,"a":[true,null]})");
}

TEST(StrictJsonTest, RejectsWhatPlainJsonTextIsNot) {
    using namespace std::string_literals;
    // The library itself would take a NUL byte for the end of the text.
    for (const std::string& text :
         {"\xEF\xBB\xBF{}"s, "{} x"s, "{\"a\":1,\"a\":2}"s, "{\"a\":{\"b\":1,\"b\":1}}"s, ""s,
          "[1,]"s, "{\"s\":\"\xff\"}"s, "{}\0"s, "{}\0x"s, "{} \n\0{}"s, "{\"s\":\"a\0b\"}"s}) {
        EXPECT_FALSE(parse_json_strict(text)) << text;
        EXPECT_FALSE(parse_json_value(text)) << text;
    }
}

TEST(StrictJsonTest, LaterDuplicateWinsWhenAsked) {
    const auto parsed =
        parse_json_strict(R"({"a":1,"b":2,"a":3})", {.duplicates = DuplicateKeys::LastWins});
    ASSERT_TRUE(parsed);
    EXPECT_EQ((*parsed)["a"], 3);
    EXPECT_EQ(parsed->size(), 2u);
}

TEST(StrictJsonTest, DepthLimitCountsContainers) {
    const auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    // 127 nested arrays sit exactly at the limit; one more is refused.
    EXPECT_TRUE(parse_json_strict(nested(127), {.max_depth = 127}));
    EXPECT_FALSE(parse_json_strict(nested(128), {.max_depth = 127}));
    // Far deeper input fails cleanly instead of exhausting the stack.
    EXPECT_FALSE(parse_json_strict(nested(200000), {.max_depth = 127}));
}

TEST(StrictJsonTest, NumbersKeepTheirKind) {
    // 18446744073709551615 is the largest 64-bit unsigned value; one more no longer fits an
    // integer and becomes a float.
    const auto parsed =
        parse_json_strict(R"([5, -1, 5.0, 1e3, 18446744073709551615, 18446744073709551616])");
    ASSERT_TRUE(parsed);
    EXPECT_TRUE((*parsed)[0].is_number_unsigned());
    EXPECT_TRUE((*parsed)[1].is_number_integer());
    EXPECT_FALSE((*parsed)[1].is_number_unsigned());
    EXPECT_TRUE((*parsed)[2].is_number_float());
    EXPECT_TRUE((*parsed)[3].is_number_float());
    EXPECT_TRUE((*parsed)[4].is_number_unsigned());
    EXPECT_TRUE((*parsed)[5].is_number_float());
}

} // namespace
} // namespace varnis
