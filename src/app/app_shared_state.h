#pragma once

#include <memory>

#include "account/account_profile.h"
#include "core/guarded.h"
#include "settings/launcher_settings.h"

namespace varnis {

// The one process-wide record that stateful commands reach. Each member guards
// itself; no code path holds two of these locks at once.
struct AppSharedState {
    Guarded<LauncherSettings> settings;
    Guarded<AccountProfile> account;
};

// Stage 4.3 of start-up: loads the settings (and later members) from disk.
std::unique_ptr<AppSharedState> create_app_shared_state();

} // namespace varnis
