#pragma once

#include <filesystem>
#include <string>

#include "core/error_message.h"

namespace varnis::generator {

struct ContextOptions {
    // Holds application.json and permissions/; relative paths in the
    // configuration resolve against it.
    std::filesystem::path config_dir;
    // The updater's release host, a build setting.
    std::string update_host;
    // The updater's minisign public key as 140 characters of Base64.
    std::string updater_pubkey;
};

// The C++ source of varnis::app_config(): identity, window, settings,
// updater, the permission catalogue, the resolved grants and the default
// window icon.
Result<std::string> generate_context(const ContextOptions& options);

} // namespace varnis::generator
