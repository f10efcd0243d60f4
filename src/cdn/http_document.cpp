#include "cdn/http_document.h"

#include <algorithm>
#include <cstddef>
#include <string_view>

#include "cdn/base_address.h"
#include "cdn/curl_easy.h"
#include "core/utf8.h"

namespace varnis {

namespace {

constexpr long kConnectTimeoutMs = 2'000;
constexpr long kTotalTimeoutMs = 8'000;
constexpr long kMaxRedirects = 10;
// Documents are small; a larger body is refused like an unreachable server
// (and the cache used), never held in memory whole.
constexpr std::size_t kMaxDocumentBytes = 32 * 1024 * 1024;

// The heads as libcurl hands them over, so a failure can be placed before or
// after the final response: the body of a followed redirect and interim 1xx
// heads do not count.
struct Exchange {
    CURL* curl = nullptr;
    ResponseHeads heads;
    bool too_large = false;
    std::string body;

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
    if (exchange.final_is_error()) {
        return 0; // an error status fails without its body being read
    }
    if (size * count > kMaxDocumentBytes - exchange.body.size()) {
        exchange.too_large = true;
        return 0;
    }
    if (exchange.body.empty()) {
        // The whole body at once: a growing buffer would copy a large
        // document several times over.
        curl_off_t length = -1;
        if (curl_easy_getinfo(exchange.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) ==
                CURLE_OK &&
            length > 0) {
            exchange.body.reserve(std::min(static_cast<std::size_t>(length), kMaxDocumentBytes));
        }
    }
    exchange.body.append(data, size * count);
    return size * count;
}

bool configure(CurlEasy& curl, const std::string& url, Exchange& exchange) {
    // libcurl sends only Host and its default "Accept: */*" unless asked
    // for more: no User-Agent, no Accept-Encoding, no cache headers. The
    // proxy variables of the environment apply because no proxy option is
    // set; the certificate store is the system's, built into libcurl.
    curl.http_only_following_redirects(kMaxRedirects)
        .set(CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs)
        .set(CURLOPT_TIMEOUT_MS, kTotalTimeoutMs)
        .set(CURLOPT_SSL_VERIFYPEER, 1L)
        .set(CURLOPT_SSL_VERIFYHOST, 2L)
        .set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxDocumentBytes))
        .set(CURLOPT_HEADERFUNCTION, on_header)
        .set(CURLOPT_HEADERDATA, &exchange)
        .set(CURLOPT_WRITEFUNCTION, on_body)
        .set(CURLOPT_WRITEDATA, &exchange);
    if (!curl.configured()) {
        return false;
    }
    // A malformed address is the request's failure, not the client's.
    const std::string address = request_address(url);
    const CURLcode code = curl_easy_setopt(curl.get(), CURLOPT_URL, address.c_str());
    return code == CURLE_OK || code == CURLE_URL_MALFORMAT;
}

} // namespace

std::expected<std::string, DocumentFailure> get_document(const std::string& url) {
    CurlEasy curl;
    Exchange exchange;
    exchange.curl = curl.get();
    if (!configure(curl, url, exchange)) {
        return std::unexpected(DocumentFailure::NoClient);
    }
    const CURLcode result = curl_easy_perform(curl.get());
    if (result == CURLE_FILESIZE_EXCEEDED || exchange.too_large) {
        return std::unexpected(DocumentFailure::Unavailable);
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
    if (is_valid_utf8(exchange.body)) {
        return std::move(exchange.body);
    }
    return to_utf8_lossy(exchange.body);
}

} // namespace varnis
