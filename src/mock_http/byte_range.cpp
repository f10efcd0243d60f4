/*
 * Turns a Range header value into one inclusive byte span of a file, and gives nullopt for any
 * form it does not accept.
 */
#include "mock_http/byte_range.h"

#include <algorithm>

#include "core/decimal_number.h"
#include "core/utf8.h"

namespace varnis::mock_http {

namespace {

// A non-empty decimal number that fits 64 bits, with an optional "+".
std::optional<std::uint64_t> parse_unsigned(std::string_view text) {
    // A leading "+" is dropped before the decimal parse, so "+5" reads as 5.
    if (text.starts_with('+')) {
        text.remove_prefix(1);
    }
    return parse_decimal(text);
}

} // namespace

std::optional<std::pair<std::uint64_t, std::uint64_t>>
parse_range_header(std::string_view value, std::uint64_t file_length) {
    value = strip_unicode_whitespace(value);
    constexpr std::string_view kUnit = "bytes=";
    if (!value.starts_with(kUnit)) {
        return std::nullopt;
    }
    value.remove_prefix(kUnit.size());
    // The text is split at the first dash. A suffix range such as "-500" leaves an empty first
    // part, which fails the parse.
    const auto dash = value.find('-');
    if (dash == std::string_view::npos) {
        return std::nullopt;
    }
    const auto first = parse_unsigned(value.substr(0, dash));
    if (!first) {
        return std::nullopt;
    }
    const std::string_view last_text = value.substr(dash + 1);
    std::uint64_t last = 0;
    if (last_text.empty()) {
        // An open-ended range on an empty file has no last byte, and file_length - 1 would wrap
        // around.
        if (file_length == 0) {
            return std::nullopt;
        }
        last = file_length - 1;
    } else if (const auto parsed = parse_unsigned(last_text)) {
        last = *parsed;
    } else {
        return std::nullopt;
    }
    // With a 100-byte file, "bytes=90-200" gives (90, 99), while "bytes=100-" and "bytes=5-3" give
    // nullopt.
    if (*first >= file_length || *first > last) {
        return std::nullopt;
    }
    return std::pair{*first, std::min(last, file_length - 1)};
}

} // namespace varnis::mock_http
