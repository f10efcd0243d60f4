#pragma once

#include <filesystem>

#include "core/error_message.h"

namespace varnis {

// Creates the directory when missing (ignoring failure) and shows it in the
// system's file manager without waiting.
Result<void> open_path_in_os(const std::filesystem::path& directory);

} // namespace varnis
