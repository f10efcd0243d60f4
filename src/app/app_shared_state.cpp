#include "app/app_shared_state.h"

#include <filesystem>
#include <memory>

#include "account/account_file.h"
#include "account/startup_token_call.h"
#include "settings/settings_file.h"

namespace varnis {

AppSharedState::~AppSharedState() {
    // The start-up look-up writes into `account`.
    wait_for_startup_token_call();
}

std::unique_ptr<AppSharedState> create_app_shared_state() {
    auto shared = std::make_unique<AppSharedState>();
    LauncherSettings settings = load_settings();
    // The token store may take as long as the user needs to unlock it; the
    // profile's `token_stored` follows when it answers.
    shared->account.replace(load_account_at_startup([account = &shared->account](bool stored) {
        account->with_lock([stored](AccountProfile& profile) { profile.token_stored = stored; });
    }));
    auto installer = std::make_shared<InstallerState>();
    installer->install_dir.replace(std::filesystem::path(settings.install_dir));
    installer->speed_limit_kbps.store(settings.speed_limit_kbps);
    shared->installer = std::move(installer);
    shared->settings.replace(std::move(settings));
    return shared;
}

} // namespace varnis
