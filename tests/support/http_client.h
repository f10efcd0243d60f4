#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace varnis::test {

struct HttpResponse {
    long status = 0;
    // The response head exactly as received, status line to empty line.
    std::string head;
    std::string body;
    std::uint64_t body_bytes = 0;
    std::string error; // libcurl's text when the request failed
};

struct HttpRequest {
    std::string url;
    // "HEAD" is a real HEAD request; any other name is sent as written.
    std::string method = "GET";
    std::vector<std::string> headers;
    // False counts the body's bytes without keeping them.
    bool keep_body = true;
};

// Plain libcurl requests for tests: no proxy, the path sent as written.
HttpResponse http_request(const HttpRequest& request);
HttpResponse http_get(const std::string& url, const std::vector<std::string>& headers = {});
HttpResponse http_post(const std::string& url, const std::string& body,
                       const std::vector<std::string>& headers = {});

} // namespace varnis::test
