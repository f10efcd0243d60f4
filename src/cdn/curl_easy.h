#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <curl/curl.h>

namespace varnis {

class CurlMulti;

// libcurl's global set-up, once per process, before its first handle.
void init_curl_once();

// The one owner of a libcurl easy handle, for every client of the launcher
// (documents, images, game files). libcurl's global set-up runs once, before
// the first handle. Every option goes through `set`, which keeps the first
// failure; a client that finds `configured()` false was not built.
class CurlEasy {
public:
    CurlEasy();
    ~CurlEasy();
    CurlEasy(const CurlEasy&) = delete;
    CurlEasy& operator=(const CurlEasy&) = delete;

    CURL* get() const { return handle_; }

    template <typename Value> CurlEasy& set(CURLoption option, Value value) {
        if (handle_ == nullptr) {
            return *this;
        }
        const CURLcode code = curl_easy_setopt(handle_, option, value);
        if (code != CURLE_OK && first_failure_ == CURLE_OK) {
            first_failure_ = code;
        }
        return *this;
    }

    // The handle exists and no option was refused.
    bool configured() const { return handle_ != nullptr && first_failure_ == CURLE_OK; }
    CURLcode first_failure() const {
        return handle_ == nullptr ? CURLE_FAILED_INIT : first_failure_;
    }

    // The launcher's rule for every request: http and https only, for the
    // address asked for and for each redirect followed (at most
    // `max_redirects` in a row); a proxy's CONNECT heads kept from the header
    // callback; no signals, and libcurl's own error text kept for
    // `error_text`.
    CurlEasy& http_only_following_redirects(long max_redirects);

    // Runs the request; clears the error text first.
    CURLcode perform();
    // The same through `transfers`, which keeps the connection for the
    // handle's next request.
    CURLcode perform(CurlMulti& transfers);
    // libcurl's detailed text for the last failure, or its generic one.
    std::string error_text(CURLcode code) const;

private:
    CURL* handle_;
    CURLcode first_failure_ = CURLE_OK;
    char error_[CURL_ERROR_SIZE] = {};
};

// Follows the response heads as libcurl hands them to a header callback, so
// that the final response is told apart from interim (1xx) heads and from
// redirects that libcurl follows (3xx with a Location). Fed every header
// line of the transfer, in order.
class ResponseHeads {
public:
    enum class Line {
        // Inside a head, or the end of a head that does not count.
        Other,
        // The empty line that ends the final response's head.
        FinalHeadEnd,
    };

    Line feed(std::string_view line);

    bool final_head_seen() const { return final_head_; }
    // The final response's status; 0 before its head is complete.
    long final_status() const { return final_head_ ? final_status_ : 0; }
    // The Content-Type value of the head being read (or of the final one),
    // less surrounding white space; empty when it had none.
    const std::string& content_type() const { return content_type_; }
    // The first coding of the head's body that libcurl, asked for none,
    // hands over as it came: a content coding other than "identity" or a
    // transfer coding other than "chunked" and "identity", with its header's
    // name ("Content-Encoding: gzip"); empty when the body is the resource
    // itself. Bytes outside an HTTP token show as "?".
    const std::string& body_coding() const { return body_coding_; }

private:
    void note_codings(std::string_view header, std::string_view value, bool transfer);

    bool in_head_ = false;
    bool has_location_ = false;
    bool final_head_ = false;
    long status_ = 0;
    long final_status_ = 0;
    std::string content_type_;
    std::string body_coding_;
};

} // namespace varnis
