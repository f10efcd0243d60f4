/*
 * Wraps OpenSSL's one-shot digest to compute the SHA-256 of a byte string, and formats a digest as
 * 64 lowercase hex characters.
 */
#include "account/sha256.h"

#include <openssl/evp.h>

#include <fmt/format.h>

namespace varnis::account_detail {

Sha256Digest sha256_of(std::string_view bytes) {
    Sha256Digest digest{};
    unsigned int length = 0;
    // One-shot SHA-256 over memory cannot fail short of allocation failure.
    EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr);
    return digest;
}

std::string lower_hex(const Sha256Digest& digest) {
    std::string out;
    out.reserve(digest.size() * 2);
    for (const auto byte : digest) {
        // Each byte gives exactly two digits with zero padding, so 0x0a becomes "0a".
        fmt::format_to(std::back_inserter(out), "{:02x}", byte);
    }
    return out;
}

} // namespace varnis::account_detail
