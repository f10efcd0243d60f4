/*
 * Declares the 32-byte SHA-256 digest type and its hashing and hex helpers.
 */
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace varnis::account_detail {

using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest sha256_of(std::string_view bytes);

std::string lower_hex(const Sha256Digest& digest);

} // namespace varnis::account_detail
