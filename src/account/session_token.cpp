#include "account/session_token.h"

#include "core/sha256.h"
#include "varnis/build_settings.h"

namespace varnis {

static_assert(sizeof(build::kSessionTokenHashPrefix) == 18 + 1, "the token prefix is 18 bytes");

std::string generate_session_token(std::string_view login) {
    return generate_session_token(login, build::kSessionTokenHashPrefix);
}

std::string generate_session_token(std::string_view login, std::string_view prefix) {
    std::string input(prefix);
    input.append(login);
    return "varnis-jwt-" + lower_hex(sha256_of(input)).substr(0, 24);
}

} // namespace varnis
