/*
 * Exercises fetch_text and fetch_document, which send a GET for a relative path under a base
 * address and return either the body text or a failure with a fixed message naming the path. Each
 * test starts a scripted local HTTP server, or points at a loopback port with no listener, and
 * checks both what the client sent and what it returned. Together the tests pin down which
 * statuses count as success, the redirect limit and allowed schemes, the 32 MiB size cap, the
 * total timeout, UTF-8 repair and use of the environment proxy. They also fix when the mock-server
 * directory in the sandbox answers in place of the network.
 */
#include "cdn/fetch_text.h"

#include <chrono>
#include <set>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/direct_connection_env.h"
#include "support/loopback_port.h"
#include "support/sandbox.h"
#include "support/scripted_http_server.h"

namespace varnis {
namespace {

using test::http_reply;
using test::Reply;
using test::ScriptedHttpServer;
using test::ScriptedRequest;

class FetchText : public test::SandboxTest {
protected:
    // Held for the whole of each test, so the connection setup it arranges is in place for every
    // fetch.
    test::DirectConnectionEnv direct_;
};

// Declares a latin1 charset, yet InvalidUtf8IsReplaced shows the body is still handled as UTF-8.
Reply serve_text(std::string_view body) {
    return http_reply(200, body, {{"Content-Type", "application/json; charset=latin1"}});
}

TEST_F(FetchText, ReturnsTheBodyAndSendsNoHeadersOfItsOwn) {
    ScriptedHttpServer server([](const ScriptedRequest&) { return serve_text("{\"a\":1}"); });
    // The three trailing slashes of the base and the leading slash of the path collapse into one,
    // giving the target /news.json.
    EXPECT_EQ(fetch_text({.base = server.base_url() + "///", .relative_path = "/news.json"}),
              "{\"a\":1}");

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/news.json");
    // Only what HTTP needs and the client's own default Accept.
    std::set<std::string> names;
    for (const auto& [name, value] : requests[0].headers) {
        names.insert(name);
    }
    EXPECT_EQ(names, (std::set<std::string>{"Host", "Accept"}));
    EXPECT_EQ(requests[0].header("Accept"), "*/*");
    EXPECT_FALSE(requests[0].header("User-Agent"));
}

struct StatusCase {
    int status;
    bool ok;
};

// Prints only the status, so failing parameterized cases are labelled by it.
void PrintTo(const StatusCase& c, std::ostream* os) {
    *os << c.status;
}

class FetchStatus : public FetchText, public ::testing::WithParamInterface<StatusCase> {};

// Every status from 200 to 399 returns the body. Any status of 400 or above gives the same
// unavailable message, with no separate wording for client and server errors.
TEST_P(FetchStatus, ErrorStatusesMeanUnavailable) {
    const int status = GetParam().status;
    ScriptedHttpServer server(
        [status](const ScriptedRequest&) { return http_reply(status, "body"); });
    const auto text = fetch_text({.base = server.base_url(), .relative_path = "news.json"});
    if (GetParam().ok) {
        EXPECT_TRUE(text.has_value()) << status;
    } else {
        EXPECT_EQ(text, fail("CDN недоступен: news.json")) << status;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, FetchStatus,
                         ::testing::Values(StatusCase{200, true}, StatusCase{203, true},
                                           // A 3xx without a place to go is not followed.
                                           StatusCase{300, true}, StatusCase{399, true},
                                           StatusCase{400, false}, StatusCase{404, false},
                                           StatusCase{500, false}, StatusCase{599, false}));

// "/hop/N" redirects to "/hop/N-1"; "/hop/0" answers.
Reply redirect_chain(const ScriptedRequest& request) {
    // Reads the number after the last slash, so /hop/10 gives 10 and each reply points one step
    // lower.
    const int left = std::stoi(request.target.substr(request.target.rfind('/') + 1));
    if (left == 0) {
        return serve_text("arrived");
    }
    return http_reply(302, "moved", {{"Location", fmt::format("/hop/{}", left - 1)}});
}

// Starting at hop/10 takes ten 302 replies before /hop/0 answers. Starting at hop/11 needs an
// eleventh, which is refused with the unavailable message rather than returning the last redirect
// body.
TEST_F(FetchText, FollowsTenRedirectsButNotEleven) {
    ScriptedHttpServer server(redirect_chain);
    EXPECT_EQ(fetch_text({.base = server.base_url(), .relative_path = "hop/10"}), "arrived");
    EXPECT_EQ(fetch_text({.base = server.base_url(), .relative_path = "hop/11"}),
              fail("CDN недоступен: hop/11"));
}

TEST_F(FetchText, FollowsAbsoluteRedirectsToAnotherServer) {
    ScriptedHttpServer target([](const ScriptedRequest&) { return serve_text("elsewhere"); });
    // The Location is absolute and names a second server, so following it leaves the first host
    // entirely.
    ScriptedHttpServer server([&](const ScriptedRequest&) {
        return http_reply(301, "", {{"Location", target.base_url() + "/x.json"}});
    });
    EXPECT_EQ(fetch_text({.base = server.base_url(), .relative_path = "news.json"}), "elsewhere");
}

// The file really exists in the sandbox, so the refusal comes from the file scheme and not from a
// missing file. The same holds when the base itself is a file URL.
TEST_F(FetchText, RefusesRedirectsAwayFromHttp) {
    test::write_file("secret.json", "local file");
    const std::string file_url = "file://" + (sandbox_path() / "secret.json").string();
    ScriptedHttpServer server([&](const ScriptedRequest&) {
        return http_reply(302, "", {{"Location", file_url}});
    });
    EXPECT_EQ(fetch_text({.base = server.base_url(), .relative_path = "news.json"}),
              fail("CDN недоступен: news.json"));
    EXPECT_EQ(
        fetch_text({.base = "file://" + sandbox_path().string(), .relative_path = "secret.json"}),
        fail("CDN недоступен: secret.json"));
}

TEST_F(FetchText, ConnectionFailuresAndBadAddressesMeanUnavailable) {
    const auto closed = fmt::format("http://127.0.0.1:{}", test::free_loopback_port());
    EXPECT_EQ(fetch_text({.base = closed, .relative_path = "news.json"}),
              fail("CDN недоступен: news.json"));
    // A base that does not parse as a URL fails with the same message as a closed port.
    EXPECT_EQ(fetch_text({.base = "not an address", .relative_path = "news.json"}),
              fail("CDN недоступен: news.json"));
    // The message names the path as the caller passed it.
    EXPECT_EQ(fetch_text({.base = closed, .relative_path = "/news.json"}),
              fail("CDN недоступен: /news.json"));
}

// The reply announces 100 bytes but sends only six, which gives the read error message rather than
// the unavailable one.
TEST_F(FetchText, ABodyCutShortIsAReadError) {
    ScriptedHttpServer server([](const ScriptedRequest&) {
        return Reply{"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"part", false};
    });
    EXPECT_EQ(fetch_text({.base = server.base_url(), .relative_path = "gallery.json"}),
              fail("Ошибка чтения CDN: gallery.json"));
}

// A document over 32 MiB fails with its own message, whether its length is
// announced or only found while reading, also where the mock directory could
// answer; 32 MiB itself passes.
TEST_F(FetchText, ADocumentOver32MiBIsRefusedForItsLength) {
    // 32 * 1024 * 1024 = 33554432 bytes, the largest body that is accepted.
    const std::size_t limit = 32 * 1024 * 1024;
    struct Case {
        const char* name;
        std::string reply;
        bool fetched;
    };
    // Each case is a raw reply: a head announcing 40 MiB, bodies of 40 MiB and of 33554433 bytes
    // sent without Content-Length and ended by closing, and a body of exactly 33554432 bytes.
    const Case cases[] = {
        {"40 MiB announced", test::response_head("200 OK", 40 * 1024 * 1024), false},
        {"40 MiB unannounced",
         "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + std::string(40 * 1024 * 1024, '{'),
         false},
        {"32 MiB + 1 unannounced",
         "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + std::string(limit + 1, 'a'), false},
        {"32 MiB", http_reply(200, std::string(limit, 'a')).bytes, true},
    };
    // A mock file for the same path exists and local_fallback is on. A refused document therefore
    // shows that the size error is not replaced by the mock copy, and the passing case shows the
    // network body, not the mock file, was returned.
    test::write_file("mock-server/news.json", "{}");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedHttpServer server([&](const ScriptedRequest&) { return Reply{c.reply, false}; });
        const auto fetched = fetch_document(
            {.base = server.base_url(), .relative_path = "news.json", .local_fallback = true});
        if (c.fetched) {
            EXPECT_EQ(fetched.value_or("").size(), limit);
        } else {
            ASSERT_FALSE(fetched.has_value());
            // The oversized flag sets this failure apart from the other fetch errors, which share
            // the same error type.
            EXPECT_TRUE(fetched.error().oversized);
            EXPECT_EQ(fetched.error().message.text,
                      "Слишком большой документ CDN: news.json (больше 32 МиБ)");
        }
    }
    // At least one refusal is written to the launcher log at error level, together with the
    // requested loopback address.
    EXPECT_NE(test::read_file("logs/launcher.log").find("[ERROR] Refused http://127.0.0.1:"),
              std::string::npos);
}

TEST_F(FetchText, AServerThatNeverAnswersIsGivenUpWithinTheTotalTimeout) {
    // The scripted reply leaves the request unanswered, so only the client's own timeout ends the
    // fetch.
    ScriptedHttpServer server([](const ScriptedRequest&) { return Reply{"", true}; });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(fetch_text({.base = server.base_url(), .relative_path = "news.json"}),
              fail("CDN недоступен: news.json"));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // The lower bound shows the client waits close to eight seconds before giving up, and the
    // upper bound checks it gives up well before thirty.
    EXPECT_GE(elapsed, std::chrono::milliseconds(7900));
    EXPECT_LT(elapsed, std::chrono::seconds(30));
}

TEST_F(FetchText, InvalidUtf8IsReplaced) {
    ScriptedHttpServer server([](const ScriptedRequest&) {
        return serve_text("a\xff"
                          "b\xe2\x82"
                          "c");
    });
    // Each invalid sequence, the lone 0xff and the two-byte start of a three-byte character,
    // becomes one U+FFFD, encoded as EF BF BD.
    EXPECT_EQ(fetch_text({.base = server.base_url(), .relative_path = "news.json"}), "a\xef\xbf\xbd"
                                                                                     "b\xef\xbf\xbd"
                                                                                     "c");
}

TEST_F(FetchText, UsesTheProxyOfTheEnvironment) {
    ScriptedHttpServer proxy([](const ScriptedRequest&) { return serve_text("via proxy"); });
    const test::ScopedEnv env("http_proxy", proxy.base_url().c_str());
    // The proxy resolves the name, so nothing looks up this host.
    EXPECT_EQ(fetch_text({.base = "http://content.invalid", .relative_path = "news.json"}),
              "via proxy");
    ASSERT_EQ(proxy.requests().size(), 1u);
    // A request sent through a proxy carries the full absolute URL as its target, so this shows
    // the proxy received the request meant for content.invalid.
    EXPECT_EQ(proxy.requests()[0].target, "http://content.invalid/news.json");
}

// One row per fallback scenario. server names how the scripted server behaves, fallback sets
// local_fallback, and mock_file, when present, is written under mock-server before the fetch.
struct FallbackCase {
    std::string name;
    // Server behaviour: "down", "404", "cut".
    std::string server;
    bool fallback;
    std::optional<std::string> mock_file; // content of mock-server/<path>
    std::string path;
    Result<std::string> expected;
};

void PrintTo(const FallbackCase& c, std::ostream* os) {
    *os << c.name;
}

class FetchFallback : public FetchText, public ::testing::WithParamInterface<FallbackCase> {};

TEST_P(FetchFallback, AnswersFromTheMockDirectoryOnlyWhenAsked) {
    const auto& c = GetParam();
    std::filesystem::create_directory("mock-server");
    // A file just outside mock-server, reachable only through ../, checks that the fallback never
    // reads outside that directory.
    test::write_file("outside.json", "outside");
    if (c.mock_file) {
        test::write_file(std::filesystem::path("mock-server") / c.path, *c.mock_file);
    }
    ScriptedHttpServer server([&](const ScriptedRequest&) {
        if (c.server == "cut") {
            return Reply{"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nab", false};
        }
        return http_reply(404, "");
    });
    // For "down", a loopback port with no listener is used, and the scripted server is never
    // contacted.
    const std::string base = c.server == "down"
                                 ? fmt::format("http://127.0.0.1:{}", test::free_loopback_port())
                                 : server.base_url();
    EXPECT_EQ(fetch_text({.base = base, .relative_path = c.path, .local_fallback = c.fallback}),
              c.expected);
}

// The mock copy answers a closed port, a 404 and a cut body alike, but only when fallback is on
// and the file exists. With no mock file the original error stands, so a cut body keeps the read
// error message. A mock file holding invalid UTF-8 is not used at all.
INSTANTIATE_TEST_SUITE_P(
    Cases, FetchFallback,
    ::testing::Values(FallbackCase{"Down", "down", true, "{\"v\":1}", "manifest-macos.json",
                                   "{\"v\":1}"},
                      FallbackCase{"NotFound", "404", true, "{\"v\":1}", "news.json", "{\"v\":1}"},
                      FallbackCase{"ReadError", "cut", true, "{\"v\":1}", "news.json", "{\"v\":1}"},
                      FallbackCase{"Off", "down", false, "{\"v\":1}", "news.json",
                                   fail("CDN недоступен: news.json")},
                      FallbackCase{"Missing", "down", true, std::nullopt, "news.json",
                                   fail("CDN недоступен: news.json")},
                      FallbackCase{"MissingAfterCut", "cut", true, std::nullopt, "news.json",
                                   fail("Ошибка чтения CDN: news.json")},
                      FallbackCase{"InvalidUtf8", "down", true, "\xff", "news.json",
                                   fail("CDN недоступен: news.json")},
                      FallbackCase{"NoEscape", "down", true, std::nullopt, "../outside.json",
                                   fail("CDN недоступен: ../outside.json")}),
    [](const auto& info) { return info.param.name; });

} // namespace
} // namespace varnis
