#pragma once

#include <expected>
#include <string>

namespace varnis {

enum class DocumentFailure {
    // The HTTP client could not be set up.
    NoClient,
    // No usable final response: bad address, connection, TLS or time-out
    // failure before the response, too many redirects, or status 400-599.
    Unavailable,
    // The final response arrived but its body could not be read whole.
    ReadFailed,
};

// One GET of a small document with a client of its own: 2 s to connect, 8 s
// for the whole exchange, at most 10 redirects (http and https only), the
// proxy variables of the environment (http_proxy, HTTPS_PROXY, ALL_PROXY,
// NO_PROXY: the Linux convention for the system's proxy settings), server
// certificates checked against the system's root store, and no request
// header of our own. The body comes back as UTF-8 with U+FFFD for bad bytes.
std::expected<std::string, DocumentFailure> get_document(const std::string& url);

} // namespace varnis
