#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace varnis {

using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest sha256_of(std::string_view bytes);

// 64 lower-case hexadecimal digits: the form cache names and tokens use.
std::string sha256_hex(std::string_view bytes);

std::string lower_hex(const Sha256Digest& digest);

// The value of one hexadecimal digit of either case, or -1.
int hex_digit_value(char c);

} // namespace varnis
