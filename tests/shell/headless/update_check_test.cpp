/*
 * Runs a launcher process whose real `check_launcher_update` command asks a scripted HTTP server,
 * passed in as LAUNCHER_CDN, for its release document. The test checks the reply built from that
 * document and checks that turning on offline mode doesn't stop the request. SetUp skips the test
 * unless the build's updater endpoint is on loopback.
 */
#include <gtest/gtest.h>

#include "support/direct_connection_env.h"
#include "support/headless_process.h"
#include "support/sandbox.h"
#include "support/scripted_http_server.h"
#include "varnis/build_settings.h"

namespace varnis {
namespace {

using test::http_reply;
using test::ScriptedRequest;

class UpdateCheckTest : public test::SandboxTest {
protected:
    void SetUp() override {
        // Only a build whose self-updater asks loopback may run the real
        // command (scripts/test.sh configures one).
        if (!std::string_view(build::kUpdaterEndpoint).starts_with("https://127.0.0.1:")) {
            GTEST_SKIP() << "the update endpoint is not on loopback: " << build::kUpdaterEndpoint;
        }
        test::write_file("mock-server/.keep", "");
    }
    test::DirectConnectionEnv direct_;
};

TEST_F(UpdateCheckTest, AnswersFromTheContentServersReleaseDocument) {
    // Every request gets the same document, with version 1.0.0.
    test::ScriptedHttpServer server([](const ScriptedRequest&) {
        return http_reply(200, R"({"version":"1.0.0","notes":"Stable"})");
    });
    test::HeadlessProcess launcher(test::HeadlessOptions{
        .working_directory = sandbox_path(),
        .environment = {{"LAUNCHER_CDN", server.base_url()}, {"HOME", std::nullopt}}});
    // The latest version equals the current one, so `update_available` is false and the notes are
    // passed through unchanged.
    EXPECT_EQ(launcher.invoke("check_launcher_update"),
              nlohmann::json::parse(R"({"ok":{"current_version":"1.0.0","latest_version":"1.0.0",)"
                                    R"("update_available":false,"notes":"Stable"}})"));
    // Offline mode does not apply to this command.
    EXPECT_TRUE(launcher
                    .invoke("save_launcher_settings", {{"lang", "en"},
                                                       {"speedLimitKbps", 0},
                                                       {"onLaunchBehavior", "keep"},
                                                       {"autostart", false},
                                                       {"extraLaunchArgs", ""},
                                                       {"offlineMode", true}})
                    .contains("ok"));
    EXPECT_TRUE(launcher.invoke("check_launcher_update").contains("ok"));
    // Two requests show that the check after offline mode was turned on still reached the server.
    EXPECT_EQ(server.requests().size(), 2u);
}

} // namespace
} // namespace varnis
