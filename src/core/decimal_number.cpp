/*
 * Checks that a text is only ASCII digits, then converts it with std::from_chars, giving nothing
 * on empty text, any other character or overflow.
 */
#include "core/decimal_number.h"

#include <algorithm>
#include <charconv>

namespace varnis {

bool is_decimal_digits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::uint64_t> parse_decimal(std::string_view text) {
    if (!is_decimal_digits(text)) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // "18446744073709551616", one above 2^64-1, makes from_chars report result_out_of_range, so it
    // gives nullopt.
    if (ec != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

} // namespace varnis
