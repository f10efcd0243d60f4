#pragma once

#include <filesystem>

#include "core/error_message.h"

namespace varnis::platform {

// Shows a folder in the desktop's file manager (macOS `open`, elsewhere
// `xdg-open`), found by `find_program` and not waited for. Fails only when the program
// cannot be started.
Result<void> open_folder_in_os(const std::filesystem::path& directory);

} // namespace varnis::platform
