/*
 * Registers two synchronous commands. One replies with a copy of the launcher settings. The other
 * overwrites every setting from its arguments, pushes the speed limit to the installer, updates
 * the system autostart entry on a change, writes the settings file and replies with what was
 * stored.
 */
#include <fmt/format.h>

#include "app/command_dispatcher.h"
#include "core/log.h"
#include "settings/autostart.h"
#include "settings/settings_file.h"

namespace varnis {

namespace {

CommandReply get_launcher_settings(CommandArgs&, CommandEnv& env) {
    return to_json(env.shared.settings.copy());
}

CommandReply save_launcher_settings(CommandArgs& args, CommandEnv& env) {
    const auto lang = args.text("lang");
    const auto speed_limit_kbps = args.u64("speedLimitKbps");
    const auto on_launch_behavior = args.text("onLaunchBehavior");
    const auto autostart = args.boolean("autostart");
    const auto extra_launch_args = args.text("extraLaunchArgs");
    const auto offline_mode = args.boolean("offlineMode");
    const auto background_animation = args.optional_boolean("backgroundAnimation");
    // Every argument but backgroundAnimation is read as required, and the reads are checked
    // together before the lock is taken.
    VARNIS_TRY(args.status());

    // The lock stays held across the agent file, the settings file and the
    // log line, so two saves cannot interleave their writes.
    return env.shared.settings.with_lock([&](LauncherSettings& settings) -> CommandReply {
        // Compared before the overwrite, so the system autostart entry is touched only when the
        // value changes.
        const bool autostart_changed = settings.autostart != autostart;
        // The normalized language, not the given one, is what is saved, logged and returned.
        settings.lang = normalize_language(lang);
        settings.speed_limit_kbps = speed_limit_kbps;
        settings.on_launch_behavior = on_launch_behavior;
        settings.autostart = autostart;
        settings.extra_launch_args = extra_launch_args;
        settings.offline_mode = offline_mode;
        settings.background_animation = background_animation;
        // A running download reads the limit anew for every chunk.
        env.shared.installer->speed_limit_kbps.store(speed_limit_kbps);
        if (autostart_changed) {
            apply_os_autostart(autostart);
        }
        // A failed write returns its error after the settings in memory, the installer's limit and
        // the autostart entry have already changed.
        VARNIS_TRY(save_settings(settings));
        log_info(fmt::format(
            "Saved settings (lang={}, speed_limit_kbps={}, behavior={}, autostart={}, offline={})",
            settings.lang, settings.speed_limit_kbps, settings.on_launch_behavior,
            settings.autostart ? "true" : "false", settings.offline_mode ? "true" : "false"));
        return to_json(settings);
    });
}

} // namespace

void register_settings_commands(CommandDispatcher& dispatcher) {
    dispatcher.add("get_launcher_settings", CommandMode::Sync, get_launcher_settings);
    dispatcher.add("save_launcher_settings", CommandMode::Sync, save_launcher_settings);
}

} // namespace varnis
