#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "app/command_dispatcher.h"
#include "app/installer_snapshot.h"
#include "core/log.h"
#include "core/path_components.h"
#include "core/posix_io.h"
#include "core/quoted_path.h"
#include "core/utf8.h"
#include "installer/delta_sync.h"
#include "installer/relocated_records.h"
#include "settings/game_relocation.h"
#include "settings/settings_file.h"

namespace varnis {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kRepairPerChunkDelayMs = 4;

// Relocation and uninstall never touch files that a synchronisation is
// writing. They refuse rather than wait for one; the user can pause first (a
// paused synchronisation ends within one chunk).
constexpr std::string_view kRelocateWhileSyncing = "Нельзя перенести игру, пока идёт загрузка";
constexpr std::string_view kUninstallWhileSyncing = "Нельзя удалить игру, пока идёт загрузка";

Result<SharedManifest> stored_manifest(const AppSharedState& shared) {
    auto manifest = shared.manifest.copy();
    if (!manifest) {
        return fail("Не удалось проверить обновление");
    }
    return manifest;
}

bool offline_mode(const AppSharedState& shared) {
    return shared.settings.with_lock([](const LauncherSettings& s) { return s.offline_mode; });
}

// The request arrives here, on the dispatching thread, so a snapshot asked
// right after the press already reads downloading; the task then runs it.
Result<CommandTask> synchronise(DeltaSyncRequest request) {
    request.arrival.emplace(request.installer, request.repair);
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

// The file work of a relocation runs on a task: moving a large game (or
// copying it to another volume) would otherwise hold the window. The checks
// that refuse it run first, on the dispatching thread, and the lease they
// take is held until the new directory is in effect, so a synchronisation
// waits meanwhile.
Result<CommandTask> set_install_directory(CommandArgs& args, CommandEnv& env) {
    const auto new_dir_text = args.text("newDir");
    const bool move_existing = args.optional_boolean("moveExistingFiles").value_or(true);
    VARNIS_TRY(args.status());
    const auto trimmed = strip_unicode_whitespace(new_dir_text);
    if (trimmed.empty()) {
        return fail("Путь установки не может быть пустым");
    }
    fs::path new_dir{std::string(trimmed)};
    if (trimmed.find('\0') != std::string_view::npos) {
        // The system would cut the path short at the NUL; nothing is made.
        return fail("Не удалось создать папку {}: {}", quoted_path(new_dir), os_error_text(EINVAL));
    }
    auto& installer = *env.shared.installer;
    fs::path current_dir = installer.install_dir.copy();
    auto manifest = env.shared.manifest.copy();

    std::optional<InstallDirLease> lease;
    const bool relocating = move_existing && !same_path_components(current_dir, new_dir);
    if (relocating) {
        lease = installer.try_acquire_install_dir_lease();
        if (!lease) {
            return fail(std::string(kRelocateWhileSyncing));
        }
    }
    return CommandTask([relocating, lease = std::move(lease), new_dir = std::move(new_dir),
                        current_dir = std::move(current_dir),
                        manifest = std::move(manifest)](CommandEnv& env) mutable -> CommandReply {
        auto& installer = *env.shared.installer;
        std::error_code ec;
        if (relocating && fs::exists(current_dir, ec)) {
            const auto idle_hold = installer.idle_scanner.hold();
            const auto carry_records = [&manifest](const fs::path& from, const fs::path& to,
                                                   const std::vector<std::string>& moved) {
                carry_install_records(from, to, moved, manifest.get());
            };
            VARNIS_TRY(relocate_game_files(current_dir, new_dir, manifest.get(), carry_records));
        } else {
            fs::create_directories(new_dir, ec);
            if (ec) {
                return fail("Не удалось создать папку {}: {}", quoted_path(new_dir),
                            os_error_text(ec));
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
        return to_json(build_snapshot(installer, manifest, ScanWait::Whole));
    });
}

// Deleting a large game runs on a task as well, under the lease.
Result<CommandTask> uninstall_game(CommandArgs&, CommandEnv& env) {
    auto& installer = *env.shared.installer;
    if (installer.game_running.load()) {
        return fail("Нельзя удалить игру, пока она запущена");
    }
    auto lease = installer.try_acquire_install_dir_lease();
    if (!lease) {
        return fail(std::string(kUninstallWhileSyncing));
    }
    return CommandTask(
        [lease = std::move(lease), install_dir = installer.install_dir.copy(),
         manifest = env.shared.manifest.copy()](CommandEnv& env) mutable -> CommandReply {
            auto& installer = *env.shared.installer;
            {
                const auto idle_hold = installer.idle_scanner.hold();
                VARNIS_TRY(uninstall_game_files(install_dir, manifest.get()));
            }
            installer.error_message.replace(std::nullopt);
            installer.downloaded_bytes.store(0);
            lease.reset();
            return to_json(build_snapshot(installer, manifest, ScanWait::Whole));
        });
}

} // namespace

void register_installer_commands(CommandDispatcher& dispatcher) {
    dispatcher.add_staged("set_install_directory", set_install_directory);
    dispatcher.add_staged("uninstall_game", uninstall_game);
    dispatcher.add_staged("start_install_or_update", start_install_or_update);
    dispatcher.add_staged("resume_download", resume_download);
    dispatcher.add_staged("repair_game_files", repair_game_files);
}

} // namespace varnis
