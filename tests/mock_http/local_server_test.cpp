/*
 * End-to-end tests of the local mock server, started over a sandbox with a content directory and a
 * mock fallback directory. Port 0 lets the system choose the port, and the server reports it back.
 * Each response case is compared byte for byte through three clients: a raw socket, libcurl, and
 * the curl program. Headers must therefore be exact in text and order. Further tests cover content
 * types, an oversized head answered with 431, silent connections, per-connection lookup of the
 * content directory, a port clash, over a thousand idle connections under a raised descriptor
 * limit, and streaming a sparse 300 MiB file while keeping peak memory bounded.
 */
#include "mock_http/local_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/descriptor_limit.h"
#include "core/posix_io.h"
#include "platform/process_spawn.h"
#include "support/http_client.h"
#include "support/idle_connections.h"
#include "support/sandbox.h"

namespace varnis::mock_http {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

// Sends `request` as is and returns everything the server wrote before it
// closed the connection.
std::string raw_exchange(std::uint16_t port, std::string_view request) {
    // The server closes the connection after answering, so reading to end of stream collects
    // exactly one whole response.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // On a failed connect this returns a marker that no expected answer equals, so the comparing
    // test fails and shows the cause.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return "connect failed";
    }
    // An empty request shuts down the write side instead, so the server sees end of stream before
    // any byte arrives.
    if (!request.empty()) {
        (void)!::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    } else {
        ::shutdown(fd, SHUT_WR);
    }
    std::string answer;
    char buffer[65536];
    // The loop stops at end of stream (0) and also at an error (-1), and returns whatever was read
    // up to that point.
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) {
        answer.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return answer;
}

// One request with libcurl; the transfer itself must succeed.
test::HttpResponse curl_exchange(const std::string& url, const std::string& method = "GET",
                                 const std::vector<std::string>& headers = {},
                                 bool keep_body = true) {
    // With keep_body false only the body's byte count is kept, in body_bytes, which the large-file
    // test relies on.
    auto response = test::http_request({url, method, headers, keep_body});
    EXPECT_EQ(response.error, "") << url;
    return response;
}

