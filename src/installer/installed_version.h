#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "manifest/launcher_owned_files.h"

namespace varnis {

// "installed_version.json": the manifest version the last successful
// synchronisation installed.
struct InstalledVersionMarker {
    std::string version;
};

// Replaces the marker in `install_dir` atomically; every error is ignored and
// the directory is not created.
void write_installed_version(const std::filesystem::path& install_dir, std::string_view version);

// nullopt when the marker is missing, not UTF-8, not JSON or has no text
// `version`; other keys are ignored.
std::optional<InstalledVersionMarker>
read_installed_version(const std::filesystem::path& install_dir);

} // namespace varnis
