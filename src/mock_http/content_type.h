#pragma once

#include <filesystem>
#include <string_view>

namespace varnis::mock_http {

// By the text after the last dot of the file name, compared exactly (so
// "JPG" is not "jpg"); "application/octet-stream" for anything unknown.
std::string_view content_type_for(const std::filesystem::path& path);

} // namespace varnis::mock_http
