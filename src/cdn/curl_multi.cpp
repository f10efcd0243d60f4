/*
 * Runs one easy handle's transfer at a time through a multi handle it owns, and falls back to
 * curl_easy_perform when that handle was not made or refuses the easy one. perform adds the
 * handle, alternates curl_multi_perform with a wait of at most a second, and removes the handle
 * once its DONE message arrives.
 */
#include "cdn/curl_multi.h"

#include "cdn/curl_easy.h"

namespace varnis {

namespace {

// libcurl calls the progress callback at least this often while it waits,
// as curl_easy_perform does.
constexpr int kLongestWaitMs = 1000;

// Only out-of-memory has a matching easy code; any other multi failure reads as a bad call.
CURLcode as_transfer_code(CURLMcode code) {
    return code == CURLM_OUT_OF_MEMORY ? CURLE_OUT_OF_MEMORY : CURLE_BAD_FUNCTION_ARGUMENT;
}

} // namespace

CurlMulti::CurlMulti() {
    init_curl_once();
    multi_ = curl_multi_init();
}

CurlMulti::~CurlMulti() {
    if (multi_ != nullptr) {
        curl_multi_cleanup(multi_);
    }
}

CURLcode CurlMulti::perform(CURL* easy) {
    if (multi_ == nullptr || curl_multi_add_handle(multi_, easy) != CURLM_OK) {
        return curl_easy_perform(easy);
    }
    CURLcode result = CURLE_OK;
    for (;;) {
        int running = 0;
        if (const CURLMcode code = curl_multi_perform(multi_, &running); code != CURLM_OK) {
            result = as_transfer_code(code);
            break;
        }
        bool done = false;
        int left = 0;
        while (const CURLMsg* message = curl_multi_info_read(multi_, &left)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == easy) {
                result = message->data.result;
                done = true;
            }
        }
        // If running drops to zero with no DONE message for this handle, the result stays
        // CURLE_OK.
        if (done || running == 0) {
            break;
        }
        if (const CURLMcode code = curl_multi_wait(multi_, nullptr, 0, kLongestWaitMs, nullptr);
            code != CURLM_OK) {
            result = as_transfer_code(code);
            break;
        }
    }
    // The connection stays in the multi handle's cache for the next transfer.
    (void)curl_multi_remove_handle(multi_, easy);
    return result;
}

} // namespace varnis
