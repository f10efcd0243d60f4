/*
 * Tests download_image, which turns an image URL into a base64 data URL or nothing, and
 * cached_image, which stores that text under a cache directory and falls back to it or to embedded
 * asset paths. Most cases run against an httplib server that ImageServerTest starts for each test.
 * CannedServer instead sends raw bytes, for heads httplib would rewrite, and can stay silent to
 * force a timeout. The tests fix the accepted media types, the size limit both declared and
 * streamed, the handling of redirects and errors, and how cache files and asset fallbacks are
 * chosen.
 */
#include "cdn/image_cache.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>

#include "support/sandbox.h"

namespace varnis {
namespace {

namespace fs = std::filesystem;

// Answers every connection with the same bytes, or with nothing at all, so
// that heads httplib would correct (a missing Content-Type) can be sent.
class CannedServer {
public:
    // Binds the loopback address with port 0, so the system picks a free port, which getsockname
    // then reads back.
    explicit CannedServer(std::string response, bool answer = true)
        : response_(std::move(response)), answer_(answer) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::listen(fd_, 16);
        socklen_t length = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        // Without answer, no thread accepts connections, so they wait in the listen backlog and
        // the client gets no reply until its own timeout.
        if (answer_) {
            thread_ = std::thread([this] { serve(); });
        }
    }
    // shutdown wakes a blocked accept, so serve returns and the join cannot hang.
    ~CannedServer() {
        stopping_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    std::string url(const std::string& path = "/img.png") const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

private:
    // A single recv takes the request, reading at most 4096 bytes, and then the same reply is sent
    // and the connection closed. MSG_NOSIGNAL stops a client that has already left from raising
    // SIGPIPE, and a failed accept, as after shutdown, ends the loop.
    void serve() {
        while (!stopping_) {
            const int client = ::accept(fd_, nullptr, nullptr);
            if (client < 0) {
                return;
            }
            char buffer[4096];
            (void)::recv(client, buffer, sizeof buffer, 0);
            (void)::send(client, response_.data(), response_.size(), MSG_NOSIGNAL);
            ::close(client);
        }
    }

    std::string response_;
    bool answer_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

class ImageServerTest : public test::SandboxTest {
protected:
    void SetUp() override {
        // Binding before the thread starts makes the port known and connectable before any test
        // sends a request.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    void TearDown() override { stop_server(); }
    // The joinable check lets a test stop the server early while TearDown later calls this again
    // without a second stop or join.
    void stop_server() {
        if (thread_.joinable()) {
            server_.stop();
            thread_.join();
        }
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

    // Registers a GET handler that answers with body and the given Content-Type and counts each
    // hit, which the cache test uses to prove no request was made.
    void serve_image(const std::string& path, std::string body, std::string type) {
        server_.Get(path, [this, body = std::move(body), type = std::move(type)](
                              const httplib::Request&, httplib::Response& response) {
            ++hits_;
            response.set_content(body, type);
        });
    }

    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    std::atomic<int> hits_{0};
};

struct MediaTypeCase {
    const char* name;
    std::string content_type;
    std::optional<std::string> data_url;
};

class MediaTypeTest : public ImageServerTest,
                      public ::testing::WithParamInterface<MediaTypeCase> {};

// Only png, gif, jpeg and webp are accepted. Parameters after ';' and whitespace around the type
// are dropped, but the match is case-sensitive, so IMAGE/PNG, svg and image/jpg give nothing.
TEST_P(MediaTypeTest, OnlyFourExactTypesAreAccepted) {
    serve_image("/img", "PNG", GetParam().content_type);
    EXPECT_EQ(download_image(base() + "/img"), GetParam().data_url);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MediaTypeTest,
    ::testing::Values(MediaTypeCase{"png", "image/png", "data:image/png;base64,UE5H"},
                      MediaTypeCase{"gif", "image/gif", "data:image/gif;base64,UE5H"},
                      MediaTypeCase{"jpeg", "image/jpeg", "data:image/jpeg;base64,UE5H"},
                      MediaTypeCase{"webp_with_params", "image/webp; q=1",
                                    "data:image/webp;base64,UE5H"},
                      MediaTypeCase{"spaces", "\timage/png ;x", "data:image/png;base64,UE5H"},
                      MediaTypeCase{"upper_case", "IMAGE/PNG", std::nullopt},
                      MediaTypeCase{"svg", "image/svg+xml", std::nullopt},
                      MediaTypeCase{"jpg", "image/jpg", std::nullopt},
                      MediaTypeCase{"text", "text/html", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// A missing Content-Type, or one containing a control byte, refuses the image even though the body
// would pass. The plain head shows the rest of the reply is accepted.
TEST(ImageHeadTest, MissingOrNonAsciiContentTypeIsRefused) {
    CannedServer missing("HTTP/1.1 200 OK\r\nContent-Length: 3\r\nConnection: close\r\n\r\nPNG");
    EXPECT_EQ(download_image(missing.url()), std::nullopt);
    CannedServer odd("HTTP/1.1 200 OK\r\nContent-Type: image/png\x01\r\nContent-Length: 3\r\n"
                     "Connection: close\r\n\r\nPNG");
    EXPECT_EQ(download_image(odd.url()), std::nullopt);
    CannedServer plain("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: 3\r\n"
                       "Connection: close\r\n\r\nPNG");
    EXPECT_EQ(download_image(plain.url()), "data:image/png;base64,UE5H");
}

TEST_F(ImageServerTest, DeclaredLengthAtTheLimitPassesOneMoreIsRefused) {
    // Each handler declares its size up front and streams blocks of at most 65536 bytes, so the
    // refusal of limit + 1 comes from the declared length.
    for (const std::uint64_t size : {kMaxImageBytes, kMaxImageBytes + 1}) {
        server_.Get("/" + std::to_string(size), [size](const httplib::Request&,
                                                       httplib::Response& response) {
            response.set_content_provider(
                size, "image/png", [](size_t offset, size_t length, httplib::DataSink& sink) {
                    const std::string block(std::min<size_t>(length, 65536), 'x');
                    (void)offset;
                    return sink.write(block.data(), block.size());
                });
        });
    }
    const auto at_limit = download_image(base() + "/" + std::to_string(kMaxImageBytes));
    ASSERT_TRUE(at_limit);
    // Base64 of n bytes takes ceil(n / 3) * 4 characters, which equals n / 3 * 4 + 4 only when n
    // is not a multiple of 3; for example, n = 4 gives 8 either way.
    EXPECT_EQ(at_limit->size(),
              std::string("data:image/png;base64,").size() + kMaxImageBytes / 3 * 4 + 4);
    EXPECT_EQ(download_image(base() + "/" + std::to_string(kMaxImageBytes + 1)), std::nullopt);
}

TEST_F(ImageServerTest, EndlessBodyWithoutLengthIsCutAtTheLimit) {
    std::atomic<std::uint64_t> sent{0};
    // No length is declared, so the body is sent in chunks and never ends, and the client can only
    // stop by counting bytes.
    server_.Get("/endless", [&sent](const httplib::Request&, httplib::Response& response) {
        response.set_content_provider("image/png", [&sent](size_t, httplib::DataSink& sink) {
            const std::string block(65536, 'y');
            sent += block.size();
            return sink.write(block.data(), block.size());
        });
    });
    EXPECT_EQ(download_image(base() + "/endless"), std::nullopt);
    // The client hung up soon after the limit instead of reading on.
    EXPECT_LT(sent.load(), 4 * kMaxImageBytes);
}

// An empty body still gives a data URL with an empty payload, a redirect is followed to the final
// image, and an error status refuses the image even when its type is accepted.
TEST_F(ImageServerTest, EmptyBodyRedirectsAndErrors) {
    serve_image("/empty", "", "image/gif");
    EXPECT_EQ(download_image(base() + "/empty"), "data:image/gif;base64,");

    serve_image("/final", "abc", "image/png");
    server_.Get("/moved", [](const httplib::Request&, httplib::Response& response) {
        response.set_redirect("/final");
    });
    EXPECT_EQ(download_image(base() + "/moved"), "data:image/png;base64,YWJj");

    server_.Get("/gone", [](const httplib::Request&, httplib::Response& response) {
        response.status = 404;
        response.set_content("nope", "image/png");
    });
    EXPECT_EQ(download_image(base() + "/gone"), std::nullopt);
    EXPECT_EQ(download_image("not a url"), std::nullopt);
}

TEST(ImageTimeoutTest, ServerThatNeverAnswersGivesNothing) {
    // The silent server never accepts, so only the client's timeout ends the request.
    CannedServer silent("", /*answer=*/false);
    EXPECT_EQ(download_image(silent.url()), std::nullopt);
}

TEST_F(ImageServerTest, DownloadIsCachedAndServedWhenTheServerIsGone) {
    serve_image("/img/a.png", "A", "image/png");
    const fs::path cache = "logs/cache/d";
    // The extra slashes on both sides of the join reduce to base()/img/a.png, the URL whose key
    // names the cache file.
    const std::string base_with_slashes = base() + "///";
    const auto first = cached_image(
        {.base_url = base_with_slashes, .reference = "//img/a.png", .cache_dir = cache});
    EXPECT_EQ(first, "data:image/png;base64,QQ==");
    // The cache file sits under media in the cache directory, named by image_cache_key of the full
    // URL, and holds the data URL text itself.
    const auto file = cache / "media" / image_cache_key(base() + "/img/a.png");
    EXPECT_EQ(test::read_file(file), first);

    // Served from cache: no request at all.
    EXPECT_EQ(cached_image({.base_url = base_with_slashes,
                            .reference = "//img/a.png",
                            .cache_dir = cache,
                            .served_from_cache = true}),
              first);
    // Still one hit, because the served_from_cache call read the file without asking the server.
    EXPECT_EQ(hits_.load(), 1);

    // The server is gone: the failed download falls back to the stored text.
    stop_server();
    EXPECT_EQ(cached_image({.base_url = base(), .reference = "/img/a.png", .cache_dir = cache}),
              first);
    // Another base address has no cache entry and "img/" is no embedded folder.
    EXPECT_EQ(cached_image(
                  {.base_url = "http://127.0.0.1:1", .reference = "img/a.png", .cache_dir = cache}),
              std::string());
}

// Maps an image reference to what cached_image returns when nothing is cached and the network is
// not used.
struct FallbackCase {
    std::string reference;
    std::string expected;
};

class ImageFallbackTest : public test::SandboxTest,
                          public ::testing::WithParamInterface<FallbackCase> {};

TEST_P(ImageFallbackTest, UnreachableImagesFallBackToEmbeddedAssets) {
    // Offline: nothing is requested and no cache file exists.
    EXPECT_EQ(cached_image({.base_url = "http://127.0.0.1:1",
                            .reference = GetParam().reference,
                            .cache_dir = "logs/cache/d",
                            .served_from_cache = true}),
              GetParam().expected);
    // A fallback must not create the media cache directory.
    EXPECT_FALSE(fs::exists("logs/cache/d/media"));
}

// data URLs and /assets/ paths pass unchanged, and references under news, gallery or bg get
// /assets/ in front once their leading slashes are stripped. A path with .., another folder, an
// absolute URL, a prefix in a different case or an empty reference gives the empty string.
INSTANTIATE_TEST_SUITE_P(
    Cases, ImageFallbackTest,
    ::testing::Values(FallbackCase{"data:image/png;base64,AA", "data:image/png;base64,AA"},
                      FallbackCase{"/assets/x.png", "/assets/x.png"},
                      FallbackCase{"//news/a.png", "/assets/news/a.png"},
                      FallbackCase{"gallery/b.webp", "/assets/gallery/b.webp"},
                      FallbackCase{"bg/c.jpg", "/assets/bg/c.jpg"},
                      FallbackCase{"news/../secret", ""}, FallbackCase{"other/a.png", ""},
                      FallbackCase{"https://example.test/news/a.png", ""},
                      FallbackCase{"Data:image/png;base64,AA", ""},
                      FallbackCase{"/Assets/x.png", ""}, FallbackCase{"", ""}));

} // namespace
} // namespace varnis
