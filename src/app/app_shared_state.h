#pragma once

#include <memory>
#include <optional>

#include "account/account_profile.h"
#include "app/manifest_slot.h"
#include "core/guarded.h"
#include "installer/installer_state.h"
#include "manifest/game_manifest.h"
#include "settings/launcher_settings.h"

namespace varnis {

// The one process-wide record that stateful commands reach. Each member guards
// itself; no code path holds two of these locks at once.
struct AppSharedState {
    AppSharedState() = default;
    ~AppSharedState();
    AppSharedState(const AppSharedState&) = delete;
    AppSharedState& operator=(const AppSharedState&) = delete;

    // Shared with every synchronisation, download worker and game watch
    // thread, which may outlive the command that started them.
    std::shared_ptr<InstallerState> installer;
    // The last manifest whose signature was verified; only the manifest
    // command replaces it, every other reader shares it.
    ManifestSlot manifest;
    Guarded<LauncherSettings> settings;
    Guarded<AccountProfile> account;
};

// Stage 4.3 of start-up: loads the settings (and later members) from disk.
std::unique_ptr<AppSharedState> create_app_shared_state();

} // namespace varnis
