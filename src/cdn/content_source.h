#pragma once

#include <optional>
#include <string>

namespace varnis {

// Where a command reads its documents from.
struct ContentSource {
    std::string base_url;
    // Answer a failed fetch from the mock directory (only for the local
    // content server's own address).
    bool local_fallback = false;
};

// A command's `cdnUrl` is used unchanged and without the local fallback;
// otherwise the base address in use, with the fallback exactly when that is
// the local content server.
ContentSource resolve_content_source(const std::optional<std::string>& cdn_url);

} // namespace varnis
