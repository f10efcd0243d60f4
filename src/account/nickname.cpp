/*
 * Builds offline nicknames from a login, using a number from 1000 to 9999 taken from the login's
 * SHA-256 digest. The login "1042" and the placeholder login are fixed at 1042.
 */
#include "account/nickname.h"

#include <fmt/format.h>

#include "account/account_profile.h"
#include "core/sha256.h"

namespace varnis {

namespace {

std::string nickname_with_number(std::string_view lang, unsigned number) {
    return lang == "en" ? fmt::format("Varni #{}", number) : fmt::format("Мервилан #{}", number);
}

} // namespace

std::string generate_offline_nickname(std::string_view login, std::string_view lang) {
    const auto digest = sha256_of(login);
    // The first two digest bytes are read as a big-endian value in 0..65535, then folded into
    // 1000..9999: bytes 0x00 0x05 give 5 % 9000 + 1000 = 1005.
    const unsigned number = (digest[0] * 256u + digest[1]) % 9000u + 1000u;
    return nickname_with_number(lang, number);
}

std::string offline_nickname_for_login(std::string_view login, std::string_view lang) {
    if (login == "1042" || login == kPlaceholderLogin) {
        return nickname_with_number(lang, 1042);
    }
    return generate_offline_nickname(login, lang);
}

} // namespace varnis
