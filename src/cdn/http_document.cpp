#include "cdn/http_document.h"

#include <strings.h>

#include <cstddef>
#include <mutex>
#include <string_view>

#include <curl/curl.h>

#include "core/utf8.h"

namespace varnis {

namespace {

constexpr long kConnectTimeoutMs = 2'000;
constexpr long kTotalTimeoutMs = 8'000;
constexpr long kMaxRedirects = 10;
// Documents are small; a larger body is refused like an unreachable server
// (and the cache used), never held in memory whole.
constexpr std::size_t kMaxDocumentBytes = 32 * 1024 * 1024;

// Follows the response heads as libcurl hands them over, so a failure can be
// placed before or after the final response: the body of a followed
// redirect and interim 1xx heads do not count.
struct Exchange {
    long status = 0;
    bool in_head = false;
    bool has_location = false;
    bool final_head = false;
    long final_status = 0;
    bool too_large = false;
    std::string body;

    bool final_is_error() const { return final_head && final_status >= 400 && final_status <= 599; }
};

long parse_status(std::string_view status_line) {
    const auto space = status_line.find(' ');
    if (space == std::string_view::npos) {
        return 0;
    }
    long status = 0;
    for (std::size_t i = space + 1; i < status_line.size() && i < space + 4; ++i) {
        const char c = status_line[i];
        if (c < '0' || c > '9') {
            return 0;
        }
        status = status * 10 + (c - '0');
    }
    return status;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& exchange = *static_cast<Exchange*>(user);
    const std::size_t length = size * count;
    const std::string_view line(data, length);
    if (line.starts_with("HTTP/")) {
        exchange.in_head = true;
        exchange.has_location = false;
        exchange.status = parse_status(line);
    } else if (line == "\r\n" || line == "\n") {
        if (exchange.in_head) {
            exchange.in_head = false;
            const bool interim = exchange.status < 200;
            const bool followed =
                exchange.status >= 300 && exchange.status < 400 && exchange.has_location;
            if (!interim && !followed) {
                exchange.final_head = true;
                exchange.final_status = exchange.status;
            }
        }
    } else if (exchange.in_head && line.size() >= 9 &&
               ::strncasecmp(line.data(), "location:", 9) == 0) {
        exchange.has_location = true;
    }
    return length;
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
    exchange.body.append(data, size * count);
    return size * count;
}

void init_curl_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

class EasyHandle {
public:
    EasyHandle() : handle_(curl_easy_init()) {}
    ~EasyHandle() {
        if (handle_ != nullptr) {
            curl_easy_cleanup(handle_);
        }
    }
    EasyHandle(const EasyHandle&) = delete;
    EasyHandle& operator=(const EasyHandle&) = delete;

    CURL* get() const { return handle_; }

private:
    CURL* handle_;
};

bool configure(CURL* curl, const std::string& url, Exchange& exchange) {
    // libcurl sends only Host and its default "Accept: */*" unless asked
    // for more: no User-Agent, no Accept-Encoding, no cache headers. The
    // proxy variables of the environment apply because no proxy option is
    // set; the certificate store is the system's, built into libcurl.
    const CURLcode codes[] = {
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str()),
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https"),
        curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https"),
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L),
        curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects),
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs),
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, kTotalTimeoutMs),
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L),
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L),
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L),
        curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L),
        curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE,
                         static_cast<curl_off_t>(kMaxDocumentBytes)),
        curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header),
        curl_easy_setopt(curl, CURLOPT_HEADERDATA, &exchange),
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body),
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &exchange),
    };
    for (const CURLcode code : codes) {
        // A malformed address is the request's failure, not the client's.
        if (code != CURLE_OK && code != CURLE_URL_MALFORMAT) {
            return false;
        }
    }
    return true;
}

} // namespace

std::expected<std::string, DocumentFailure> get_document(const std::string& url) {
    init_curl_once();
    EasyHandle curl;
    Exchange exchange;
    if (curl.get() == nullptr || !configure(curl.get(), url, exchange)) {
        return std::unexpected(DocumentFailure::NoClient);
    }
    const CURLcode result = curl_easy_perform(curl.get());
    if (result == CURLE_FILESIZE_EXCEEDED || exchange.too_large) {
        return std::unexpected(DocumentFailure::Unavailable);
    }
    if (result != CURLE_OK) {
        const bool after_final_head =
            exchange.final_head && !exchange.final_is_error() && result != CURLE_TOO_MANY_REDIRECTS;
        return std::unexpected(after_final_head ? DocumentFailure::ReadFailed
                                                : DocumentFailure::Unavailable);
    }
    long status = exchange.final_status;
    if (!exchange.final_head) {
        curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
    }
    if (status >= 400 && status <= 599) {
        return std::unexpected(DocumentFailure::Unavailable);
    }
    return to_utf8_lossy(exchange.body);
}

} // namespace varnis
