/*
 * Drives the headless launcher through its invoke bridge to check a settings read and save, event
 * logging into the launcher log, dispatcher errors passed back verbatim, and a malformed HTTP
 * body. The fixture supplies the running headless instance and the sandbox that holds its files.
 */
#include <filesystem>

#include <gtest/gtest.h>

#include "headless/headless_fixture.h"
#include "support/http_client.h"
#include "support/sandbox.h"

namespace varnis {
namespace {

using Json = nlohmann::json;

class HeadlessBridgeTest : public test::HeadlessTest {};

TEST_F(HeadlessBridgeTest, AnswersSettingsCommandsAndLogsTheStartLine) {
    const auto settings = headless_->invoke("get_launcher_settings");
    ASSERT_TRUE(settings.contains("ok")) << settings.dump();
    // The install directory is expected under the fixture's sandbox, in "installed-game".
    EXPECT_EQ(settings["ok"]["install_dir"], (sandbox_path() / "installed-game").string());

    // Arguments go in with camelCase keys, while the reply reports settings with snake_case keys.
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
    // The start line must open the log; the WARN event may appear anywhere after it.
    EXPECT_TRUE(log.starts_with(
        "[INFO] Starting Varnis of the Krulen Launcher v0.1.0 (CDN: https://cdn.example.test)\n"))
        << log;
    EXPECT_NE(log.find("[WARN] from test\n"), std::string::npos);
}

TEST_F(HeadlessBridgeTest, ReportsDispatcherErrorsUnchanged) {
    EXPECT_EQ(headless_->invoke("no_such_command"),
              Json({{"error", "Command no_such_command not found"}}));
    // A missing required argument names both the key and the command.
    EXPECT_EQ(headless_->invoke("log_event", Json{{"level", "INFO"}}),
              Json({{"error", "invalid args `message` for command `log_event`: command log_event "
                              "missing required key message"}}));
}

TEST_F(HeadlessBridgeTest, MalformedBridgeRequestIsAnErrorNotACrash) {
    const auto response = test::http_post(headless_->base_url() + "/invoke", "{not json");
    // A malformed body still gets status 200 with an error payload, and the next invoke shows the
    // server keeps answering.
    EXPECT_EQ(response.status, 200);
    EXPECT_TRUE(Json::parse(response.body).contains("error"));
    EXPECT_TRUE(headless_->invoke("get_launcher_settings").contains("ok"));
}

} // namespace
} // namespace varnis
