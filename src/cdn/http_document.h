#pragma once

#include <cstddef>
#include <expected>
#include <string>

namespace varnis {

class DocumentSpool;

enum class DocumentFailure {
    // The HTTP client could not be set up.
    NoClient,
    // No usable final response: bad address, connection, TLS or time-out
    // failure before the response, too many redirects, or status 400-599.
    Unavailable,
    // The final response arrived but its body could not be read whole.
    ReadFailed,
    // The body is longer than the request allows (announced or found while
    // reading). Not the server's absence: a cached copy is no answer to it.
    TooLarge,
    // The body could be kept nowhere: no disk took it and memory ran out.
    // Not the server's absence either.
    NoRoom,
};

// The small documents (the feeds, the release document) are held in memory.
inline constexpr std::size_t kMaxDocumentBytes = 32 * 1024 * 1024;
// A game's manifest goes to disk as it arrives; half a million files take
// about 100 MB.
inline constexpr std::size_t kMaxLargeDocumentBytes = 256 * 1024 * 1024;

// One GET of a small document with a client of its own: 2 s to connect, 8 s
// for the whole exchange, at most 10 redirects (http and https only), the
// proxy variables of the environment (http_proxy, HTTPS_PROXY, ALL_PROXY,
// NO_PROXY: the Linux convention for the system's proxy settings), server
// certificates checked against the system's root store, and no request
// header of our own. The body comes back as UTF-8 with U+FFFD for bad bytes.
std::expected<std::string, DocumentFailure> get_document(const std::string& url);

struct DownloadedDocument {
    // The body is valid UTF-8 (checked as it arrived).
    bool valid_utf8 = true;
};

// The same request for a document of any length up to `max_bytes`, written to
// `spool` as it arrives, exactly as received (whole in memory only where no
// disk would take it). It has
// no limit on the whole exchange, since a large manifest over a slow line
// takes as long as it takes; it fails instead when the server stalls: 8 s in
// which less than 1 KiB of the body came, counted from the request.
std::expected<DownloadedDocument, DocumentFailure>
download_document(const std::string& url, DocumentSpool& spool,
                  std::size_t max_bytes = kMaxLargeDocumentBytes);

} // namespace varnis
