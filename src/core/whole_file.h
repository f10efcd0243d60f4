#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace varnis {

// The bytes of a regular file, or nullopt when it is missing, is anything
// else (a folder), or cannot be read to the end. Never throws.
std::optional<std::string> read_whole_file(const std::filesystem::path& path);

} // namespace varnis
