#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "app/command_dispatcher.h"
#include "app/installer_snapshot.h"
#include "core/atomic_file.h"
#include "core/log.h"
#include "core/path_components.h"
#include "core/quoted_path.h"
#include "core/utf8.h"
#include "installer/delta_sync.h"
#include "settings/game_relocation.h"
#include "settings/settings_file.h"

namespace varnis {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kRepairPerChunkDelayMs = 4;

// Relocation and uninstall never touch files that a synchronisation is
// writing. They run on the main thread, so they refuse rather than wait; the
// user can pause first (a paused synchronisation ends within one chunk).
constexpr std::string_view kRelocateWhileSyncing = "Нельзя перенести игру, пока идёт загрузка";
constexpr std::string_view kUninstallWhileSyncing = "Нельзя удалить игру, пока идёт загрузка";

Result<GameManifest> stored_manifest(const AppSharedState& shared) {
    auto manifest = shared.manifest.copy();
    if (!manifest) {
        return fail("Не удалось проверить обновление");
    }
    return std::move(*manifest);
}

bool offline_mode(const AppSharedState& shared) {
    return shared.settings.with_lock([](const LauncherSettings& s) { return s.offline_mode; });
}

// The request arrives here, on the dispatching thread, so a snapshot asked
// right after the press already reads downloading; the task then runs it.
Result<CommandTask> synchronise(DeltaSyncRequest request) {
    request.arrival.emplace(request.installer);
    return CommandTask([request = std::move(request)](CommandEnv&) mutable -> CommandReply {
        return to_json(VARNIS_TRY(run_delta_sync(std::move(request))));
    });
}

Result<CommandTask> start_install_or_update(CommandArgs& args, CommandEnv& env) {
    auto cdn_url = args.optional_text("cdnUrl");
    const auto throttle_ms = args.optional_u64("throttleMs");
    VARNIS_TRY(args.status());
    if (offline_mode(env.shared)) {
        return fail("Невозможно скачать обновление в офлайн-режиме");
    }
    auto manifest = VARNIS_TRY(stored_manifest(env.shared));
    return synchronise({.manifest = std::move(manifest),
                        .installer = env.shared.installer,
                        .per_chunk_delay_ms = throttle_ms,
                        .base_override = std::move(cdn_url)});
}

Result<CommandTask> resume_download(CommandArgs& args, CommandEnv& env) {
    auto cdn_url = args.optional_text("cdnUrl");
    const auto throttle_ms = args.optional_u64("throttleMs");
    VARNIS_TRY(args.status());
    auto manifest = VARNIS_TRY(stored_manifest(env.shared));
    log_info("User resumed download");
    return synchronise({.manifest = std::move(manifest),
                        .installer = env.shared.installer,
                        .per_chunk_delay_ms = throttle_ms,
                        .base_override = std::move(cdn_url)});
}

Result<CommandTask> repair_game_files(CommandArgs& args, CommandEnv& env) {
    auto cdn_url = args.optional_text("cdnUrl");
    VARNIS_TRY(args.status());
    if (offline_mode(env.shared)) {
        return fail("Починка с докачкой недоступна в офлайн-режиме");
    }
    auto manifest = VARNIS_TRY(stored_manifest(env.shared));
    log_info("Starting full file integrity verification & repair");
    return synchronise({.manifest = std::move(manifest),
                        .installer = env.shared.installer,
                        .per_chunk_delay_ms = kRepairPerChunkDelayMs,
                        .base_override = std::move(cdn_url),
                        .repair = true});
}

CommandReply set_install_directory(CommandArgs& args, CommandEnv& env) {
    const auto new_dir_text = args.text("newDir");
    const bool move_existing = args.optional_boolean("moveExistingFiles").value_or(true);
    VARNIS_TRY(args.status());
    const auto trimmed = strip_unicode_whitespace(new_dir_text);
    if (trimmed.empty()) {
        return fail("Путь установки не может быть пустым");
    }
    const fs::path new_dir{std::string(trimmed)};
    if (trimmed.find('\0') != std::string_view::npos) {
        // The system would cut the path short at the NUL; nothing is made.
        return fail("Не удалось создать папку {}: {}", quoted_path(new_dir), os_error_text(EINVAL));
    }
    auto& installer = *env.shared.installer;
    const fs::path current_dir = installer.install_dir.copy();
    const auto manifest = env.shared.manifest.copy();

    std::error_code ec;
    std::optional<InstallDirLease> lease;
    if (move_existing && !same_path_components(current_dir, new_dir) &&
        fs::exists(current_dir, ec)) {
        // Held until the new directory is in effect, so a synchronisation
        // waiting for it cannot start on the old one.
        lease = installer.try_acquire_install_dir_lease();
        if (!lease) {
            return fail(std::string(kRelocateWhileSyncing));
        }
        VARNIS_TRY(relocate_game_files(current_dir, new_dir, manifest));
    } else {
        fs::create_directories(new_dir, ec);
        if (ec) {
            return fail("Не удалось создать папку {}: {}", quoted_path(new_dir), os_error_text(ec));
        }
    }
    installer.install_dir.replace(new_dir);
    lease.reset();

    env.shared.settings.with_lock([&](LauncherSettings& settings) {
        settings.install_dir = to_utf8_lossy(new_dir.native());
        // The folder is already in use; a settings file that cannot be
        // written only loses the choice at the next start.
        (void)save_settings(settings);
    });
    return to_json(build_snapshot(installer, manifest));
}

CommandReply uninstall_game(CommandArgs&, CommandEnv& env) {
    auto& installer = *env.shared.installer;
    if (installer.game_running.load()) {
        return fail("Нельзя удалить игру, пока она запущена");
    }
    const auto lease = installer.try_acquire_install_dir_lease();
    if (!lease) {
        return fail(std::string(kUninstallWhileSyncing));
    }
    const fs::path install_dir = installer.install_dir.copy();
    const auto manifest = env.shared.manifest.copy();
    VARNIS_TRY(uninstall_game_files(install_dir, manifest));
    installer.error_message.replace(std::nullopt);
    installer.downloaded_bytes.store(0);
    return to_json(build_snapshot(installer, manifest));
}

} // namespace

void register_installer_commands(CommandDispatcher& dispatcher) {
    dispatcher.add("set_install_directory", CommandMode::Sync, set_install_directory);
    dispatcher.add("uninstall_game", CommandMode::Sync, uninstall_game);
    dispatcher.add_staged("start_install_or_update", start_install_or_update);
    dispatcher.add_staged("resume_download", resume_download);
    dispatcher.add_staged("repair_game_files", repair_game_files);
}

} // namespace varnis
