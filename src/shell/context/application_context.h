#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "core/error_message.h"
#include "core/semantic_version.h"
#include "shell/context/app_config.h"
#include "shell/context/asset_table.h"
#include "shell/context/permission_authority.h"

namespace varnis {

// What the shell and the update check report about the launcher.
struct PackageInfo {
    std::string name;
    SemanticVersion version;
    std::string authors;
    std::string description;
    std::string package_name;
};

// The one immutable record the shell is built from.
struct ApplicationContext {
    const AppConfig* config = nullptr;
    // Plugin name -> settings; holds "updater" with "endpoints" then "pubkey".
    nlohmann::ordered_json plugins;
    PackageInfo package_info;
    // No separate application icon is configured.
    bool has_app_icon = false;
    WindowIconData default_window_icon;
    AssetTable assets;
    PermissionAuthority authority;

    // The configured window "main".
    const WindowConfig& main_window() const;
};

// The package information of this build; the version "1.0.0" as parsed.
Result<PackageInfo> package_info();

// The context builder. Every input but the asset table is a constant of the
// build, so in practice this fails only on a broken configuration.
Result<ApplicationContext> build_application_context(AssetTable assets);

} // namespace varnis
