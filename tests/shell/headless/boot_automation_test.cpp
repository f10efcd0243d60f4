/*
 * Starts the demo launcher with boot-time install and launch switched on and padded extra
 * arguments, then asks for the remote manifest. It polls the installer snapshot until the game is
 * installed and its run has ended. It then checks the exit state, the arguments the demo game
 * printed, and the launcher log. The fixture holds a local server port lock and a
 * direct-connection environment for the whole test.
 */
#include <chrono>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "demo_launcher.h"
#include "support/direct_connection_env.h"
#include "support/local_port_lock.h"
#include "support/sandbox.h"
#include "support/wait_until.h"
#include "varnis/build_settings.h"

namespace varnis {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

using Json = nlohmann::json;

class BootAutomationEndToEnd : public test::SandboxTest {
protected:
    test::LocalServerPortLock port_lock_;
    test::DirectConnectionEnv direct_;
};

TEST_F(BootAutomationEndToEnd, ManifestInstallsTheDemoGameAndStartsIt) {
    // The runs of spaces in the extra arguments are not passed on as empty arguments: the expected
    // output below lists only "-demo" and "-fast" as arguments 4 and 5.
    const auto launcher = test::start_demo_launcher(
        sandbox_path(), {{"VARNIS_AUTO_INSTALL_ON_BOOT", "1"},
                         {"VARNIS_AUTO_LAUNCH_ON_BOOT", "1"},
                         {"VARNIS_AUTO_LAUNCH_EXTRA_ARGS", "  -demo   -fast "}});
    ASSERT_TRUE(launcher->invoke("fetch_remote_manifest").contains("ok"));
    // Either condition counts as installed, because a boot launch may already have run and exited
    // before the first poll.
    const auto installed = test::poll_snapshot(*launcher, [](const Json& s) {
        return s["state"] == "ready" || s["last_exit_code"].is_number();
    });
    ASSERT_TRUE(installed["state"] == "ready" || installed["last_exit_code"].is_number())
        << installed.dump();

    // The launch 800 ms after the first manifest may have met missing files;
    // the next manifest starts one on the installed game.
    if (test::launcher_log(sandbox_path()).find("[INFO] Launched game ") == std::string::npos) {
        ASSERT_TRUE(launcher->invoke("fetch_remote_manifest").contains("ok"));
    }
    // An exit code alone is not enough; the game must also be reported as no longer running.
    const auto ended = test::poll_snapshot(*launcher, [](const Json& s) {
        return s["last_exit_code"].is_number() && s["game_running"] == false;
    });
    EXPECT_EQ(ended["last_exit_code"], 0) << ended.dump();
    EXPECT_EQ(ended["crash_prompt"], false);
    EXPECT_EQ(ended["state"], "ready");

    // The demo game prints its arguments to the standard output it inherits.
    const std::string token = build::kBootLauncherToken;
    // Order traced from the expected text: the token first, then lang and age-verified, then the
    // split extra arguments, which makes 5 in all.
    const std::string expected_lines = "arguments: 5\n  1: --launcher-token=" + token +
                                       "\n  2: --lang=ru\n  3: --age-verified=1\n  4: -demo\n"
                                       "  5: -fast\n";
    (void)test::wait_until(
        [&] { return launcher->output().find(expected_lines) != std::string::npos; },
        std::chrono::seconds(10));
    // The banner must come directly before the argument list, so no other output sits between
    // them.
    EXPECT_THAT(launcher->output(),
                HasSubstr("Varnis of the Krulen (demo build)\n" + expected_lines))
        << launcher->output();

    const std::string log = test::launcher_log(sandbox_path());
    EXPECT_THAT(log, HasSubstr("Varnis.app/Contents/MacOS/varnis\" (PID=")) << log;
    EXPECT_THAT(log, HasSubstr(", lang=ru, age_verified=true)\n"));
    EXPECT_THAT(log, HasSubstr("[INFO] Game process exited cleanly (code 0)\n"));
    // The token reaches the game's command line but must never be written to the log.
    EXPECT_THAT(log, Not(HasSubstr(token)));
}

} // namespace
} // namespace varnis
