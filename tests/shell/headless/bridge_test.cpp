#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/descriptor_limit.h"
#include "core/unique_fd.h"
#include "shell/headless/headless_fixture.h"
#include "support/http_client.h"
#include "support/idle_connections.h"
#include "support/sandbox.h"

namespace varnis {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;

using Json = nlohmann::json;

class HeadlessBridgeTest : public test::HeadlessTest {};

// As the page posts its calls.
const std::vector<std::string> kJson = {"Content-Type: application/json"};

TEST_F(HeadlessBridgeTest, AnswersSettingsCommandsAndLogsTheStartLine) {
    const auto settings = headless_->invoke("get_launcher_settings");
    ASSERT_TRUE(settings.contains("ok")) << settings.dump();
    EXPECT_EQ(settings["ok"]["install_dir"], (sandbox_path() / "installed-game").string());

    const auto saved =
        headless_->invoke("save_launcher_settings", Json{{"lang", "en"},
                                                         {"speedLimitKbps", 64},
                                                         {"onLaunchBehavior", "keep"},
                                                         {"autostart", false},
                                                         {"extraLaunchArgs", ""},
                                                         {"offlineMode", false}});
    ASSERT_TRUE(saved.contains("ok")) << saved.dump();
    EXPECT_EQ(saved["ok"]["speed_limit_kbps"], 64);

    EXPECT_EQ(headless_->invoke("log_event", Json{{"level", "WARN"}, {"message", "from test"}}),
              Json({{"ok", nullptr}}));

    const auto log = test::read_file("logs/launcher.log");
    EXPECT_TRUE(log.starts_with(
        "[INFO] Starting Varnis of the Krulen Launcher v0.1.0 (CDN: https://cdn.example.test)\n"))
        << log;
    EXPECT_THAT(log, HasSubstr("[WARN] from test\n"));
}

TEST_F(HeadlessBridgeTest, ReportsDispatcherErrorsUnchanged) {
    EXPECT_EQ(headless_->invoke("no_such_command"),
              Json({{"error", "Command no_such_command not found"}}));
    EXPECT_EQ(headless_->invoke("log_event", Json{{"level", "INFO"}}),
              Json({{"error", "invalid args `message` for command `log_event`: command log_event "
                              "missing required key message"}}));
}

TEST_F(HeadlessBridgeTest, MalformedBridgeRequestIsAnErrorNotACrash) {
    const auto response = test::http_post(headless_->base_url() + "/invoke", "{not json");
    EXPECT_EQ(response.status, 200);
    EXPECT_TRUE(Json::parse(response.body).contains("error"));
    EXPECT_TRUE(headless_->invoke("get_launcher_settings").contains("ok"));
}

// Nothing but white space may follow the request; a NUL byte, which the JSON
// library would take for the end of the text, is no exception.
TEST_F(HeadlessBridgeTest, ARequestFollowedByMoreThanWhiteSpaceIsRefused) {
    using namespace std::string_literals;
    const std::string request = R"({"cmd":"get_launcher_settings"})";
    struct Case {
        std::string body;
        bool answered;
    };
    const Case cases[] = {
        {request, true},
        {request + " \n\t\r\n", true},
        {request + "\0"s, false},
        {request + "\0{\"cmd\":\"uninstall_game\"}"s, false},
        {request + "\n\0\n"s, false},
        {request + " x", false},
        {request + "{}", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Json(c.body).dump());
        const auto response = test::http_post(headless_->base_url() + "/invoke", c.body, kJson);
        ASSERT_EQ(response.status, 200) << response.error;
        const auto reply = Json::parse(response.body);
        if (c.answered) {
            EXPECT_TRUE(reply.contains("ok")) << response.body;
        } else {
            EXPECT_TRUE(reply.value("error", "").starts_with("malformed bridge request: "))
                << response.body;
        }
    }
}

// Large replies go out from their own buffer rather than a copy; they still
// arrive whole.
TEST_F(HeadlessBridgeTest, ALargeReplyArrivesWhole) {
    const std::string name(300 * 1024, 'n');
    EXPECT_EQ(headless_->invoke(name), Json({{"error", "Command " + name + " not found"}}));
    EXPECT_TRUE(headless_->invoke("get_launcher_settings").contains("ok"));
}

// Connection threads have small stacks; nothing on the way to an answer may
// recurse once per character of the path.
TEST_F(HeadlessBridgeTest, ALongPathIsAnsweredOnASmallStack) {
    const std::string path = "/" + std::string(8000, 'a');
    EXPECT_EQ(test::http_get(headless_->base_url() + path).status, 404);
    EXPECT_EQ(test::http_get(headless_->base_url() + "/").status, 200);
    EXPECT_TRUE(headless_->invoke("get_launcher_settings").contains("ok"));
}

TEST_F(HeadlessBridgeTest, AHugeLogEventBecomesOneLineOfAtMost64KiB) {
    const std::string message(900 * 1024, 'x');
    EXPECT_EQ(headless_->invoke("log_event", Json{{"level", "INFO"}, {"message", message}}),
              Json({{"ok", nullptr}}));
    const auto log = test::read_file("logs/launcher.log");
    const auto start = log.find("[INFO] xxx");
    ASSERT_NE(start, std::string::npos);
    const auto end = log.find('\n', start);
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(end + 1 - start, 64u * 1024);
    EXPECT_THAT(log.substr(start, end - start), EndsWith("x…"));
}

// Idle clients (a page's keep-alive connections, or a local process on
// purpose) neither lock the bridge out nor stay for ever.
TEST_F(HeadlessBridgeTest, AnswersBesideAThousandIdleConnectionsAndDropsThemLater) {
    raise_descriptor_limit(); // this process holds the client ends
    const auto port = static_cast<std::uint16_t>(
        std::stoi(headless_->base_url().substr(headless_->base_url().rfind(':') + 1)));
    const test::IdleConnections idle(port, 1000);
    ASSERT_EQ(idle.size(), 1000u);
    // The first call waits behind the accepts of the whole backlog; once the
    // idle connections are all held, a call is answered at once.
    EXPECT_TRUE(headless_->invoke("get_launcher_settings").contains("ok"));
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_TRUE(headless_->invoke("get_launcher_settings").contains("ok"));
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(2));
    EXPECT_EQ(idle.wait_until_closed(std::chrono::seconds(60)), 1000u);
    EXPECT_TRUE(headless_->invoke("get_launcher_settings").contains("ok"));
}

