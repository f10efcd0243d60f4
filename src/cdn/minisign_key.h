#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "core/error_message.h"

namespace varnis {

// An Ed25519 public key in minisign's key-file form, as the updater settings
// carry it.
struct MinisignPublicKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> public_key{};
};

// Reads the 140-character Base64 text of a 103-byte key file: an untrusted
// comment line of 45 characters, then a line of 56 Base64 characters holding
// "Ed", the key id and the key, each line ended by a line feed.
Result<MinisignPublicKey> parse_minisign_public_key(std::string_view text);

} // namespace varnis
