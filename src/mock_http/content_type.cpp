/*
 * Maps a file name's extension to the Content-Type the local server sends.
 */
#include "mock_http/content_type.h"

#include <string>

#include "core/utf8.h"

namespace varnis::mock_http {

std::string_view content_type_for(const std::filesystem::path& path) {
    constexpr std::string_view kDefault = "application/octet-stream";
    const std::string name = path.filename().string();
    const auto dot = name.rfind('.');
    // A name without a dot, or one that is not valid UTF-8, gets the default. "archive." gives an
    // empty extension and also falls to it, while ".json" counts as JSON.
    if (dot == std::string::npos || !is_valid_utf8(name)) {
        return kDefault;
    }
    const std::string_view extension = std::string_view(name).substr(dot + 1);
    if (extension == "json") {
        return "application/json; charset=utf-8";
    }
    if (extension == "jpg" || extension == "jpeg") {
        return "image/jpeg";
    }
    if (extension == "png") {
        return "image/png";
    }
    if (extension == "mp4") {
        return "video/mp4";
    }
    return kDefault;
}

} // namespace varnis::mock_http
