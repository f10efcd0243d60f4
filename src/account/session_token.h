#pragma once

#include <string>
#include <string_view>

namespace varnis {

// "varnis-jwt-" and the first 24 lowercase hex digits of SHA-256(prefix ||
// login): 35 characters, the same for the same login.
std::string generate_session_token(std::string_view login);

// The built-in 18-byte prefix.
std::string session_token_hash_prefix();

// The same with a given 18-byte prefix instead of the built-in one.
std::string generate_session_token(std::string_view login, std::string_view prefix);

} // namespace varnis
