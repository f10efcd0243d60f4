/*
 * Derives a session token from a login. SHA-256 is taken over a built-in prefix followed by the
 * login, and the first 24 hex digits are placed behind a fixed tag. The prefix is assembled from
 * two build-time pieces.
 */
#include "account/session_token.h"

#include "core/sha256.h"
#include "varnis/build_settings.h"

namespace varnis {

// Each sizeof counts its array's terminating null, so 18 + 2 means the two pieces together hold 18
// bytes.
static_assert(sizeof(build::kSessionTokenHashPrefixHead) +
                      sizeof(build::kSessionTokenHashPrefixTail) ==
                  18 + 2,
              "the token prefix is 18 bytes");

// Joined only when a token is made, so the binary holds no whole prefix.
std::string session_token_hash_prefix() {
    std::string prefix = build::kSessionTokenHashPrefixHead;
    prefix += build::kSessionTokenHashPrefixTail;
    return prefix;
}

std::string generate_session_token(std::string_view login) {
    return generate_session_token(login, session_token_hash_prefix());
}

std::string generate_session_token(std::string_view login, std::string_view prefix) {
    std::string input(prefix);
    input.append(login);
    return "varnis-jwt-" + lower_hex(sha256_of(input)).substr(0, 24);
}

} // namespace varnis
