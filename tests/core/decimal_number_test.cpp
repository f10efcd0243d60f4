/*
 * parse_decimal accepts only non-empty ASCII digit strings that fit in 64 bits, leading zeros
 * included. is_decimal_digits is checked against a find_first_not_of reference.
 */
#include "core/decimal_number.h"

#include <gtest/gtest.h>

namespace varnis {
namespace {

TEST(DecimalNumber, ReadsDigitsOnlyAndWithin64Bits) {
    struct Case {
        const char* text;
        std::optional<std::uint64_t> value;
    };
    const Case cases[] = {
        {"0", 0},
        {"007", 7},
        {"18446744073709551615", UINT64_MAX},
        {"18446744073709551616", std::nullopt},
        {"", std::nullopt},
        {"+1", std::nullopt},
        {"-1", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"1a", std::nullopt},
        {"1.0", std::nullopt},
        // A digit of another script is no ASCII digit.
        {"\xd9\xa1", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_decimal(c.text), c.value) << c.text;
        // The reference is true for any non-empty all-digit text. So "18446744073709551616" counts
        // as digits even though parse_decimal refuses it for overflowing.
        EXPECT_EQ(is_decimal_digits(c.text), std::string_view(c.text).find_first_not_of(
                                                 "0123456789") == std::string_view::npos &&
                                                 *c.text != '\0')
            << c.text;
    }
}

} // namespace
} // namespace varnis
