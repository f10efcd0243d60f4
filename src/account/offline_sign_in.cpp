/*
 * Signs a user in, registers them, or signs them out on this machine alone. The profile goes to
 * the account file and the session token to the secret store. Both operations first wait for any
 * start-up token-store call, so their own store calls come after it.
 */
#include "account/offline_sign_in.h"

#include <fmt/format.h>

#include "account/account_file.h"
#include "account/age_rule.h"
#include "account/nickname.h"
#include "account/session_token.h"
#include "account/startup_token_call.h"
#include "account/token_keychain.h"
#include "core/log.h"
#include "core/utf8.h"

namespace varnis {

Result<AccountProfile> sign_in_or_register_offline(const OfflineSignInRequest& request) {
    // The password is accepted as it is and never read.
    const auto login = request.login;
    const auto birth_date = request.birth_date;
    const bool is_registration = request.is_registration;
    const auto lang = request.lang;
    // The wait comes before the input checks, so even a rejected sign-in blocks until the start-up
    // call ends.
    wait_for_startup_token_call();
    const std::string trimmed_login(strip_unicode_whitespace(login));
    if (trimmed_login.empty()) {
        return fail("Введите логин или эл. почту");
    }
    std::optional<std::string> date;
    if (birth_date) {
        // A date of only white space counts as absent, so a registration given "  " is refused.
        if (const auto trimmed = strip_unicode_whitespace(*birth_date); !trimmed.empty()) {
            date = std::string(trimmed);
        }
    }
    if (is_registration && !date) {
        return fail("Для регистрации укажите дату рождения");
    }

    AccountProfile profile;
    if (date) {
        // A malformed date ends the sign-in with the age rule's message before any token or file
        // is written.
        profile.age_verified = VARNIS_TRY(compute_age_verified_from_dob(*date, kAgeReferenceDate));
        profile.birth_date = date;
    } else {
        // When no file exists, load_account creates and saves the placeholder, so the
        // placeholder's date and age flag are kept.
        const auto stored = load_account();
        profile.birth_date = stored.birth_date;
        profile.age_verified = stored.age_verified;
    }

    profile.auth_mode = "offline";
    profile.logged_in = true;
    profile.login = trimmed_login;
    profile.nickname = offline_nickname_for_login(trimmed_login, lang);
    // The backend name comes from the store call's return value, not from the stored file.
    profile.keychain_backend = store_token_in_keychain(generate_session_token(trimmed_login));
    profile.token_stored = true;
    // If the save fails, the token is already in the store, but the error is still returned.
    VARNIS_TRY(save_account(profile));
    log_info(fmt::format("Account {} (AUTH_MODE=offline, nick={}, age_verified={}, storage={})",
                         is_registration ? "registered" : "signed in", profile.nickname,
                         profile.age_verified ? "1" : "0", profile.keychain_backend));
    return profile;
}

Result<AccountProfile> sign_out_offline() {
    wait_for_startup_token_call();
    delete_token_from_keychain();
    // With no readable file the default placeholder is used, so signing out still writes a
    // profile.
    AccountProfile profile = read_account_file().value_or(AccountProfile{});
    profile.logged_in = false;
    profile.token_stored = false;
    VARNIS_TRY(save_account(profile));
    log_info("Account signed out (session token removed from keychain)");
    return profile;
}

} // namespace varnis
