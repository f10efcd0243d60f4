#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace varnis {

// True for a non-empty run of the ASCII digits 0 to 9.
bool is_decimal_digits(std::string_view text);

// A non-empty run of ASCII digits that fits 64 bits, with nothing before or
// after it (no sign, no space). Callers add their own rules, such as no
// leading zero.
std::optional<std::uint64_t> parse_decimal(std::string_view text);

} // namespace varnis
