#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace varnis {

// `directory` joined with the document name `name`, or nullopt when the name
// could reach outside it: empty, absolute, holding a NUL or a ".." part. The
// names are the launcher's own ("news.json", "manifest-{platform}.json"), but
// the platform comes from the caller.
std::optional<std::filesystem::path> document_path_in(const std::filesystem::path& directory,
                                                      std::string_view name);

// The text of the regular file `name` in `directory`, when it can be read
// whole and is valid UTF-8.
std::optional<std::string> read_local_document(const std::filesystem::path& directory,
                                               std::string_view name);

// True when the regular file at `path` can be read to its end and is valid
// UTF-8; read a part at a time, so any length costs little memory.
bool is_valid_utf8_file(const std::filesystem::path& path);

} // namespace varnis
