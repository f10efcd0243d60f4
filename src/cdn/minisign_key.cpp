/*
 * Parses a minisign public key as the updater settings carry it. The text is the Base64 of a whole
 * key file; it is decoded and checked line by line, and its second line is decoded again into the
 * algorithm tag, key id and key.
 */
#include "cdn/minisign_key.h"

#include <algorithm>
#include <optional>
#include <string>

#include <openssl/evp.h>

namespace varnis {

namespace {

constexpr std::size_t kKeyTextLength = 140;
constexpr std::size_t kKeyFileLength = 103;
constexpr std::size_t kCommentLength = 45;
constexpr std::size_t kKeyLineLength = 56;
constexpr std::size_t kKeyBytes = 42;
constexpr std::string_view kCommentPrefix = "untrusted comment: ";

bool is_base64_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '/';
}

// Standard Base64 of exactly `decoded_length` bytes, with the padding that
// length needs and nothing else around it.
std::optional<std::string> decode_base64(std::string_view text, std::size_t decoded_length) {
    // For the 103-byte file: padding (3 - 103 % 3) % 3 = 2 and expected 35 * 4 = 140 characters;
    // for the 42-byte key, no padding and 56 characters.
    const std::size_t padding = (3 - decoded_length % 3) % 3;
    const std::size_t expected = (decoded_length + 2) / 3 * 4;
    if (text.size() != expected ||
        !std::all_of(text.begin(), text.end() - static_cast<std::ptrdiff_t>(padding),
                     is_base64_char) ||
        !std::all_of(text.end() - static_cast<std::ptrdiff_t>(padding), text.end(),
                     [](char c) { return c == '='; })) {
        return std::nullopt;
    }
    std::string decoded(text.size() / 4 * 3, '\0');
    // EVP_DecodeBlock counts padding as zero bytes, so the file's 140 characters give 105; that
    // count must match before the two extra bytes are cut.
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(decoded.data()),
                                  reinterpret_cast<const unsigned char*>(text.data()),
                                  static_cast<int>(text.size()));
    if (n < 0 || static_cast<std::size_t>(n) != decoded.size()) {
        return std::nullopt;
    }
    decoded.resize(decoded_length);
    return decoded;
}

} // namespace

Result<MinisignPublicKey> parse_minisign_public_key(std::string_view text) {
    if (text.size() != kKeyTextLength) {
        return fail("updater public key must be {} characters", kKeyTextLength);
    }
    const auto file = decode_base64(text, kKeyFileLength);
    if (!file) {
        return fail("updater public key is not standard Base64");
    }
    const std::string_view lines(*file);
    const std::string_view comment = lines.substr(0, kCommentLength);
    // The comment fills bytes 0 to 44, byte 45 is its line feed, the key line takes bytes 46 to
    // 101, and byte 102 is the final line feed.
    const std::string_view key_line = lines.substr(kCommentLength + 1, kKeyLineLength);
    if (lines[kCommentLength] != '\n' || lines.back() != '\n' ||
        !comment.starts_with(kCommentPrefix) || comment.find('\n') != std::string_view::npos) {
        return fail("updater public key is not a minisign key file");
    }
    const auto key = decode_base64(key_line, kKeyBytes);
    if (!key || !key->starts_with("Ed")) {
        return fail("updater public key is not a minisign Ed25519 key");
    }
    MinisignPublicKey parsed;
    // The 42 decoded bytes are "Ed", then 8 bytes of key id, then 32 bytes of public key.
    std::copy_n(key->begin() + 2, parsed.key_id.size(), parsed.key_id.begin());
    std::copy_n(key->begin() + 2 + 8, parsed.public_key.size(), parsed.public_key.begin());
    return parsed;
}

} // namespace varnis
