/*
 * Checks that a session token is varnis-jwt- followed by the first twelve bytes, in hex, of the
 * SHA-256 digest of a prefix and the login, and that the default prefix is the one
 * session_token_hash_prefix returns.
 */
#include "account/session_token.h"

#include <gtest/gtest.h>

namespace varnis {
namespace {

TEST(SessionToken, FirstTwelveDigestBytesOfPrefixAndLogin) {
    // Reference values: SHA-256 over the prefix bytes followed by the login.
    EXPECT_EQ(generate_session_token("Ann", "varnis-offline-v1:"),
              "varnis-jwt-73dced031c954400c5774dcb");
    EXPECT_EQ(generate_session_token("Ann", "ABCDEFGHIJKLMNOPQR"),
              "varnis-jwt-7d0ffa31654fc6427ef6d4ac");
    EXPECT_EQ(generate_session_token("Мервилан", "varnis-offline-v1:"),
              "varnis-jwt-785750b4ba6038ea434a65f9");
}

TEST(SessionToken, DependsOnTheLoginAloneAndItsCase) {
    const auto token = generate_session_token("Ann");
    // 11 characters of fixed text plus 24 hex digits for 12 bytes make 35.
    EXPECT_EQ(token.size(), 35u);
    EXPECT_TRUE(token.starts_with("varnis-jwt-"));
    EXPECT_EQ(token, generate_session_token("Ann"));
    EXPECT_EQ(token, generate_session_token("Ann", session_token_hash_prefix()));
    EXPECT_NE(token, generate_session_token("ann"));
}

} // namespace
} // namespace varnis
