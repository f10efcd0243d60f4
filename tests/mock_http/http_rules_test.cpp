/*
 * Table tests of the mock server's pure request rules: percent decoding, the Range header, the
 * content type by extension, parsing of the request head, mapping a target to a file path, and
 * refusing paths. Each row is streamed on failure, and the parameterised cases print through
 * PrintTo, so a failing row names its own input.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "mock_http/byte_range.h"
#include "mock_http/content_type.h"
#include "mock_http/request_head.h"

namespace varnis::mock_http {
namespace {

using Range = std::optional<std::pair<std::uint64_t, std::uint64_t>>;

// Case texts in test names: ASCII, control and stray bytes escaped.
std::string printable(const std::string& text) {
    return nlohmann::json(text).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

// Incomplete or non-hex escapes such as "%4", "%zz" and a trailing "%" stay literal. In "%%41" the
// first '%' is kept and scanning resumes at the second, which decodes "%41" to "A".
TEST(PercentDecode, DecodesOnlyCompleteEscapes) {
    const std::pair<std::string, std::string> cases[] = {
        {"%41", "A"},
        {"a%2fb%2F", "a/b/"},
        {"%", "%"},
        {"abc%4", "abc%4"},
        {"%zz%4g", "%zz%4g"},
        {"100%", "100%"},
        {"a+b", "a+b"},
        {"%D0%BF%D1%80", "пр"},
        // A decoded byte that is not UTF-8 becomes U+FFFD.
        {"%FF.json", "\xef\xbf\xbd.json"},
        {"%00", std::string(1, '\0')},
        {"%%41", "%A"},
    };
    for (const auto& [text, decoded] : cases) {
        EXPECT_EQ(percent_decode(text), decoded) << text;
    }
}

struct RangeCase {
    std::string value;
    std::uint64_t length;
    Range expected;
};

// Lets gtest show a failing parameter as its header text and file length rather than as raw struct
// bytes.
void PrintTo(const RangeCase& c, std::ostream* os) {
    *os << printable(c.value) << " of " << c.length;
}

class RangeHeader : public ::testing::TestWithParam<RangeCase> {};

// The expected pair is the first and last byte index, both inclusive, or nullopt when the header
// must be ignored.
TEST_P(RangeHeader, AcceptsOnlyOneSatisfiableRange) {
    EXPECT_EQ(parse_range_header(GetParam().value, GetParam().length), GetParam().expected)
        << GetParam().value;
}

// With a length of kMax the last valid index is kMax - 1, so an end of 18446744073709551615 is
// clamped down to it. A start one past UINT64_MAX cannot be parsed and is refused.
constexpr std::uint64_t kMax = UINT64_MAX;

// Worked rows: "bytes=0-5000" of 1000 clamps the end to 999. A start equal to the length, the
// suffix form "-500", reversed bounds, several ranges, another unit, "Bytes" in a different case,
// spaces inside the spec and any range of an empty file all give nullopt. Outer whitespace and '+'
// signs on the numbers are accepted.
INSTANTIATE_TEST_SUITE_P(
    Cases, RangeHeader,
    ::testing::Values(
        RangeCase{"bytes=100-", 1000, Range{{100, 999}}},
        RangeCase{"bytes=0-0", 1000, Range{{0, 0}}},
        RangeCase{"bytes=0-5000", 1000, Range{{0, 999}}},
        RangeCase{"bytes=999-999", 1000, Range{{999, 999}}},
        RangeCase{"  bytes=+5-+6 ", 1000, Range{{5, 6}}},
        RangeCase{"bytes=0-18446744073709551615", kMax, Range{{0, kMax - 1}}},
        RangeCase{"bytes=1000-", 1000, std::nullopt}, RangeCase{"bytes=-500", 1000, std::nullopt},
        RangeCase{"bytes=5-2", 1000, std::nullopt}, RangeCase{"bytes=0-1,5-6", 1000, std::nullopt},
        RangeCase{"items=0-1", 1000, std::nullopt}, RangeCase{"Bytes=0-1", 1000, std::nullopt},
        RangeCase{"bytes= 0-1", 1000, std::nullopt}, RangeCase{"bytes=0 -1", 1000, std::nullopt},
        RangeCase{"bytes=0", 1000, std::nullopt}, RangeCase{"bytes=+-1", 1000, std::nullopt},
        RangeCase{"bytes=-0-1", 1000, std::nullopt}, RangeCase{"bytes=0x1-2", 1000, std::nullopt},
        RangeCase{"bytes=18446744073709551616-", kMax, std::nullopt},
        RangeCase{"bytes=0-", 0, std::nullopt}, RangeCase{"bytes=0-0", 0, std::nullopt}));

// Only an exact lower-case extension on the last path component counts: ".JPG", ".json.gz" and
// ".json" on a directory name all fall back to octet-stream.
TEST(ContentType, ByExactLowerCaseExtension) {
    const std::pair<const char*, const char*> cases[] = {
        {"manifest-macos.json", "application/json; charset=utf-8"},
        {"img/a.jpg", "image/jpeg"},
        {"a.jpeg", "image/jpeg"},
        {"a.png", "image/png"},
        {"trailer.mp4", "video/mp4"},
        {"a.JPG", "application/octet-stream"},
        {"a.json.gz", "application/octet-stream"},
        {"game.bin", "application/octet-stream"},
        {"README", "application/octet-stream"},
        {"dir.json/file", "application/octet-stream"},
        {"a.\xff.json", "application/octet-stream"},
    };
    for (const auto& [path, type] : cases) {
        EXPECT_EQ(content_type_for(path), type) << path;
    }
}

// The expected method, target and optional Range value for one raw request head.
struct HeadCase {
    std::string bytes;
    std::string method;
    std::string target;
    std::optional<std::string> range;
};

void PrintTo(const HeadCase& c, std::ostream* os) {
    *os << printable(c.bytes);
}

class RequestHeadParse : public ::testing::TestWithParam<HeadCase> {};

TEST_P(RequestHeadParse, ReadsMethodTargetAndRange) {
    const auto head = parse_request_head(GetParam().bytes);
    EXPECT_EQ(head.method, GetParam().method);
    EXPECT_EQ(head.target, GetParam().target);
    EXPECT_EQ(head.range, GetParam().range);
}

// The rows show several rules. Header names match in any case, with spaces around the name and
// value trimmed. The last Range header wins. A bare LF ends a line. A line without a colon is
// skipped. Nothing after the first empty line is read. Empty input defaults to GET and "/". The
// method keeps its case, and invalid bytes become U+FFFD.
INSTANTIATE_TEST_SUITE_P(
    Cases, RequestHeadParse,
    ::testing::Values(
        HeadCase{"GET /a.json HTTP/1.1\r\nHost: x\r\n\r\n", "GET", "/a.json", std::nullopt},
        HeadCase{"GET /a HTTP/1.1\r\nrAnGe:  bytes=1-2 \r\n\r\n", "GET", "/a", "bytes=1-2"},
        HeadCase{"GET /a HTTP/1.1\r\nRange: bytes=1-\r\nRange: bytes=5-\r\n\r\n", "GET", "/a",
                 "bytes=5-"},
        // Headers end at the first empty line.
        HeadCase{"GET /a HTTP/1.1\r\n\r\nRange: bytes=1-\r\n", "GET", "/a", std::nullopt},
        HeadCase{"GET /a\nRange:bytes=3-\n", "GET", "/a", "bytes=3-"},
        HeadCase{"GET /a HTTP/1.1\r\nno colon here\r\n Range : bytes=1-1\r\n", "GET", "/a",
                 "bytes=1-1"},
        HeadCase{"", "GET", "/", std::nullopt}, HeadCase{"   \r\n", "GET", "/", std::nullopt},
        HeadCase{"OPTIONS", "OPTIONS", "/", std::nullopt},
        HeadCase{"  head \t /x  HTTP/1.0 extra\r\n", "head", "/x", std::nullopt},
        HeadCase{"GET\xe3\x80\x80/x HTTP/1.1", "GET", "/x", std::nullopt},
        HeadCase{"G\xffT /\xfe HTTP/1.1", "G\xef\xbf\xbdT", "/\xef\xbf\xbd", std::nullopt}));

// The query is cut before decoding, so an encoded "%3F" survives as "?" in the name. Leading
// slashes are stripped before decoding too, so "%2Fetc" yields an absolute path, which
// is_forbidden_path then refuses.
TEST(RequestPath, DropsQueryAndLeadingSlashesThenDecodes) {
    const std::pair<const char*, const char*> cases[] = {
        {"/news.json?v=2", "news.json"},
        {"///news.json", "news.json"},
        {"/img/a%20b.png", "img/a b.png"},
        {"/%2Fetc/passwd", "/etc/passwd"},
        {"/a%3Fb?c", "a?b"},
        {"/", ""},
    };
    for (const auto& [target, path] : cases) {
        EXPECT_EQ(request_file_path(target), path) << target;
    }
}

// Any ".." substring is refused, even inside a name like "a..b.json". A single dot, a hidden file
// and the empty path pass.
TEST(ForbiddenPath, DotDotAnywhereOrAnAbsolutePath) {
    for (const char* path : {"../x", "a/../b", "a..b.json", "..", "/etc/passwd", "x/.."}) {
        EXPECT_TRUE(is_forbidden_path(path)) << path;
    }
    for (const char* path : {"news.json", "a/b.c/d", ".hidden", "./x", ""}) {
        EXPECT_FALSE(is_forbidden_path(path)) << path;
    }
}

} // namespace
} // namespace varnis::mock_http
