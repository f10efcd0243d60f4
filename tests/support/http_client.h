#pragma once

#include <string>
#include <vector>

namespace varnis::test {

struct HttpResponse {
    long status = 0;
    std::string body;
    std::string error; // libcurl's text when the request failed
};

// Plain libcurl requests for tests; no proxy, short timeouts.
HttpResponse http_get(const std::string& url, const std::vector<std::string>& headers = {});
HttpResponse http_post(const std::string& url, const std::string& body,
                       const std::vector<std::string>& headers = {});

} // namespace varnis::test
