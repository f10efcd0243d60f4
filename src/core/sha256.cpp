#include "core/sha256.h"

#include <openssl/evp.h>

namespace varnis {

namespace {

// Fetched once: naming the digest at each start looks it up again among the
// providers, which costs a small file about a fifth of its hashing again.
const EVP_MD* sha256_method() {
    static const EVP_MD* const method = [] {
        const EVP_MD* fetched = EVP_MD_fetch(nullptr, "SHA256", nullptr);
        return fetched != nullptr ? fetched : EVP_sha256();
    }();
    return method;
}

} // namespace

struct Sha256Stream::Context {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    ~Context() { EVP_MD_CTX_free(ctx); }
};

Sha256Stream::Sha256Stream() : context_(std::make_unique<Context>()) {
    EVP_DigestInit_ex(context_->ctx, sha256_method(), nullptr);
}

Sha256Stream::~Sha256Stream() = default;

void Sha256Stream::add(const void* data, std::size_t length) {
    EVP_DigestUpdate(context_->ctx, data, length);
}

Sha256Digest Sha256Stream::finish() {
    Sha256Digest digest{};
    unsigned int length = 0;
    // Fails only when OpenSSL cannot allocate; the digest then stays zero.
    EVP_DigestFinal_ex(context_->ctx, digest.data(), &length);
    return digest;
}

Sha256Digest sha256_of(std::string_view bytes) {
    Sha256Digest digest{};
    unsigned int length = 0;
    // Fails only when OpenSSL cannot allocate; the digest then stays zero.
    EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, sha256_method(), nullptr);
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

std::optional<Sha256Digest> sha256_from_hex(std::string_view hex) {
    Sha256Digest bytes{};
    if (hex.size() != bytes.size() * 2) {
        return std::nullopt;
    }
    int bad = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const int high = hex_digit_value(hex[2 * i]);
        const int low = hex_digit_value(hex[2 * i + 1]);
        // One test for the whole text: a bad digit is rare.
        bad |= high | low;
        bytes[i] = static_cast<std::uint8_t>(static_cast<unsigned>(high) << 4 |
                                             static_cast<unsigned>(low));
    }
    if (bad < 0) {
        return std::nullopt;
    }
    return bytes;
}

} // namespace varnis
