#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/unique_fd.h"

namespace varnis {

// The regular file at `path` opened for reading, or no descriptor when it is
// missing, unreadable or anything else (a folder, a device). Opened
// non-blocking, so a FIFO planted at the path cannot hang the reader.
UniqueFd open_regular_file_for_reading(const std::filesystem::path& path);

// The bytes of a regular file, or nullopt when it is missing, is anything
// else (a folder), or cannot be read to the end. Never throws.
std::optional<std::string> read_whole_file(const std::filesystem::path& path);

} // namespace varnis
