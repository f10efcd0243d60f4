/*
 * Sends one HTTP request through a libcurl easy handle and returns what came back as an
 * HttpResponse. All three public functions go through perform, which sets the options, registers
 * two callbacks that fill the response's head and body, and frees the handle before returning. A
 * transport failure does not throw: it leaves libcurl's message in error, next to whatever status
 * the handle reported.
 */
#include "support/http_client.h"

#include <curl/curl.h>

namespace varnis::test {

namespace {

// Lets the body callback reach both the response and the keep-body choice through its single user
// pointer.
struct Collected {
    HttpResponse* response;
    bool keep_body;
};

// Appends each header line as libcurl hands it over; returning the full byte count tells libcurl
// to go on.
size_t collect_head(char* data, size_t size, size_t count, void* user) {
    static_cast<HttpResponse*>(user)->head.append(data, size * count);
    return size * count;
}

// Counts every body byte even when keep_body is false, so a large download can be measured without
// holding it in memory.
size_t collect_body(char* data, size_t size, size_t count, void* user) {
    auto& collected = *static_cast<Collected*>(user);
    collected.response->body_bytes += size * count;
    if (collected.keep_body) {
        collected.response->body.append(data, size * count);
    }
    return size * count;
}

// A non-null post_body makes the request a POST, whatever request.method says.
HttpResponse perform(const HttpRequest& request, const std::string* post_body) {
    HttpResponse response;
    Collected collected{&response, request.keep_body};
    CURL* curl = curl_easy_init();
    if (curl == nullptr) {
        response.error = "curl_easy_init failed";
        return response;
    }
    curl_slist* header_list = nullptr;
    for (const auto& header : request.headers) {
        header_list = curl_slist_append(header_list, header.c_str());
    }
    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    // "*" bypasses any proxy named in the environment, so loopback servers are reached directly.
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    // Sends segments such as "/../" in the path unchanged instead of letting libcurl collapse
    // them.
    curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 120L);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, collect_head);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &response);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &collected);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, header_list);
    if (post_body != nullptr) {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, post_body->c_str());
        // The explicit size means the body is not measured by strlen, so a body with zero bytes in
        // it is sent whole.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(post_body->size()));
    } else if (request.method == "HEAD") {
        // Makes libcurl send HEAD and not wait for a body.
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    } else if (request.method != "GET") {
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    const CURLcode rc = curl_easy_perform(curl);
    if (rc != CURLE_OK) {
        response.error = curl_easy_strerror(rc);
    }
    // Read even after a failure; libcurl reports 0 when no response arrived.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
    curl_slist_free_all(header_list);
    curl_easy_cleanup(curl);
    return response;
}

} // namespace

HttpResponse http_request(const HttpRequest& request) {
    return perform(request, nullptr);
}

HttpResponse http_get(const std::string& url, const std::vector<std::string>& headers) {
    return perform({url, "GET", headers, true}, nullptr);
}

HttpResponse http_post(const std::string& url, const std::string& body,
                       const std::vector<std::string>& headers) {
    return perform({url, "POST", headers, true}, &body);
}

} // namespace varnis::test
