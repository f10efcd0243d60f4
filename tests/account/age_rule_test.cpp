/*
 * Runs the date-of-birth rule against a fixed reference day, 2026-10-27, and checks that the
 * built-in reference date holds the same day. The cases pin down the order of checks. Outer
 * whitespace is trimmed, and the text must split at hyphens into exactly three parts. Each part is
 * then parsed in turn and the first that fails names the error. Only after that are ranges
 * checked, with one message for any out-of-range part.
 */
#include "account/age_rule.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace varnis {
namespace {

constexpr CalendarDay kOctober27th2026{2026, 10, 27};

// verified holds the expected answer when the date is accepted; when it is empty, the text must
// fail with error.
struct AgeCase {
    const char* date;
    std::optional<bool> verified; // set when the date is accepted
    const char* error = "";
};

constexpr const char* kFormat = "Укажите дату рождения в формате ГГГГ-ММ-ДД";
constexpr const char* kYear = "Некорректный год рождения";
constexpr const char* kMonth = "Некорректный месяц рождения";
constexpr const char* kDay = "Некорректный день рождения";
constexpr const char* kRange = "Проверьте корректность даты рождения";

class AgeRule : public ::testing::TestWithParam<AgeCase> {};

TEST_P(AgeRule, AgainstTheReferenceDate) {
    const AgeCase& c = GetParam();
    // The reference day is passed in, so these cases do not depend on the built-in date.
    const auto result = compute_age_verified_from_dob(c.date, kOctober27th2026);
    if (c.verified) {
        ASSERT_TRUE(result.has_value()) << result.error().text;
        EXPECT_EQ(*result, *c.verified);
    } else {
        ASSERT_FALSE(result.has_value()) << "accepted as " << *result;
        EXPECT_EQ(result.error().text, c.error);
    }
}

// Signs and leading zeros are allowed inside a part, but spaces are not: 2001- 05-14 fails at the
// month. -5-05-14 splits into four parts, so it is a format error. 2147483648 as a year and
// 4294967296 as a month fail to parse, while 4294967295 parses and then fails the range.
INSTANTIATE_TEST_SUITE_P(
    Dates, AgeRule,
    ::testing::Values(
        // Eighteen exactly on the reference day, not a day before it.
        AgeCase{"2008-10-27", true}, AgeCase{"2008-10-28", false}, AgeCase{"2008-11-01", false},
        AgeCase{"2009-01-01", false}, AgeCase{"2026-10-27", false}, AgeCase{"1900-01-01", true},
        AgeCase{" \t2008-10-27\u00a0 ", true}, AgeCase{"2008-1-5", true},
        AgeCase{"+2008-+01-05", true}, AgeCase{"0002008-010-027", true},
        // The day is not checked against the length of its month.
        AgeCase{"2001-02-31", true},
        // Format: anything but three parts at hyphens.
        AgeCase{"2001/05/14", std::nullopt, kFormat}, AgeCase{"2001-05", std::nullopt, kFormat},
        AgeCase{"-5-05-14", std::nullopt, kFormat}, AgeCase{"", std::nullopt, kFormat},
        AgeCase{"2001-05-14-", std::nullopt, kFormat},
        // Each part in turn, in the order year, month, day.
        AgeCase{"abcd-05-14", std::nullopt, kYear}, AgeCase{"abcd-xx-yy", std::nullopt, kYear},
        AgeCase{"+-05-14", std::nullopt, kYear}, AgeCase{"2147483648-05-14", std::nullopt, kYear},
        AgeCase{"2001--14", std::nullopt, kMonth}, AgeCase{"2001- 05-14", std::nullopt, kMonth},
        AgeCase{"2001-xx-99", std::nullopt, kMonth},
        AgeCase{"2001-4294967296-1", std::nullopt, kMonth}, AgeCase{"2001-05-", std::nullopt, kDay},
        AgeCase{"2001-05-1e1", std::nullopt, kDay},
        // Ranges, checked only once all three parts parse.
        AgeCase{"1899-12-31", std::nullopt, kRange}, AgeCase{"2027-01-01", std::nullopt, kRange},
        AgeCase{"2001-13-01", std::nullopt, kRange}, AgeCase{"2001-00-10", std::nullopt, kRange},
        AgeCase{"2001-05-32", std::nullopt, kRange}, AgeCase{"2001-05-00", std::nullopt, kRange},
        AgeCase{"2001-4294967295-01", std::nullopt, kRange},
        AgeCase{"1800-13-40", std::nullopt, kRange}));

TEST(AgeRuleReference, BuiltInDateIsTheTwentySeventhOfOctober2026) {
    EXPECT_EQ(kAgeReferenceDate.year, 2026);
    EXPECT_EQ(kAgeReferenceDate.month, 10);
    EXPECT_EQ(kAgeReferenceDate.day, 27);
}

} // namespace
} // namespace varnis
