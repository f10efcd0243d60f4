#include "manifest/signature_text.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <openssl/evp.h>

#include "core/sha256.h"
#include "core/utf8.h"
#include "manifest/game_manifest.h"

namespace varnis {

namespace {

constexpr std::string_view kPrefix = "ed25519:";

// Far above the 88 characters of a valid signature; keeps OpenSSL's int
// lengths safe.
constexpr std::size_t kMaxBase64Length = 4096;

bool looks_hexadecimal(std::string_view text) {
    return text.size() % 2 == 0 &&
           std::all_of(text.begin(), text.end(), [](char c) { return hex_digit_value(c) >= 0; });
}

std::vector<unsigned char> decode_hex(std::string_view text) {
    std::vector<unsigned char> bytes;
    bytes.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        bytes.push_back(static_cast<unsigned char>(hex_digit_value(text[i]) * 16 +
                                                   hex_digit_value(text[i + 1])));
    }
    return bytes;
}

// Only the one spelling that encoding the bytes would give is accepted:
// decoding and encoding again must give back the text unchanged, which rules
// out missing or misplaced padding, set unused bits, other alphabets and
// white space, all of which OpenSSL's decoder would let through.
std::optional<std::vector<unsigned char>> decode_canonical_base64(std::string_view text) {
    if (text.empty() || text.size() % 4 != 0 || text.size() > kMaxBase64Length) {
        return std::nullopt;
    }
    std::vector<unsigned char> bytes(text.size() / 4 * 3);
    const int decoded =
        EVP_DecodeBlock(bytes.data(), reinterpret_cast<const unsigned char*>(text.data()),
                        static_cast<int>(text.size()));
    if (decoded < 0 || static_cast<std::size_t>(decoded) != bytes.size()) {
        return std::nullopt;
    }
    // The decoder counts padding as zero bytes.
    std::size_t padding = 0;
    while (padding < 2 && text[text.size() - 1 - padding] == '=') {
        ++padding;
    }
    bytes.resize(bytes.size() - padding);

    std::string encoded(text.size() + 1, '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                                        bytes.data(), static_cast<int>(bytes.size()));
    if (written < 0 ||
        std::string_view(encoded.data(), static_cast<std::size_t>(written)) != text) {
        return std::nullopt;
    }
    return bytes;
}

} // namespace

Result<Ed25519Signature> decode_signature_text(std::string_view text) {
    const std::string_view trimmed = strip_unicode_whitespace(text);
    if (!trimmed.starts_with(kPrefix)) {
        return fail(kManifestRejectedMessage);
    }
    const std::string_view digits = strip_unicode_whitespace(trimmed.substr(kPrefix.size()));

    std::vector<unsigned char> bytes;
    if (looks_hexadecimal(digits)) {
        bytes = decode_hex(digits);
    } else if (auto decoded = decode_canonical_base64(digits)) {
        bytes = std::move(*decoded);
    } else {
        return fail(kManifestRejectedMessage);
    }

    Ed25519Signature signature{};
    if (bytes.size() != signature.size()) {
        return fail(kManifestRejectedMessage);
    }
    std::copy(bytes.begin(), bytes.end(), signature.begin());
    return signature;
}

} // namespace varnis
