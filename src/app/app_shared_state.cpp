#include "app/app_shared_state.h"

#include <filesystem>
#include <memory>

#include "account/account_file.h"
#include "settings/settings_file.h"

namespace varnis {

std::unique_ptr<AppSharedState> create_app_shared_state() {
    auto shared = std::make_unique<AppSharedState>();
    LauncherSettings settings = load_settings();
    shared->account.replace(load_account());
    auto installer = std::make_shared<InstallerState>();
    installer->install_dir.replace(std::filesystem::path(settings.install_dir));
    installer->speed_limit_kbps.store(settings.speed_limit_kbps);
    shared->installer = std::move(installer);
    shared->settings.replace(std::move(settings));
    return shared;
}

} // namespace varnis
