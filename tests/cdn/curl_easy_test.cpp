/*
 * Tests ResponseHeads, which is fed a response's head lines one at a time and reports the last
 * head's status and the first coding libcurl leaves undecoded. Each case wraps its header lines
 * between a 200 status line and the blank line that ends a head.
 */
#include "cdn/curl_easy.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace varnis {
namespace {

// The heads as libcurl hands them over, one line at a time.
ResponseHeads fed(const std::vector<std::string>& lines) {
    ResponseHeads heads;
    // feed's result is dropped because only the state it builds up is under test.
    for (const auto& line : lines) {
        (void)heads.feed(line);
    }
    return heads;
}

TEST(ResponseHeadsTest, BodyCodingNamesTheFirstCodingLibcurlHandsOverUndecoded) {
    struct Case {
        std::vector<std::string> headers;
        std::string coding;
    };
    // Header names match in any case and come back in canonical form. Identity, empty entries and
    // chunked in Transfer-Encoding are skipped, and parameters after ';' are cut. Each control or
    // non-ASCII byte becomes its own '?', so the two bytes after 'y' give two. Values stop at 40
    // characters. A later header is read when an earlier one names only identity.
    const std::vector<Case> cases = {
        {{}, ""},
        {{"Content-Encoding: gzip\r\n"}, "Content-Encoding: gzip"},
        {{"content-encoding:   BR \r\n"}, "Content-Encoding: BR"},
        {{"Content-Encoding: identity\r\n"}, ""},
        {{"Content-Encoding: identity, , deflate\r\n"}, "Content-Encoding: deflate"},
        {{"Content-Encoding: identity\r\n", "Content-Encoding: zstd\r\n"},
         "Content-Encoding: zstd"},
        {{"Transfer-Encoding: chunked\r\n"}, ""},
        {{"Transfer-Encoding: Identity, CHUNKED\r\n"}, ""},
        {{"Transfer-Encoding: gzip, chunked\r\n"}, "Transfer-Encoding: gzip"},
        {{"Transfer-Encoding: gzip;q=1\r\n"}, "Transfer-Encoding: gzip"},
        {{"Content-Encoding: chunked\r\n"}, "Content-Encoding: chunked"},
        {{"Content-Encoding: x\x01y\xC3\xA9\r\n"}, "Content-Encoding: x?y??"},
        {{"Content-Encoding: " + std::string(100, 'a') + "\r\n"},
         "Content-Encoding: " + std::string(40, 'a')},
        {{"X-Content-Encoding: gzip\r\n"}, ""},
    };
    for (const auto& c : cases) {
        std::vector<std::string> lines = {"HTTP/1.1 200 OK\r\n"};
        lines.insert(lines.end(), c.headers.begin(), c.headers.end());
        lines.push_back("\r\n");
        const auto heads = fed(lines);
        EXPECT_EQ(heads.final_status(), 200);
        EXPECT_EQ(heads.body_coding(), c.coding) << (c.headers.empty() ? "" : c.headers[0]);
    }
}

// A redirect's or an interim head's codings are not the final body's.
TEST(ResponseHeadsTest, BodyCodingIsThatOfTheFinalHead) {
    // Only the 206 head counts: the codings in the 100 and 302 heads are dropped once a new status
    // line begins.
    const auto heads =
        fed({"HTTP/1.1 100 Continue\r\n", "Content-Encoding: gzip\r\n", "\r\n",
             "HTTP/1.1 302 Found\r\n", "Location: /b\r\n", "Transfer-Encoding: gzip\r\n", "\r\n",
             "HTTP/1.1 206 Partial Content\r\n", "\r\n"});
    EXPECT_EQ(heads.final_status(), 206);
    EXPECT_EQ(heads.body_coding(), "");
}

} // namespace
} // namespace varnis
