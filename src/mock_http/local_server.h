#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <system_error>

#include "cdn/base_address.h"
#include "core/unique_fd.h"

namespace varnis::mock_http {

struct LocalServerOptions {
    // 0 picks a free port.
    std::uint16_t port = kLocalServerPort;
    // Served when the content directory lacks the file; fixed at start.
    std::filesystem::path mock_dir;
    // The folder served first, asked again for every connection.
    std::function<std::filesystem::path()> content_dir;
};

// Binds 127.0.0.1 at `options.port` and starts the accept thread, which runs
// for the rest of the process with one thread per connection. Returns the
// bound port, or nullopt when the port cannot be bound.
std::optional<std::uint16_t> start_local_server(LocalServerOptions options);

// Start-up's stage: the server on port 18765 with `resolve_mock_dir` and
// `resolve_cdn_dir`. Returns at once; when the port is taken, silently does
// nothing.
void ensure_mock_server_running();

// Answers the one request of `connection` from the two folders and closes
// it. The error is the socket's when reading or writing failed.
std::error_code handle_client(UniqueFd connection, const std::filesystem::path& content_dir,
                              const std::filesystem::path& mock_dir);

} // namespace varnis::mock_http
