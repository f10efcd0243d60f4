/*
 * Registers the synchronous launch_game command, which launches the installed game and replies
 * with the installer's progress snapshot. It reads every argument first, then copies the stored
 * manifest, settings and account profile out of the shared state and fills each absent argument
 * from them. It then launches, and only after a successful launch minimizes or closes the calling
 * window.
 */
#include <optional>
#include <string>

#include "account/token_keychain.h"
#include "app/command_dispatcher.h"
#include "core/utf8.h"
#include "installer/game_launch.h"
#include "installer/progress_snapshot.h"
#include "varnis/build_settings.h"

namespace varnis {

namespace {

// Joined only when a launch needs it, so the binary holds no whole token.
std::string fallback_launcher_token() {
    std::string token = build::kFallbackLauncherTokenHead;
    token += build::kFallbackLauncherTokenTail;
    return token;
}

// "tray" and "minimize" both minimize; any other value, an empty one included, leaves the window
// as it is, as does a missing window.
void apply_launch_behavior(const std::string& behavior, Window* window) {
    if (window == nullptr) {
        return;
    }
    if (behavior == "tray" || behavior == "minimize") {
        window->minimize();
    } else if (behavior == "close") {
        // The game keeps running after the launcher has gone.
        window->close();
    }
}

// An argument that is present wins even when empty; only absent ones come
// from the settings, the profile or the token store.
CommandReply launch_game(CommandArgs& args, CommandEnv& env) {
    auto launcher_token = args.optional_text("launcherToken");
    auto lang = args.optional_text("lang");
    const auto age_verified = args.optional_boolean("ageVerified");
    auto extra_args = args.optional_text("extraArgs");
    auto behavior = args.optional_text("onLaunchBehavior");
    const auto simulate_crash = args.optional_boolean("simulateCrash");
    VARNIS_TRY(args.status());

    const auto manifest = env.shared.manifest.copy();
    if (!manifest) {
        return fail(kManifestRejectedMessage);
    }
    const LauncherSettings settings = env.shared.settings.copy();
    const AccountProfile profile = env.shared.account.copy();

    // Token order: the argument, then the keychain, then the built-in token, so the token is
    // always set by the launch below.
    if (!launcher_token) {
        launcher_token = read_token_from_keychain();
    }
    if (!launcher_token) {
        launcher_token = fallback_launcher_token();
    }
    // Stored extra arguments count only when something other than white space remains: stored "  "
    // passes none, while an explicit empty argument is still passed.
    if (!extra_args && !strip_unicode_whitespace(settings.extra_launch_args).empty()) {
        extra_args = settings.extra_launch_args;
    }
    const std::string chosen_behavior = behavior.value_or(settings.on_launch_behavior);

    const std::string chosen_lang = lang.value_or(settings.lang);
    VARNIS_TRY(launch_installed_game(
        env.shared.installer, *manifest,
        {.token = *launcher_token,
         .lang = chosen_lang,
         .age_verified = age_verified.value_or(profile.age_verified),
         .extra_args = extra_args ? std::optional<std::string_view>(*extra_args) : std::nullopt,
         .force_crash = simulate_crash.value_or(false)}));
    // Reached only when the launch succeeded; a failure returns above with the window untouched.
    apply_launch_behavior(chosen_behavior, env.window);
    return to_json(build_snapshot(*env.shared.installer, manifest));
}

} // namespace

void register_launch_commands(CommandDispatcher& dispatcher) {
    dispatcher.add("launch_game", CommandMode::Sync, launch_game);
}

} // namespace varnis