// The curl program's whole output of `curl -i` (head and body) for the
// arguments given.
std::string curl_program(std::vector<std::string> arguments) {
    const fs::path out = fs::absolute("curl-output");
    // -q ignores any curl config file. -s silences progress. -i writes the head into the output.
    // --noproxy "*" keeps a proxy set in the environment off the loopback address. --path-as-is
    // sends "/../" targets unnormalised, so the server sees them as written.
    std::vector<std::string> argv = {"-q", "-s",           "-i", "--noproxy",
                                     "*",  "--path-as-is", "-o", out.string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const auto pid = platform::spawn_process({"curl", argv, std::nullopt, {}});
    EXPECT_TRUE(pid.has_value());
    int status = 0;
    if (pid) {
        ::waitpid(*pid, &status, 0);
    }
    // A nonzero exit from curl means the transfer itself failed, which would make the output
    // comparison meaningless.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    std::string output = read_file(out);
    fs::remove(out);
    return output;
}

// The OPTIONS answer carries the CORS headers and Accept-Ranges but no Content-Type and no body.
constexpr std::string_view kOptionsHead = "HTTP/1.1 204 No Content\r\n"
                                          "Access-Control-Allow-Origin: *\r\n"
                                          "Access-Control-Allow-Headers: Range, Content-Type\r\n"
                                          "Accept-Ranges: bytes\r\n"
                                          "Content-Length: 0\r\n\r\n";
// Unlike 404, the 403 answer carries no Access-Control-Allow-Origin header.
constexpr std::string_view kForbiddenHead = "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n";
constexpr std::string_view kNotFoundHead =
    "HTTP/1.1 404 Not Found\r\nAccess-Control-Allow-Origin: *\r\nContent-Length: 0\r\n\r\n";

std::string ok_head(std::string_view type, std::uint64_t length) {
    return fmt::format("HTTP/1.1 200 OK\r\nContent-Type: {}\r\nAccept-Ranges: bytes\r\n"
                       "Access-Control-Allow-Origin: *\r\nContent-Length: {}\r\n\r\n",
                       type, length);
}

// Content-Length is the inclusive span: bytes 10-19 give 19 - 10 + 1 = 10.
std::string partial_head(std::string_view type, std::uint64_t first, std::uint64_t last,
                         std::uint64_t length) {
    return fmt::format("HTTP/1.1 206 Partial Content\r\nContent-Type: {}\r\n"
                       "Content-Range: bytes {}-{}/{}\r\nAccept-Ranges: bytes\r\n"
                       "Access-Control-Allow-Origin: *\r\nContent-Length: {}\r\n\r\n",
                       type, first, last, length, last - first + 1);
}

constexpr std::string_view kBinary = "application/octet-stream";
constexpr std::string_view kJson = "application/json; charset=utf-8";

class LocalServer : public test::SandboxTest {
protected:
    // Byte i of data.bin is i % 251, so slice() can rebuild any expected part from the same rule.
    // secret.json sits in the sandbox root, outside both served directories.
    LocalServer() {
        for (int i = 0; i < 1000; ++i) {
            data_.push_back(static_cast<char>(i % 251));
        }
        write_file("content/data.bin", data_);
        write_file("content/news.json", kNews);
        write_file("content/both.json", "from content");
        write_file("mock/both.json", "from mock");
        write_file("mock/only-mock.json", "mock only");
        write_file("content/a..b.json", "dots");
        write_file("secret.json", "outside");
        fs::path content = sandbox_path() / "content";
        // The resolver lambda is called again for each connection and returns the same content
        // path every time.
        port_ = *start_local_server({0, sandbox_path() / "mock", [content] { return content; }});
    }

    std::string url(std::string_view target) const {
        return fmt::format("http://127.0.0.1:{}{}", port_, target);
    }
    std::string raw(std::string_view request) const { return raw_exchange(port_, request); }

    // Twelve bytes long, which matches ok_head(kJson, 12) in the cases below.
    static constexpr std::string_view kNews = "{\"items\":[]}";
    std::string data_;
    std::uint16_t port_ = 0;
};

struct HeadCase {
    std::string name;
    std::string method;
    std::string target;
    std::optional<std::string> range;
    std::string head;
    std::string body;
};

void PrintTo(const HeadCase& c, std::ostream* os) {
    *os << c.name;
}

class ResponseHeads : public LocalServer, public ::testing::WithParamInterface<HeadCase> {};

// The raw socket checks the wire text, head and body together. libcurl checks them apart. The curl
// program checks its -i output, which holds both.
TEST_P(ResponseHeads, AreExactWithEveryClient) {
    const auto& c = GetParam();
    std::vector<std::string> headers;
    std::string raw_request = fmt::format("{} {} HTTP/1.1\r\nHost: x\r\n", c.method, c.target);
    if (c.range) {
        headers.push_back("Range: " + *c.range);
        raw_request += "Range: " + *c.range + "\r\n";
    }
    raw_request += "\r\n";

    EXPECT_EQ(raw(raw_request), c.head + c.body);

    const auto exchange = curl_exchange(url(c.target), c.method, headers);
    EXPECT_EQ(exchange.head, c.head);
    EXPECT_EQ(exchange.body, c.body);

    std::vector<std::string> arguments;
    // The curl program sends HEAD through -I and any other method other than GET through -X.
    if (c.method == "HEAD") {
        arguments.push_back("-I");
    } else if (c.method != "GET") {
        arguments.insert(arguments.end(), {"-X", c.method});
    }
    if (c.range) {
        arguments.insert(arguments.end(), {"-H", "Range: " + *c.range});
    }
    arguments.push_back(url(c.target));
    EXPECT_EQ(curl_program(arguments), c.head + c.body);
}

// Bytes first to first + count - 1 of data.bin; for example, slice(100, 900) is bytes 100 to 999.
std::string slice(std::size_t first, std::size_t count) {
    std::string data;
    for (std::size_t i = first; i < first + count; ++i) {
        data.push_back(static_cast<char>(i % 251));
    }
    return data;
}

std::vector<HeadCase> head_cases() {
    const std::string whole = slice(0, 1000);
    const std::string all = ok_head(kBinary, 1000);
    // The rows show several rules. OPTIONS is answered even for a forbidden or missing target. Any
    // method except OPTIONS and upper-case HEAD is served like GET, lower-case "head" included.
    // The query and leading slashes are dropped. Traversal is refused after decoding. A decoded
    // NUL in the name gives 404. A file in content wins over the same name in mock.
    std::vector<HeadCase> cases = {
        {"Options", "OPTIONS", "/data.bin", std::nullopt, std::string(kOptionsHead), ""},
        {"OptionsOfNothing", "OPTIONS", "/../missing", std::nullopt, std::string(kOptionsHead), ""},
        {"Json", "GET", "/news.json", std::nullopt, ok_head(kJson, 12), "{\"items\":[]}"},
        {"QueryDropped", "GET", "/news.json?v=3&x=/..", std::nullopt, ok_head(kJson, 12),
         "{\"items\":[]}"},
        {"SlashesDropped", "GET", "///news.json", std::nullopt, ok_head(kJson, 12),
         "{\"items\":[]}"},
        {"Whole", "GET", "/data.bin", std::nullopt, all, whole},
        {"Head", "HEAD", "/data.bin", std::nullopt, all, ""},
        {"HeadOfRange", "HEAD", "/data.bin", "bytes=10-19", partial_head(kBinary, 10, 19, 1000),
         ""},
        {"LowerCaseHeadIsGet", "head", "/data.bin", std::nullopt, all, whole},
        {"AnyMethodIsGet", "DELETE", "/news.json", std::nullopt, ok_head(kJson, 12),
         "{\"items\":[]}"},
        {"RangeFrom", "GET", "/data.bin", "bytes=100-", partial_head(kBinary, 100, 999, 1000),
         slice(100, 900)},
        {"RangeOneByte", "GET", "/data.bin", "bytes=0-0", partial_head(kBinary, 0, 0, 1000),
         slice(0, 1)},
        {"RangeClamped", "GET", "/data.bin", "bytes=0-5000", partial_head(kBinary, 0, 999, 1000),
         whole},
        {"RangeInside", "GET", "/data.bin", "bytes=500-501", partial_head(kBinary, 500, 501, 1000),
         slice(500, 2)},
        {"DotDot", "GET", "/../secret.json", std::nullopt, std::string(kForbiddenHead), ""},
        {"EncodedDotDot", "GET", "/%2e%2e/secret.json", std::nullopt, std::string(kForbiddenHead),
         ""},
        {"EncodedLeadingSlash", "GET", "/%2Fetc/hostname", std::nullopt,
         std::string(kForbiddenHead), ""},
        {"DoubleDotInName", "GET", "/a..b.json", std::nullopt, std::string(kForbiddenHead), ""},
        {"Missing", "GET", "/missing.json", std::nullopt, std::string(kNotFoundHead), ""},
        {"Directory", "GET", "/", std::nullopt, std::string(kNotFoundHead), ""},
        {"NulInName", "GET", "/news.json%00.png", std::nullopt, std::string(kNotFoundHead), ""},
        {"ContentFirst", "GET", "/both.json", std::nullopt, ok_head(kJson, 12), "from content"},
        {"MockFallback", "GET", "/only-mock.json", std::nullopt, ok_head(kJson, 9), "mock only"},
    };
    // Ranges that cannot be satisfied or parsed are ignored, and the whole file is sent with 200.
    for (const char* range :
         {"bytes=1000-", "bytes=-500", "bytes=5-2", "bytes=0-1,5-6", "items=0-1"}) {
        // gtest parameter names may hold only letters, digits and underscores, so "bytes=-500"
        // becomes "NoRange_bytes__500".
        std::string name = std::string("NoRange_") + range;
        for (char& ch : name) {
            if (!std::isalnum(static_cast<unsigned char>(ch))) {
                ch = '_';
            }
        }
        cases.push_back({name, "GET", "/data.bin", std::string(range), all, whole});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, ResponseHeads, ::testing::ValuesIn(head_cases()),
                         [](const auto& info) { return info.param.name; });

// The files are written after the server has started; they are served because the content
// directory is looked up for each connection.
TEST_F(LocalServer, ContentTypesFollowTheExtension) {
    const std::pair<const char*, std::string_view> cases[] = {
        {"a.json", kJson},      {"b.jpg", "image/jpeg"}, {"c.jpeg", "image/jpeg"},
        {"d.png", "image/png"}, {"e.mp4", "video/mp4"},  {"f.JPG", kBinary},
        {"g.txt", kBinary},     {"noext", kBinary},
    };
    for (const auto& [name, type] : cases) {
        write_file(fs::path("content") / name, "x");
        EXPECT_EQ(curl_exchange(url(std::string("/") + name)).head, ok_head(type, 1)) << name;
    }
}

// A head that fills the whole request buffer without ending is refused with
// 431, and the connection closes cleanly after the answer: the client reads
// all of it and then the end, not a reset, though it sent more than was read.
TEST_F(LocalServer, AnOversizedHeadIsRefusedAndTheConnectionClosedCleanly) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port_);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const std::string request =
        "GET /news.json HTTP/1.1\r\nX-Filler: " + std::string(16UL * 1024, 'f') + "\r\n\r\n";
    ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(request.size()));
    std::string answer;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) {
        answer.append(buffer, static_cast<std::size_t>(n));
    }
    // errno is read before close can overwrite it, so a reset shows up as its error text.
    const int error = n < 0 ? errno : 0;
    ::close(fd);
    EXPECT_EQ(n, 0) << os_error_text(error);
    EXPECT_EQ(answer, "HTTP/1.1 431 Request Header Fields Too Large\r\nContent-Length: 0\r\n\r\n");
    // A head of just under the buffer is still served.
    const std::string fits =
        "GET /news.json HTTP/1.1\r\nX-Filler: " + std::string(3000, 'f') + "\r\n\r\n";
    EXPECT_THAT(raw(fits), ::testing::StartsWith("HTTP/1.1 200 OK\r\n"));
}

