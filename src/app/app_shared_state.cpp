#include "app/app_shared_state.h"

#include <memory>

#include "settings/settings_file.h"

namespace varnis {

std::unique_ptr<AppSharedState> create_app_shared_state() {
    auto shared = std::make_unique<AppSharedState>();
    shared->settings.replace(load_settings());
    return shared;
}

} // namespace varnis
