/*
 * Registers synchronous commands that act on the installer state or the file system on the
 * dispatching thread. Those that change installer state answer with a fresh installer snapshot,
 * and the others answer with null.
 */
#include <filesystem>
#include <system_error>

#include "app/command_dispatcher.h"
#include "app/installer_snapshot.h"
#include "app/open_path.h"
#include "core/log.h"

namespace varnis {

namespace fs = std::filesystem;

namespace {

CommandReply get_installer_snapshot(CommandArgs&, CommandEnv& env) {
    return to_json(current_installer_snapshot(env.shared));
}

CommandReply pause_download(CommandArgs&, CommandEnv& env) {
    // The download workers stop at their next chunk and keep their partial
    // files; the running synchronisation then answers with a paused snapshot,
    // and so does every one still waiting for it, without downloading.
    env.shared.installer->pause();
    log_info("User paused download");
    return to_json(current_installer_snapshot(env.shared));
}

CommandReply dismiss_crash_prompt(CommandArgs&, CommandEnv& env) {
    // Only the flag is cleared; the reply is a new snapshot.
    env.shared.installer->crash_prompt.store(false);
    return to_json(current_installer_snapshot(env.shared));
}

CommandReply open_game_folder(CommandArgs&, CommandEnv& env) {
    // The directory is copied out of its guard before the system is asked to open it.
    VARNIS_TRY(open_path_in_os(env.shared.installer->install_dir.copy()));
    return nullptr;
}

CommandReply log_event(CommandArgs& args, CommandEnv&) {
    const auto level = args.text("level");
    const auto message = args.text("message");
    // Both keys are required, so a missing one fails the call before anything is logged.
    VARNIS_TRY(args.status());
    append_log(level, message);
    return nullptr;
}

CommandReply open_logs_folder(CommandArgs&, CommandEnv&) {
    std::error_code ec;
    fs::path cwd = fs::current_path(ec);
    // If the working directory cannot be read, the folder opened is "./logs".
    if (ec) {
        cwd = ".";
    }
    VARNIS_TRY(open_path_in_os(cwd / "logs"));
    return nullptr;
}

} // namespace

void register_core_commands(CommandDispatcher& dispatcher) {
    // Each of these runs inside dispatch, so it answers before the next call is routed.
    dispatcher.add("get_installer_snapshot", CommandMode::Sync, get_installer_snapshot);
    dispatcher.add("pause_download", CommandMode::Sync, pause_download);
    dispatcher.add("dismiss_crash_prompt", CommandMode::Sync, dismiss_crash_prompt);
    dispatcher.add("open_game_folder", CommandMode::Sync, open_game_folder);
    dispatcher.add("log_event", CommandMode::Sync, log_event);
    dispatcher.add("open_logs_folder", CommandMode::Sync, open_logs_folder);
}

} // namespace varnis