TEST_F(LocalServer, AConnectionThatSendsNothingGetsNoAnswer) {
    // raw("") shuts down the write side without sending anything, and the server closes without
    // writing.
    EXPECT_EQ(raw(""), "");
    // The server goes on serving.
    EXPECT_EQ(curl_exchange(url("/news.json")).body, kNews);
}

TEST_F(LocalServer, TheContentDirectoryIsResolvedForEveryConnection) {
    // The resolver here is fixed; a file added meanwhile is found at once.
    write_file("content/new.json", "new");
    EXPECT_EQ(curl_exchange(url("/new.json")).body, "new");
}

TEST_F(LocalServer, ASecondServerOnTheSamePortDoesNotStart) {
    // The fixture's server already holds port_, so this start fails with an empty result, and the
    // first server keeps serving.
    EXPECT_FALSE(start_local_server({port_, "mock", [] { return fs::path("content"); }}));
    EXPECT_EQ(curl_exchange(url("/news.json")).body, kNews);
}

// Idle clients hold neither the descriptors nor the threads for ever: under a
// usual desktop's soft limit of 1,024 descriptors, start-up raises the limit,
// 1,100 connections that send nothing leave a normal request served at once,
// and each is closed once its request head is overdue (10 s).
TEST_F(LocalServer, ServesBesideOverAThousandIdleConnectionsAndDropsThemLater) {
    // Server and client ends of all 1100 connections live in this process, which makes at least
    // 2200 descriptors, beyond the soft limit of 1024. The test therefore needs a hard limit that
    // can be raised to.
    test::ScopedDescriptorLimit usual(1024);
    if (usual.hard() < 4096) {
        GTEST_SKIP() << "the hard descriptor limit is " << usual.hard();
    }
    // Raises the soft limit to the hard limit, which the next line checks.
    raise_descriptor_limit();
    EXPECT_EQ(test::soft_descriptor_limit(), usual.hard());

    const auto opened = std::chrono::steady_clock::now();
    const test::IdleConnections idle(port_, 1100);
    ASSERT_EQ(idle.size(), 1100u);
    // The first request waits behind the accepts of the whole backlog; once
    // the idle connections are all held, a request is served at once.
    EXPECT_EQ(curl_exchange(url("/news.json")).body, kNews);
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_EQ(curl_exchange(url("/news.json")).body, kNews);
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(2));

    // All 1100 must be closed within 60 s. Closing no sooner than 10 s after opening shows that
    // the head deadline, not some earlier cut, is what ends them.
    EXPECT_EQ(idle.wait_until_closed(std::chrono::seconds(60)), 1100u);
    EXPECT_GE(std::chrono::steady_clock::now() - opened, std::chrono::seconds(10));
}

// VmHWM is the process's peak resident set in KiB. The function returns 0 when the line is absent.
std::uint64_t peak_resident_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmHWM:")) {
            // stoull skips the spaces after the colon and stops at the " kB" unit.
            return std::stoull(line.substr(6));
        }
    }
    return 0;
}

TEST_F(LocalServer, StreamsALargeFileWithoutHoldingIt) {
    // 300 << 20 is 314,572,800 bytes.
    constexpr std::uint64_t kSize = 300ull << 20;
    { std::ofstream("content/big.bin"); }
    fs::resize_file("content/big.bin", kSize); // sparse: costs no disk
    const std::uint64_t before = peak_resident_kib();
    // The body is counted rather than stored, since storing it would itself raise the peak by the
    // whole file.
    const auto exchange = curl_exchange(url("/big.bin"), "GET", {}, false);
    const std::uint64_t after = peak_resident_kib();
    EXPECT_EQ(exchange.head, ok_head(kBinary, kSize));
    EXPECT_EQ(exchange.body_bytes, kSize);
    // Server and client share this process; neither may grow by the file.
    EXPECT_LT(after - before, 32u * 1024) << "peak grew from " << before << " KiB to " << after;
}

} // namespace
} // namespace varnis::mock_http
