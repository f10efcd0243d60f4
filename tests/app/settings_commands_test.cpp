/*
 * Tests the save_launcher_settings command against a sandbox home, so the autostart file lands
 * inside the sandbox. The cases check that the reply and the file on disk hold the normalised
 * values, and that the log line leaves out the extra launch arguments. They check that the
 * autostart file is written or removed only when the flag changes. Last, when the settings file
 * cannot be written, the command reports the error while get_launcher_settings still returns the
 * new values.
 */
#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/dispatch_fixture.h"
#include "settings/settings_file.h"

namespace varnis {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

namespace fs = std::filesystem;
using Json = nlohmann::json;

class SettingsCommandsTest : public test::DispatchTest {
protected:
    // Every field is fixed except lang and autostart, so cases differ only in those two.
    Json save_payload(const std::string& lang, bool autostart) {
        return Json{{"lang", lang},
                    {"speedLimitKbps", 512},
                    {"onLaunchBehavior", "tray"},
                    {"autostart", autostart},
                    {"extraLaunchArgs", "-x"},
                    {"offlineMode", true},
                    {"backgroundAnimation", true}};
    }
    // This system's autostart file: the launch agent on macOS, the XDG
    // autostart entry elsewhere, both under the sandbox's home.
    fs::path agent() const {
#ifdef __APPLE__
        return sandbox_path() / "home/Library/LaunchAgents/com.varnisofthekrulen.launcher.plist";
#else
        return sandbox_path() / "home/.config/autostart/com.varnisofthekrulen.launcher.desktop";
#endif
    }
    std::string log() const {
        return test::read_file("logs/launcher.log");
    }

    // HOME points into the sandbox, and XDG_CONFIG_HOME is given nullptr, after which the tests
    // expect the XDG entry under the sandbox home's .config as well.
    test::ScopedEnv home_{"HOME", (sandbox_path() / "home").c_str()};
    test::ScopedEnv config_home_{"XDG_CONFIG_HOME", nullptr};
};

TEST_F(SettingsCommandsTest, SaveStoresNormalisedValuesButNotTheInstallDir) {
    const auto before = shared_->settings.copy();
    const auto outcome = call("save_launcher_settings", save_payload("EN", false));
    ASSERT_TRUE(outcome.ok) << outcome.error;
    const auto& reply = *outcome.ok;
    // The payload said "EN", yet the reply holds "ru", so the uppercase code is not taken as "en".
    EXPECT_EQ(reply["lang"], "ru");
    EXPECT_EQ(reply["install_dir"], before.install_dir);
    EXPECT_EQ(reply["speed_limit_kbps"], 512);
    EXPECT_EQ(reply["background_animation"], true);
    // The reply must equal the settings read back from disk, which shows that what was written is
    // the normalised value.
    EXPECT_EQ(reply.dump(), to_json(load_settings()).dump());
    EXPECT_THAT(log(),
                HasSubstr("[INFO] Saved settings (lang=ru, speed_limit_kbps=512, behavior=tray, "
                          "autostart=false, offline=true)\n"));
    // The extra launch arguments "-x" never appear in the log.
    EXPECT_THAT(log(), Not(HasSubstr("-x")));
}

TEST_F(SettingsCommandsTest, AutostartAgentFollowsOnlyChanges) {
    ASSERT_TRUE(call("save_launcher_settings", save_payload("en", true)).ok);
    ASSERT_TRUE(fs::exists(agent()));
    fs::remove(agent());
    // Same value again: the agent is neither checked nor rewritten.
    ASSERT_TRUE(call("save_launcher_settings", save_payload("en", true)).ok);
    // The file removed by hand stays absent after saving the same value, which shows an unchanged
    // flag skips the autostart file entirely.
    EXPECT_FALSE(fs::exists(agent()));
    ASSERT_TRUE(call("save_launcher_settings", save_payload("en", false)).ok);

    const auto text = log();
    // find equals rfind only when the ON line appears exactly once, even though true was saved
    // twice.
    EXPECT_EQ(text.find("Autostart with OS set to ON"), text.rfind("Autostart with OS set to ON"));
    EXPECT_THAT(text, HasSubstr("Autostart with OS set to OFF"));
}

TEST_F(SettingsCommandsTest, FailedWriteReportsButKeepsTheNewValuesInMemory) {
    fs::remove("logs/settings.json");
    // A directory with a child at the settings path makes the write fail with error 21, and the
    // directory cannot simply be replaced.
    fs::create_directories("logs/settings.json/blocker");
    const auto outcome = call("save_launcher_settings", save_payload("en", false));
    EXPECT_EQ(
        outcome.error,
        "Не удалось сохранить настройки \"logs/settings.json\": Is a directory (os error 21)");
    const auto settings = call("get_launcher_settings");
    ASSERT_TRUE(settings.ok);
    EXPECT_EQ((*settings.ok)["lang"], "en");
    EXPECT_EQ((*settings.ok)["offline_mode"], true);
    EXPECT_THAT(log(), Not(HasSubstr("Saved settings")));
}

} // namespace
} // namespace varnis
