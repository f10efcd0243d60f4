#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace varnis {

// The file's bytes, or nullopt when it cannot be opened or read to the end.
std::optional<std::string> read_whole_file(const std::filesystem::path& path);

} // namespace varnis
