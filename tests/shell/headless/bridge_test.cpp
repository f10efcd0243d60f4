#include <chrono>
#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/descriptor_limit.h"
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

} // namespace
} // namespace varnis
