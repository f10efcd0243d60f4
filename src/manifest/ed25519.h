#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace varnis {

// RFC 8032 encodings: the compressed point, and R followed by S.
using Ed25519PublicKey = std::array<std::uint8_t, 32>;
using Ed25519Signature = std::array<std::uint8_t, 64>;

// Plain Ed25519 (no pre-hash, no context). Rejects an unreduced S; a key
// that is not a point on the curve never verifies.
bool verify_ed25519(const Ed25519PublicKey& key, std::string_view message,
                    const Ed25519Signature& signature);

} // namespace varnis
