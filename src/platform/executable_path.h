#pragma once

#include <filesystem>
#include <optional>

namespace varnis::platform {

// Full path of the running executable, when the system can tell.
std::optional<std::filesystem::path> current_executable_path();

} // namespace varnis::platform