// A request the bridge refuses answers with an error reply and leaves the
// process serving: nesting beyond the limit, text beyond the limit, and a
// body too large to read at all.
TEST_F(HeadlessBridgeTest, DeepAndLargeRequestsAnswerErrorsAndTheProcessLives) {
    const std::size_t depth = 1'000'000;
    const std::string deep =
        R"({"cmd":"log_event","args":)" + std::string(depth, '[') + std::string(depth, ']') + "}";
    const std::string just_too_deep =
        R"({"cmd":"log_event","args":)" + std::string(128, '[') + std::string(128, ']') + "}";
    const std::string deepest_allowed =
        R"({"cmd":"no_such_command","args":)" + std::string(127, '[') + std::string(127, ']') + "}";
    const std::string large_padding = R"({"cmd":"get_launcher_settings","args":{"pad":")" +
                                      std::string(1024 * 1024, 'a') + "\"}}";
    struct Case {
        const char* name;
        const std::string& body;
        long status;
        std::string error_start;
    };
    const Case cases[] = {
        {"1,000,000 deep", deep, 413, ""},
        {"129 deep", just_too_deep, 200, "malformed bridge request: recursion limit exceeded"},
        {"128 deep", deepest_allowed, 200, "Command no_such_command not found"},
        {"over 1 MiB", large_padding, 413, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto response = test::http_post(headless_->base_url() + "/invoke", c.body, kJson);
        EXPECT_EQ(response.status, c.status) << response.error;
        if (c.status == 200) {
            EXPECT_TRUE(Json::parse(response.body).value("error", "").starts_with(c.error_start))
                << response.body;
        }
        EXPECT_TRUE(headless_->invoke("get_launcher_settings").contains("ok"));
    }
    // Within the byte limit, a nesting of half a million levels.
    const std::string half = R"({"cmd":"log_event","args":)" + std::string(500'000, '[') +
                             std::string(500'000, ']') + "}";
    const auto response = test::http_post(headless_->base_url() + "/invoke", half, kJson);
    EXPECT_EQ(response.status, 200) << response.error;
    EXPECT_EQ(Json::parse(response.body),
              Json({{"error", "malformed bridge request: recursion limit exceeded"}}));
    EXPECT_TRUE(headless_->invoke("get_launcher_settings").contains("ok"));
}

// The resident memory of process `pid`, in KiB.
std::uint64_t resident_kib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string word;
    while (status >> word) {
        if (word == "VmRSS:") {
            std::uint64_t kib = 0;
            status >> kib;
            return kib;
        }
    }
    return 0;
}

// Sends `head`, then `body_part` over and over (up to `body_bytes` in all) for
// as long as the server reads, until the head of its answer is in.
struct Pushed {
    std::string answer;
    std::uint64_t sent = 0;
};

Pushed push_body(std::uint16_t port, const std::string& head, const std::string& body_part,
                 std::uint64_t body_bytes) {
    Pushed pushed;
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::send(fd.get(), head.data(), head.size(), MSG_NOSIGNAL) !=
            static_cast<ssize_t>(head.size())) {
        return pushed;
    }
    std::size_t offset = 0;
    bool sending = true;
    for (;;) {
        pollfd poll_fd{fd.get(), static_cast<short>(POLLIN | (sending ? POLLOUT : 0)), 0};
        // A server that neither reads nor answers nor closes fails the test
        // here rather than hanging it.
        if (::poll(&poll_fd, 1, 20'000) <= 0) {
            ADD_FAILURE() << "the server stalled";
            return pushed;
        }
        if ((poll_fd.revents & POLLIN) != 0) {
            char buffer[4096];
            const ssize_t n = ::recv(fd.get(), buffer, sizeof buffer, 0);
            if (n <= 0) {
                return pushed;
            }
            pushed.answer.append(buffer, static_cast<std::size_t>(n));
            if (pushed.answer.find("\r\n\r\n") != std::string::npos) {
                return pushed;
            }
        } else if ((poll_fd.revents & POLLOUT) != 0) {
            const ssize_t n = ::send(fd.get(), body_part.data() + offset, body_part.size() - offset,
                                     MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0) {
                sending = false;
                continue;
            }
            pushed.sent += static_cast<std::uint64_t>(n);
            offset = (offset + static_cast<std::size_t>(n)) % body_part.size();
            sending = pushed.sent < body_bytes;
        } else if ((poll_fd.revents & (POLLHUP | POLLERR)) != 0) {
            return pushed;
        }
    }
}

// A body over 1 MiB is refused once it passes the limit whether its length is
// declared or it comes in chunks: the same status, the process's memory
// stays where it was, and the next request is answered.
TEST_F(HeadlessBridgeTest, AnOversizedBodyIsRefusedAsItPassesTheLimitChunkedOrNot) {
    const auto port = static_cast<std::uint16_t>(
        std::stoi(headless_->base_url().substr(headless_->base_url().rfind(':') + 1)));
    constexpr std::uint64_t kBody = 64ull * 1024 * 1024;
    const std::string part(64 * 1024, 'a');
    const std::string chunk = fmt::format("{:x}\r\n{}\r\n", part.size(), part);
    const std::string head = "POST /invoke HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                             "Content-Type: application/json\r\n";
    struct Case {
        const char* name;
        std::string head;
        const std::string& part;
    };
    const Case cases[] = {
        {"chunked", head + "Transfer-Encoding: chunked\r\n\r\n", chunk},
        {"declared length", head + fmt::format("Content-Length: {}\r\n\r\n", kBody), part},
    };
    ASSERT_TRUE(headless_->invoke("get_launcher_settings").contains("ok"));
    const auto resident_before = resident_kib(headless_->pid());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto pushed = push_body(port, c.head, c.part, kBody);
        EXPECT_TRUE(pushed.answer.starts_with("HTTP/1.1 413 ")) << pushed.answer;
        EXPECT_TRUE(headless_->invoke("get_launcher_settings").contains("ok"));
        EXPECT_LT(resident_kib(headless_->pid()), resident_before + 16 * 1024);
    }
}

} // namespace
} // namespace varnis
