#include "cdn/curl_easy.h"

#include <mutex>

#include "core/ascii_case.h"

namespace varnis {

namespace {

void init_curl_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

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

bool header_named(std::string_view line, std::string_view name) {
    return line.size() > name.size() && line[name.size()] == ':' &&
           equals_ignoring_ascii_case(line.substr(0, name.size()), name);
}

std::string_view header_value(std::string_view line) {
    line.remove_prefix(line.find(':') + 1);
    const auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!line.empty() && is_space(line.front())) {
        line.remove_prefix(1);
    }
    while (!line.empty() && is_space(line.back())) {
        line.remove_suffix(1);
    }
    return line;
}

} // namespace

CurlEasy::CurlEasy() {
    init_curl_once();
    handle_ = curl_easy_init();
}

CurlEasy::~CurlEasy() {
    if (handle_ != nullptr) {
        curl_easy_cleanup(handle_);
    }
}

CurlEasy& CurlEasy::http_only_following_redirects(long max_redirects) {
    return set(CURLOPT_PROTOCOLS_STR, "http,https")
        .set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https")
        .set(CURLOPT_FOLLOWLOCATION, 1L)
        .set(CURLOPT_MAXREDIRS, max_redirects)
        .set(CURLOPT_NOSIGNAL, 1L)
        // A proxy's answer to CONNECT is no response of the server's: the
        // heads are never shown, so it cannot pass for the final one.
        .set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L)
        .set(CURLOPT_ERRORBUFFER, error_);
}

CURLcode CurlEasy::perform() {
    if (!configured()) {
        return first_failure();
    }
    error_[0] = '\0';
    return curl_easy_perform(handle_);
}

std::string CurlEasy::error_text(CURLcode code) const {
    if (error_[0] != '\0') {
        return error_;
    }
    return curl_easy_strerror(code);
}

ResponseHeads::Line ResponseHeads::feed(std::string_view line) {
    if (line.starts_with("HTTP/")) {
        in_head_ = true;
        has_location_ = false;
        content_type_.clear();
        status_ = parse_status(line);
        return Line::Other;
    }
    if (!in_head_) {
        return Line::Other;
    }
    if (line == "\r\n" || line == "\n") {
        in_head_ = false;
        const bool interim = status_ < 200;
        const bool followed = status_ >= 300 && status_ <= 399 && has_location_;
        if (interim || followed) {
            return Line::Other;
        }
        final_head_ = true;
        final_status_ = status_;
        return Line::FinalHeadEnd;
    }
    if (header_named(line, "location")) {
        has_location_ = true;
    } else if (header_named(line, "content-type")) {
        content_type_ = std::string(header_value(line));
    }
    return Line::Other;
}

} // namespace varnis
