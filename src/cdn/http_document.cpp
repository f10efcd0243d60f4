#include "cdn/http_document.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <string_view>

#include "cdn/base_address.h"
#include "cdn/curl_easy.h"
#include "cdn/document_spool.h"
#include "core/utf8.h"
#include "core/utf8_validator.h"

namespace varnis {

namespace {

using Clock = std::chrono::steady_clock;

constexpr long kConnectTimeoutMs = 2'000;
constexpr long kTotalTimeoutMs = 8'000;
constexpr long kMaxRedirects = 10;
// A stalled server: this long with less than kProgressBytes of the body.
constexpr auto kStallTimeout = std::chrono::seconds(8);
constexpr curl_off_t kProgressBytes = 1024;
// Fewer, larger hand-overs for a body of many megabytes.
constexpr long kLargeBufferBytes = 256 * 1024;

// The heads as libcurl hands them over, so a failure can be placed before or
// after the final response: the body of a followed redirect and interim 1xx
// heads do not count. The body goes to `text` or, when set, to `spool`.
struct Exchange {
    CURL* curl = nullptr;
    std::size_t max_bytes = kMaxDocumentBytes;
    ResponseHeads heads;
    bool too_large = false;
    std::size_t received = 0;
    std::string text;
    DocumentSpool* spool = nullptr;
    Utf8Validator utf8;
    bool no_room = false;
    // The stall rule: when the body last moved on by kProgressBytes.
    Clock::time_point progress_at = Clock::now();
    curl_off_t progress_bytes = 0;

    bool final_is_error() const {
        return heads.final_head_seen() && heads.final_status() >= 400 &&
               heads.final_status() <= 599;
    }
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    static_cast<Exchange*>(user)->heads.feed(std::string_view(data, size * count));
    return size * count;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& exchange = *static_cast<Exchange*>(user);
    const std::size_t bytes = size * count;
    if (exchange.final_is_error()) {
        return 0; // an error status fails without its body being read
    }
    if (bytes > exchange.max_bytes - exchange.received) {
        exchange.too_large = true;
        return 0;
    }
    exchange.received += bytes;
    if (exchange.spool != nullptr) {
        if (!exchange.spool->write(std::string_view(data, bytes))) {
            exchange.no_room = true;
            return 0;
        }
        exchange.utf8.feed(std::string_view(data, bytes));
        return bytes;
    }
    if (exchange.text.empty()) {
        // The whole body at once: a growing buffer would copy a large
        // document several times over.
        curl_off_t length = -1;
        if (curl_easy_getinfo(exchange.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) ==
                CURLE_OK &&
            length > 0) {
            exchange.text.reserve(std::min(static_cast<std::size_t>(length), exchange.max_bytes));
        }
    }
    exchange.text.append(data, bytes);
    return bytes;
}

int on_progress(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t) {
    auto& exchange = *static_cast<Exchange*>(user);
    const auto now = Clock::now();
    if (received - exchange.progress_bytes >= kProgressBytes) {
        exchange.progress_bytes = received;
        exchange.progress_at = now;
        return 0;
    }
    return now - exchange.progress_at >= kStallTimeout ? 1 : 0;
}

bool configure(CurlEasy& curl, const std::string& url, Exchange& exchange) {
    // libcurl sends only Host and its default "Accept: */*" unless asked
    // for more: no User-Agent, no Accept-Encoding, no cache headers. The
    // proxy variables of the environment apply because no proxy option is
    // set; the certificate store is the system's, built into libcurl.
    curl.http_only_following_redirects(kMaxRedirects)
        .set(CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs)
        .set(CURLOPT_SSL_VERIFYPEER, 1L)
        .set(CURLOPT_SSL_VERIFYHOST, 2L)
        .set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(exchange.max_bytes))
        .set(CURLOPT_HEADERFUNCTION, on_header)
        .set(CURLOPT_HEADERDATA, &exchange)
        .set(CURLOPT_WRITEFUNCTION, on_body)
        .set(CURLOPT_WRITEDATA, &exchange);
    if (exchange.spool == nullptr) {
        curl.set(CURLOPT_TIMEOUT_MS, kTotalTimeoutMs);
    } else {
        curl.set(CURLOPT_BUFFERSIZE, kLargeBufferBytes)
            .set(CURLOPT_NOPROGRESS, 0L)
            .set(CURLOPT_XFERINFOFUNCTION, on_progress)
            .set(CURLOPT_XFERINFODATA, &exchange);
    }
    if (!curl.configured()) {
        return false;
    }
    // A malformed address is the request's failure, not the client's.
    const std::string address = request_address(url);
    const CURLcode code = curl_easy_setopt(curl.get(), CURLOPT_URL, address.c_str());
    return code == CURLE_OK || code == CURLE_URL_MALFORMAT;
}

std::expected<void, DocumentFailure> perform(const std::string& url, Exchange& exchange) {
    CurlEasy curl;
    exchange.curl = curl.get();
    if (!configure(curl, url, exchange)) {
        return std::unexpected(DocumentFailure::NoClient);
    }
    exchange.progress_at = Clock::now();
    const CURLcode result = curl_easy_perform(curl.get());
    if (result == CURLE_FILESIZE_EXCEEDED || exchange.too_large) {
        return std::unexpected(DocumentFailure::TooLarge);
    }
    if (exchange.no_room) {
        return std::unexpected(DocumentFailure::NoRoom);
    }
    if (result != CURLE_OK) {
        const bool after_final_head = exchange.heads.final_head_seen() &&
                                      !exchange.final_is_error() &&
                                      result != CURLE_TOO_MANY_REDIRECTS;
        return std::unexpected(after_final_head ? DocumentFailure::ReadFailed
                                                : DocumentFailure::Unavailable);
    }
    long status = exchange.heads.final_status();
    if (!exchange.heads.final_head_seen()) {
        curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
    }
    if (status >= 400 && status <= 599) {
        return std::unexpected(DocumentFailure::Unavailable);
    }
    return {};
}

} // namespace

std::expected<std::string, DocumentFailure> get_document(const std::string& url) {
    Exchange exchange;
    if (auto done = perform(url, exchange); !done) {
        return std::unexpected(done.error());
    }
    if (is_valid_utf8(exchange.text)) {
        return std::move(exchange.text);
    }
    return to_utf8_lossy(exchange.text);
}

std::expected<DownloadedDocument, DocumentFailure>
download_document(const std::string& url, DocumentSpool& spool, std::size_t max_bytes) {
    Exchange exchange;
    exchange.max_bytes = max_bytes;
    exchange.spool = &spool;
    if (auto done = perform(url, exchange); !done) {
        return std::unexpected(done.error());
    }
    return DownloadedDocument{.valid_utf8 = exchange.utf8.valid()};
}

} // namespace varnis
