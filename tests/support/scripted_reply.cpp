/*
 * Builds canned HTTP/1.1 responses as raw bytes for the scripted servers. response_head writes the
 * status line, Content-Length, "Connection: close", any caller lines and the blank line, and
 * http_reply adds header lines and the body after it.
 */
#include "support/scripted_reply.h"

#include <fmt/format.h>

namespace varnis::test {

std::string response_head(std::string_view status, std::uint64_t content_length,
                          std::string_view extra_headers) {
    return fmt::format("HTTP/1.1 {}\r\nContent-Length: {}\r\nConnection: close\r\n{}\r\n", status,
                       content_length, extra_headers);
}

Reply http_reply(int status, std::string_view body, const HeaderList& headers) {
    std::string extra;
    for (const auto& [name, value] : headers) {
        extra += fmt::format("{}: {}\r\n", name, value);
    }
    // Content-Length is the body's byte count, so http_reply(404, "gone") gives the status "404
    // Status" and a length of 4.
    std::string bytes = response_head(fmt::format("{} Status", status), body.size(), extra);
    bytes += body;
    return {std::move(bytes), false};
}

} // namespace varnis::test
