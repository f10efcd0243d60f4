/*
 * Wraps one libcurl easy handle and reads response heads. The handle initializes libcurl once per
 * process and restricts transfers and redirects to HTTP and HTTPS. It runs alone or through a
 * multi handle and reports errors from its error buffer first. ResponseHeads is fed header lines
 * one at a time, and each status line starts a fresh head. It signals the end only of the final
 * head, skipping interim and followed-redirect heads, while noting the content type and the first
 * real body coding.
 */
#include "cdn/curl_easy.h"

#include <mutex>
#include <string>

#include "cdn/curl_multi.h"
#include "core/ascii_case.h"

namespace varnis {

void init_curl_once() {
    static std::once_flag once;
    // call_once keeps curl_global_init to one call even when handles are first made on several
    // threads at once.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

namespace {

long parse_status(std::string_view status_line) {
    const auto space = status_line.find(' ');
    if (space == std::string_view::npos) {
        return 0;
    }
    long status = 0;
    // Up to three digits after the first space are read: "HTTP/1.1 404 Not Found" gives 404, and a
    // non-digit among them gives 0.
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
    // The colon must follow the name directly, so "location:" matches in any case but "locations:"
    // does not.
    return line.size() > name.size() && line[name.size()] == ':' &&
           equals_ignoring_ascii_case(line.substr(0, name.size()), name);
}

std::string_view trimmed(std::string_view text) {
    const auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && is_space(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && is_space(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

std::string_view header_value(std::string_view line) {
    // Called only after header_named, so a colon exists.
    return trimmed(line.substr(line.find(':') + 1));
}

bool is_token_byte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// A coding as a message may show it: the server chose the bytes.
std::string shown_coding(std::string_view coding) {
    constexpr std::size_t kLongest = 40;
    std::string out;
    // At most 40 bytes are shown, and each byte outside the token set shows as "?".
    for (const char c : coding.substr(0, kLongest)) {
        out += is_token_byte(c) ? c : '?';
    }
    return out;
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
    // Cleared so error_text cannot report a previous transfer's message.
    error_[0] = '\0';
    return curl_easy_perform(handle_);
}

CURLcode CurlEasy::perform(CurlMulti& transfers) {
    if (!configured()) {
        return first_failure();
    }
    error_[0] = '\0';
    return transfers.perform(handle_);
}

std::string CurlEasy::error_text(CURLcode code) const {
    if (error_[0] != '\0') {
        return error_;
    }
    return curl_easy_strerror(code);
}

ResponseHeads::Line ResponseHeads::feed(std::string_view line) {
    // Values from an earlier head, such as a redirect or a 100 Continue, are dropped here.
    if (line.starts_with("HTTP/")) {
        in_head_ = true;
        has_location_ = false;
        content_type_.clear();
        body_coding_.clear();
        status_ = parse_status(line);
        return Line::Other;
    }
    if (!in_head_) {
        return Line::Other;
    }
    if (line == "\r\n" || line == "\n") {
        in_head_ = false;
        const bool interim = status_ < 200;
        // Example: a 301 with Location is followed and skipped, a 301 without one is final, and a
        // 100 is interim.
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
    } else if (header_named(line, "content-encoding")) {
        note_codings("Content-Encoding", header_value(line), false);
    } else if (header_named(line, "transfer-encoding")) {
        note_codings("Transfer-Encoding", header_value(line), true);
    }
    return Line::Other;
}

// A list of codings, separated by commas, possibly with parameters.
void ResponseHeads::note_codings(std::string_view header, std::string_view value, bool transfer) {
    // The first coding that is neither identity nor, for Transfer-Encoding, chunked is kept, and
    // later ones in any header are ignored until the next status line: "gzip, chunked" keeps
    // "Transfer-Encoding: gzip".
    while (body_coding_.empty() && !value.empty()) {
        const auto comma = value.find(',');
        std::string_view item = value.substr(0, comma);
        value = comma == std::string_view::npos ? std::string_view() : value.substr(comma + 1);
        // Parameters after ";" are dropped before the comparison.
        const std::string_view coding = trimmed(item.substr(0, item.find(';')));
        if (coding.empty() || equals_ignoring_ascii_case(coding, "identity") ||
            (transfer && equals_ignoring_ascii_case(coding, "chunked"))) {
            continue;
        }
        body_coding_ = std::string(header) + ": " + shown_coding(coding);
    }
}

} // namespace varnis
