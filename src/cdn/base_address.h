#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace varnis {

inline constexpr std::uint16_t kLocalServerPort = 18765;

// "http://127.0.0.1:18765", the local content server's own address.
std::string local_server_address();

// LAUNCHER_CDN trimmed of white space and trailing slashes, or the built-in
// address. Read afresh on every call.
std::string default_cdn_base_url();

// False exactly when the base address is the local content server's.
bool uses_external_cdn();

// "mock-server" in the working directory, else in the development directory.
std::filesystem::path resolve_mock_dir();

// `text` without any "/" at its end.
std::string_view strip_trailing_slashes(std::string_view text);

// Base without trailing "/", one "/", path without leading "/".
std::string join_url(std::string_view base, std::string_view relative_path);

// `address` as a request carries it, for documents, images and game files
// alike: the bytes a request line cannot hold (white space, controls,
// non-ASCII and the like) percent-encoded; "%" and the reserved characters
// stay as written, so an address already encoded is sent unchanged.
std::string request_address(std::string_view address);

} // namespace varnis
