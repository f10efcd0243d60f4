#pragma once

#include <curl/curl.h>

namespace varnis {

// Runs the transfers of easy handles one at a time through a multi handle of
// its own, which keeps their connections for the next transfer as
// curl_easy_perform's does. curl_easy_perform also looks at a wake-up socket
// before each transfer, which nothing here ever wakes: one system call for
// every file of an install.
class CurlMulti {
public:
    CurlMulti();
    ~CurlMulti();
    CurlMulti(const CurlMulti&) = delete;
    CurlMulti& operator=(const CurlMulti&) = delete;

    // Runs the transfer `easy` is set up for to its end and gives the code
    // curl_easy_perform would give. Blocks the calling thread.
    CURLcode perform(CURL* easy);

private:
    CURLM* multi_ = nullptr;
};

} // namespace varnis
