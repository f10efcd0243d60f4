/*
 * Picks the directory the local server looks in first, trying an environment setting, then two
 * "cdn-local" folders that must hold the macOS manifest, and finally the mock directory.
 */
#include "mock_http/cdn_dir.h"

#include <cstdlib>
#include <string_view>
#include <system_error>

#include "cdn/base_address.h"
#include "core/utf8.h"
#include "varnis/build_settings.h"

namespace varnis::mock_http {

namespace fs = std::filesystem;

namespace {

// The error_code overloads make a missing or unreadable path count as false instead of throwing.
bool holds_manifest(const fs::path& directory) {
    std::error_code ec;
    return fs::is_regular_file(directory / "manifest-macos.json", ec);
}

} // namespace

fs::path resolve_cdn_dir() {
    std::error_code ec;
    // A value that is not valid UTF-8 is ignored whole, before any trimming.
    if (const char* value = std::getenv("LAUNCHER_CDN_DIR");
        value != nullptr && is_valid_utf8(value)) {
        fs::path configured(std::string(strip_unicode_whitespace(value)));
        if (!configured.empty() && fs::is_directory(configured, ec)) {
            return configured;
        }
    }
    if (holds_manifest("cdn-local")) {
        return "cdn-local";
    }
    const std::string_view dev_dir = build::kDevelopmentDirectory;
    if (!dev_dir.empty() && holds_manifest(fs::path(dev_dir) / "cdn-local")) {
        return fs::path(dev_dir) / "cdn-local";
    }
    return resolve_mock_dir();
}

} // namespace varnis::mock_http
