/*
 * Tests that CurlEasy::perform run through a shared CurlMulti ends exactly as a lone
 * curl_easy_perform does, and that later transfers reuse an open connection. The fixture writes
 * two files and serves them with a local nginx. set_up gives every handle the same
 * redirect-following setup, with the body collected into a string.
 */
#include "cdn/curl_multi.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "cdn/curl_easy.h"
#include "support/direct_connection_env.h"
#include "support/loopback_port.h"
#include "support/nginx_server.h"
#include "support/sandbox.h"

namespace varnis {
namespace {

class CurlMultiTest : public test::SandboxTest {
protected:
    CurlMultiTest() {
        test::write_file("site/a.bin", std::string(5000, 'a'));
        test::write_file("site/b.bin", "bee");
        // Members are built before the constructor body, so direct_ is in place and the files
        // exist before the server starts.
        nginx_ = std::make_unique<test::NginxServer>("site", "nginx-state");
    }

    std::string url(const std::string& path) const { return nginx_->base_url() + path; }

    test::DirectConnectionEnv direct_;
    std::unique_ptr<test::NginxServer> nginx_;
};

// Write callback: it appends size*count bytes and returns that count, which libcurl takes to mean
// every byte was handled.
size_t keep_body(char* data, size_t size, size_t count, void* body) {
    static_cast<std::string*>(body)->append(data, size * count);
    return size * count;
}

// Returning 0, fewer bytes than were handed over, makes libcurl end the transfer with
// CURLE_WRITE_ERROR.
size_t refuse_body(char*, size_t, size_t, void*) {
    return 0;
}

// A nonzero return from the progress callback aborts the transfer with CURLE_ABORTED_BY_CALLBACK.
int stop_at_once(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return 1;
}

// A request as the installer sets one up, with the body kept in `body`.
void set_up(CurlEasy& curl, const std::string& address, std::string& body) {
    curl.http_only_following_redirects(10)
        .set(CURLOPT_URL, address.c_str())
        .set(CURLOPT_WRITEFUNCTION, &keep_body)
        .set(CURLOPT_WRITEDATA, &body);
}

TEST_F(CurlMultiTest, LaterTransfersReuseTheFirstOnesConnection) {
    CurlMulti transfers;
    CurlEasy curl;
    // Three transfers run on one handle: the 5000-byte file, the 3-byte file, then the range from
    // byte 4998 of the first file. That range yields the last two bytes, "aa", with status 206. A
    // nullptr range clears the previous one.
    for (const auto& [path, expected] :
         {std::pair{"/a.bin", std::string(5000, 'a')}, {"/b.bin", "bee"}, {"/a.bin", ""}}) {
        std::string body;
        set_up(curl, url(path), body);
        curl.set(CURLOPT_RANGE, expected.empty() ? "4998-" : nullptr);
        ASSERT_EQ(curl.perform(transfers), CURLE_OK) << path;
        EXPECT_EQ(body, expected.empty() ? "aa" : expected) << path;
        long status = 0;
        curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
        EXPECT_EQ(status, expected.empty() ? 206 : 200) << path;
    }
    long connects = -1;
    // CURLINFO_NUM_CONNECTS counts the new connections the last transfer made, so 0 shows it
    // reused an existing one.
    curl_easy_getinfo(curl.get(), CURLINFO_NUM_CONNECTS, &connects);
    EXPECT_EQ(connects, 0);
}

// Every way a transfer ends reads as curl_easy_perform tells it.
TEST_F(CurlMultiTest, EndsAsCurlEasyPerformEnds) {
    // The refused case relies on nothing listening at the port free_loopback_port gives.
    const std::string refused = "http://127.0.0.1:" + std::to_string(test::free_loopback_port());
    struct Case {
        std::string name;
        std::string address;
        void (*extra)(CurlEasy&);
        CURLcode expected;
    };
    // The missing file still ends with CURLE_OK, because a 404 response is not a transfer error
    // here. The bad address lacks its closing bracket.
    const std::vector<Case> cases = {
        {"whole body", url("/a.bin"), [](CurlEasy&) {}, CURLE_OK},
        {"missing file", url("/none.bin"), [](CurlEasy&) {}, CURLE_OK},
        {"refused connection", refused + "/a.bin", [](CurlEasy&) {}, CURLE_COULDNT_CONNECT},
        {"body refused", url("/a.bin"),
         [](CurlEasy& curl) { curl.set(CURLOPT_WRITEFUNCTION, &refuse_body); }, CURLE_WRITE_ERROR},
        {"stopped by progress", url("/a.bin"),
         [](CurlEasy& curl) {
             curl.set(CURLOPT_NOPROGRESS, 0L).set(CURLOPT_XFERINFOFUNCTION, &stop_at_once);
         },
         CURLE_ABORTED_BY_CALLBACK},
        {"bad address", "http://[::1", [](CurlEasy&) {}, CURLE_URL_MALFORMAT},
    };
    // One multi handle serves every case, so an earlier failure must leave later transfers through
    // it unaffected.
    CurlMulti transfers;
    for (const auto& c : cases) {
        std::string through_multi;
        std::string alone;
        CurlEasy reused;
        set_up(reused, c.address, through_multi);
        c.extra(reused);
        CurlEasy single;
        set_up(single, c.address, alone);
        c.extra(single);
        EXPECT_EQ(single.perform(), c.expected) << c.name;
        EXPECT_EQ(reused.perform(transfers), c.expected) << c.name;
        // Both paths must also deliver the same body bytes, including the partial bodies of the
        // failing cases.
        EXPECT_EQ(through_multi, alone) << c.name;
    }
}

} // namespace
} // namespace varnis
