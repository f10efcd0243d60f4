/*
 * Builds the shell's one immutable context from the generated static configuration and the
 * embedded asset table. build_application_context refuses a configuration without windows, which
 * is what lets main_window take the first one unchecked.
 */
#include "shell/context/application_context.h"

namespace varnis {

const WindowConfig& ApplicationContext::main_window() const {
    // Precondition: at least one window. build_application_context checks this before any context
    // exists.
    return config->windows.front();
}

Result<PackageInfo> package_info() {
    const AppConfig& config = app_config();
    return PackageInfo{
        .name = std::string(config.identity.product_name),
        .version = VARNIS_TRY(parse_semantic_version(config.package.version)),
        .authors = std::string(config.package.authors),
        .description = std::string(config.package.description),
        .package_name = std::string(config.package.package_name),
    };
}

Result<ApplicationContext> build_application_context(AssetTable assets) {
    const AppConfig& config = app_config();
    if (config.windows.empty()) {
        return fail("the application configuration has no window");
    }

    ApplicationContext context;
    context.config = &config;

    nlohmann::ordered_json updater = nlohmann::ordered_json::object();
    updater["endpoints"] = nlohmann::ordered_json::array();
    for (const std::string_view endpoint : config.updater.endpoints) {
        updater["endpoints"].push_back(endpoint);
    }
    updater["pubkey"] = config.updater.pubkey;
    context.plugins = nlohmann::ordered_json::object();
    // ordered_json keeps insertion order, so "endpoints" stays ahead of "pubkey" in the settings.
    context.plugins["updater"] = std::move(updater);

    context.package_info = VARNIS_TRY(package_info());

    context.authority = PermissionAuthority(config.granted);
    context.default_window_icon = config.default_window_icon;
    context.assets = assets;
    return context;
}

} // namespace varnis
