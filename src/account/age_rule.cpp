/*
 * Decides from a date-of-birth string whether the person is 18 or older on a given calendar day.
 * The text is trimmed and split at every hyphen into exactly three parts. Each part is parsed as a
 * decimal that may carry a leading plus, and the year may also carry a minus. Range checks follow,
 * then the age is counted in whole years.
 */
#include "account/age_rule.h"

#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "core/utf8.h"

namespace varnis {

namespace {

// Every hyphen splits, so a leading minus on the year gives an empty first part and four parts in
// all: "-2000-01-01" fails the three-part check.
std::vector<std::string_view> split_at_hyphens(std::string_view text) {
    std::vector<std::string_view> parts;
    while (true) {
        const auto hyphen = text.find('-');
        parts.push_back(text.substr(0, hyphen));
        if (hyphen == std::string_view::npos) {
            return parts;
        }
        text.remove_prefix(hyphen + 1);
    }
}

bool all_digits(std::string_view text) {
    if (text.empty()) {
        return false;
    }
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

// One or more decimal digits after an optional sign. std::from_chars refuses
// a leading "+", so the sign is taken off first.
template <typename Int> std::optional<Int> parse_decimal(std::string_view text, bool allow_minus) {
    bool negative = false;
    // Only one sign character is removed, so "++5" leaves "+5", which fails the digit check.
    if (!text.empty() && (text.front() == '+' || (allow_minus && text.front() == '-'))) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (!all_digits(text)) {
        return std::nullopt;
    }
    // Magnitudes are read in 64 bits so that "-2147483648" fits before the
    // sign is applied.
    std::uint64_t magnitude = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    // A magnitude above 2^64 − 1 fails here because from_chars reports result_out_of_range.
    if (ec != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    const auto limit = static_cast<std::uint64_t>(std::numeric_limits<Int>::max());
    if (negative) {
        // For int32 the limit is 2147483647, so a negative magnitude up to 2147483648 is accepted.
        if (magnitude > limit + 1) {
            return std::nullopt;
        }
        return static_cast<Int>(-static_cast<std::int64_t>(magnitude));
    }
    if (magnitude > limit) {
        return std::nullopt;
    }
    return static_cast<Int>(magnitude);
}

} // namespace

Result<bool> compute_age_verified_from_dob(std::string_view date, CalendarDay reference) {
    const auto parts = split_at_hyphens(strip_unicode_whitespace(date));
    if (parts.size() != 3) {
        return fail("Укажите дату рождения в формате ГГГГ-ММ-ДД");
    }
    const auto year = parse_decimal<std::int32_t>(parts[0], true);
    if (!year) {
        return fail("Некорректный год рождения");
    }
    const auto month = parse_decimal<std::uint32_t>(parts[1], false);
    if (!month) {
        return fail("Некорректный месяц рождения");
    }
    const auto day = parse_decimal<std::uint32_t>(parts[2], false);
    if (!day) {
        return fail("Некорректный день рождения");
    }
    // The day is checked only against 31, so "2001-02-31" passes and counts as a February
    // birthday.
    if (*year < 1900 || *year > reference.year || *month < 1 || *month > 12 || *day < 1 ||
        *day > 31) {
        return fail("Проверьте корректность даты рождения");
    }
    const auto birth_month = static_cast<std::int32_t>(*month);
    const auto birth_day = static_cast<std::int32_t>(*day);
    // Born 2000-05-14 with reference 2018-05-13: the birthday is ahead, so the age is 18 − 1 = 17
    // and the result is false. With reference 2018-05-14 the birthday is not ahead, the age is 18
    // and the result is true.
    const bool birthday_ahead = birth_month > reference.month ||
                                (birth_month == reference.month && birth_day > reference.day);
    const std::int32_t age = reference.year - *year - (birthday_ahead ? 1 : 0);
    return age >= 18;
}

} // namespace varnis
