#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace varnis::test {

struct Reply {
    // Written as they are, so a test can send any head or a broken body.
    std::string bytes;
    // Keep the connection open without another byte until the server stops.
    bool hang = false;
};

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// "HTTP/1.1 <status>" with Content-Length and "Connection: close", plus any
// extra header lines (each ending in "\r\n").
std::string response_head(std::string_view status, std::uint64_t content_length,
                          std::string_view extra_headers = {});

// "HTTP/1.1 {status} Status", Content-Length, Connection: close, the extra
// headers, then the body.
Reply http_reply(int status, std::string_view body, const HeaderList& headers = {});

} // namespace varnis::test
