#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "platform/token_store.h"

namespace varnis {

// The built-in login of the account made at first start. The nickname rule
// gives it the number 1042.
inline constexpr std::string_view kPlaceholderLogin = "player@varnisofthekrulen.com";

// Default-constructed, it is the placeholder account: signed in, its token
// stored.
struct AccountProfile {
    std::string auth_mode = "offline";
    bool logged_in = true;
    std::string login{kPlaceholderLogin};
    std::string nickname = "Мервилан #1042";
    std::optional<std::string> birth_date = "2001-05-14";
    bool age_verified = true;
    std::string keychain_backend{platform::secret_store_name()};
    bool token_stored = true;

    bool operator==(const AccountProfile&) const = default;
};

// The eight keys in declaration order, an absent date of birth as null.
nlohmann::ordered_json to_json(const AccountProfile& profile);

// Strict reading: the seven required keys with their exact JSON types, a
// string or null for the date of birth, no repeated key, nothing but white
// space around the object. nullopt when any rule fails.
std::optional<AccountProfile> parse_account_profile(std::string_view text);

} // namespace varnis
