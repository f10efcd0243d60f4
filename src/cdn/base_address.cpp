/*
 * Resolves the content base address and shapes request addresses. LAUNCHER_CDN from the
 * environment wins when it is valid UTF-8 and not blank after trimming; otherwise the built-in
 * address is used. Paths are joined with exactly one slash, and unsafe bytes are percent-encoded.
 */
#include "cdn/base_address.h"

#include <cstdlib>
#include <system_error>

#include <fmt/format.h>

#include "core/utf8.h"
#include "varnis/build_settings.h"

namespace varnis {

namespace fs = std::filesystem;

std::string_view strip_trailing_slashes(std::string_view text) {
    while (text.ends_with('/')) {
        text.remove_suffix(1);
    }
    return text;
}

std::string local_server_address() {
    return fmt::format("http://127.0.0.1:{}", kLocalServerPort);
}

std::string default_cdn_base_url() {
    const char* value = std::getenv("LAUNCHER_CDN");
    if (value != nullptr && is_valid_utf8(value)) {
        const auto trimmed = strip_trailing_slashes(strip_unicode_whitespace(value));
        if (!trimmed.empty()) {
            return std::string(trimmed);
        }
    }
    return build::kBuiltInCdnBaseUrl;
}

bool uses_external_cdn() {
    // A plain text comparison, so any spelling of the local server other than
    // local_server_address() counts as external.
    return default_cdn_base_url() != local_server_address();
}

fs::path resolve_mock_dir() {
    std::error_code ec;
    // Checked against the current directory, with errors taken as absent.
    if (fs::is_directory("mock-server", ec)) {
        return "mock-server";
    }
    const std::string_view dev_dir = build::kDevelopmentDirectory;
    if (dev_dir.empty()) {
        return "mock-server";
    }
    return fs::path(dev_dir) / "mock-server";
}

std::string join_url(std::string_view base, std::string_view relative_path) {
    // Example: base "a//" and path "/b" give "a/b".
    while (relative_path.starts_with('/')) {
        relative_path.remove_prefix(1);
    }
    return fmt::format("{}/{}", strip_trailing_slashes(base), relative_path);
}

std::string request_address(std::string_view address) {
    std::string out;
    out.reserve(address.size());
    for (const char c : address) {
        const auto byte = static_cast<unsigned char>(c);
        // Space, controls, DEL and every non-ASCII byte are encoded, one "%XX" per byte: a space
        // becomes "%20".
        if (byte <= 0x20 || byte >= 0x7F || c == '"' || c == '<' || c == '>' || c == '`' ||
            c == '{' || c == '}') {
            out += fmt::format("%{:02X}", byte);
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace varnis
