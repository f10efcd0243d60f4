#include "core/sha256.h"

#include <openssl/evp.h>

namespace varnis {

Sha256Digest sha256_of(std::string_view bytes) {
    Sha256Digest digest{};
    unsigned int length = 0;
    // Fails only when OpenSSL cannot allocate; the digest then stays zero.
    EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr);
    return digest;
}

std::string lower_hex(const Sha256Digest& digest) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(digest.size() * 2);
    for (const std::uint8_t byte : digest) {
        hex.push_back(kDigits[byte >> 4]);
        hex.push_back(kDigits[byte & 0x0F]);
    }
    return hex;
}

std::string sha256_hex(std::string_view bytes) {
    return lower_hex(sha256_of(bytes));
}

int hex_digit_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

} // namespace varnis
