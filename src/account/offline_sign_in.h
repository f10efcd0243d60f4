#pragma once

#include <optional>
#include <string_view>

#include "account/account_profile.h"
#include "core/error_message.h"

namespace varnis {

struct OfflineSignInRequest {
    std::string_view login = {};
    std::string_view password = {};
    std::optional<std::string_view> birth_date = std::nullopt;
    bool is_registration = false;
    // The language the nickname is drawn in.
    std::string_view lang = {};
};

// Signs in or registers `login` on this machine: no server and no password
// check. The password is accepted whatever it is and is neither examined,
// stored nor passed on. Without a date of birth a sign-in keeps the stored
// date and age flag; a registration needs one. Stores the login's session
// token, writes the profile and logs the outcome without login or token.
Result<AccountProfile> sign_in_or_register_offline(const OfflineSignInRequest& request);

// Removes the stored token and marks the stored profile (or the placeholder
// account) signed out, keeping its login, nickname, date and age flag.
Result<AccountProfile> sign_out_offline();

} // namespace varnis
