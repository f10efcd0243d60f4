#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace varnis {

// The form in which every message and log line shows a path: between double
// quotes, with quotes, backslashes, control and invisible characters escaped
// and stray bytes of invalid UTF-8 written as \xNN.
std::string quoted_path(std::string_view path_bytes);
std::string quoted_path(const std::filesystem::path& path);

} // namespace varnis
