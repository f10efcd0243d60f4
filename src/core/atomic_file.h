#pragma once

#include <filesystem>
#include <string_view>
#include <system_error>

namespace varnis {

// Replaces `path` with `bytes` so that a reader or a crash sees either the old
// file or the new one, never a torn mix: write a temporary file beside it,
// flush it to disk, then rename it over the target.
std::error_code write_file_atomically(const std::filesystem::path& path, std::string_view bytes);

// The operating system's description of an error followed by its number, the
// form in which the launcher reports I/O failures: "No such file or directory
// (os error 2)".
std::string os_error_text(const std::error_code& ec);
std::string os_error_text(int errno_value);

} // namespace varnis
