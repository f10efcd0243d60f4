#pragma once

#include <filesystem>

namespace varnis::mock_http {

// The folder the local server looks in first, resolved for every
// connection: LAUNCHER_CDN_DIR (trimmed) when it names a directory, else
// "cdn-local" in the working directory, then in the development directory,
// when it holds "manifest-macos.json", else the mock directory.
std::filesystem::path resolve_cdn_dir();

} // namespace varnis::mock_http
