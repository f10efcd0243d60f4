/*
 * Registers the synchronous account commands, which read or replace the shared account profile and
 * answer with the profile as JSON.
 */
#include "account/offline_sign_in.h"
#include "app/command_dispatcher.h"

namespace varnis {

namespace {

CommandReply get_account_profile(CommandArgs&, CommandEnv& env) {
    return to_json(env.shared.account.copy());
}

CommandReply account_sign_in(CommandArgs& args, CommandEnv& env) {
    const auto login = args.text("login");
    const auto password = args.text("password");
    const auto birth_date = args.optional_text("birthDate");
    const auto is_registration = args.boolean("isRegistration");
    VARNIS_TRY(args.status());
    // The language is copied out under the settings lock, so the sign-in call itself runs without
    // holding it.
    const auto lang =
        env.shared.settings.with_lock([](const LauncherSettings& s) { return s.lang; });
    auto profile = VARNIS_TRY(sign_in_or_register_offline(
        {.login = login,
         .password = password,
         .birth_date = birth_date ? std::optional<std::string_view>(*birth_date) : std::nullopt,
         .is_registration = is_registration,
         .lang = lang}));
    // The shared profile is replaced only after a successful sign-in; on failure the earlier
    // profile stays.
    env.shared.account.replace(profile);
    return to_json(profile);
}

CommandReply account_sign_out(CommandArgs&, CommandEnv& env) {
    // A failed sign-out returns before the replace, leaving the shared profile unchanged.
    auto profile = VARNIS_TRY(sign_out_offline());
    env.shared.account.replace(profile);
    return to_json(profile);
}

} // namespace

void register_account_commands(CommandDispatcher& dispatcher) {
    dispatcher.add("get_account_profile", CommandMode::Sync, get_account_profile);
    dispatcher.add("account_sign_in", CommandMode::Sync, account_sign_in);
    dispatcher.add("account_sign_out", CommandMode::Sync, account_sign_out);
}

} // namespace varnis
