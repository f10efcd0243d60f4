#pragma once

#include <filesystem>

#include "core/error_message.h"
#include "settings/launcher_settings.h"

namespace varnis {

// logs/settings.json; creates "logs" on the way.
std::filesystem::path settings_file_path();

// Never fails: a missing or invalid file yields the defaults, written back;
// an invalid one is kept as "settings.json.corrupt" first.
LauncherSettings load_settings();

// Replaces the file atomically with the pretty form of `settings`.
Result<void> save_settings(const LauncherSettings& settings);

} // namespace varnis
