#include "app/app_shared_state.h"

#include <memory>

#include "account/account_file.h"
#include "settings/settings_file.h"

namespace varnis {

std::unique_ptr<AppSharedState> create_app_shared_state() {
    auto shared = std::make_unique<AppSharedState>();
    shared->settings.replace(load_settings());
    shared->account.replace(load_account());
    return shared;
}

} // namespace varnis
