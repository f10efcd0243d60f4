/*
 * Checks the boot automation that environment variables switch on. The install and launch switches
 * count only when set to exactly 1. The boot speed must be an optional plus and ASCII digits that
 * fit in 64 bits. It is applied to the installer only when the install switch is on and the text
 * parses. The fixture runs the automation in this process on an empty manifest with all four
 * variables unset, and it waits for the shared task runtime to drain before teardown.
 */
#include "app/boot_automation.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/dispatch_fixture.h"
#include "core/task_runtime.h"
#include "support/game_script.h"
#include "support/sandbox.h"
#include "support/wait_until.h"
#include "varnis/build_settings.h"

namespace varnis {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

namespace fs = std::filesystem;

TEST(BootSwitch, OnlyTheSingleDigitOne) {
    EXPECT_TRUE(boot_switch_on("1"));
    // Anything but the one-character text 1 is off, even with surrounding whitespace or a leading
    // zero, and an unset variable (null) is off too.
    for (const char* off : {"true", "1 ", " 1", "01", "", "yes", "\xef\xbc\x91", "1\n"}) {
        EXPECT_FALSE(boot_switch_on(off)) << off;
    }
    EXPECT_FALSE(boot_switch_on(nullptr));
}

TEST(BootSpeed, AcceptsAnOptionalPlusAndDigitsThatFit64Bits) {
    struct Case {
        std::string text;
        std::optional<std::uint64_t> kbps;
    };
    const std::vector<Case> cases = {
        {"512", 512},
        {"+512", 512},
        {"0", 0},
        {"007", 7},
        {"18446744073709551615", 18446744073709551615ull},
        {"18446744073709551616", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"-1", std::nullopt},
        {"512 ", std::nullopt},
        {" 512", std::nullopt},
        {"1e3", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"++1", std::nullopt},
        {"1_000", std::nullopt},
        {"0x10", std::nullopt},
        {"\xd9\xa5", std::nullopt}, // an Arabic-Indic digit
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_boot_speed_kbps(c.text), c.kbps) << c.text;
    }
}

// The automation in this process, on a manifest with nothing to download and
// a content server that answers nothing.
class BootAutomationTest : public test::SandboxTest {
protected:
    BootAutomationTest() : shared_(test::settled_app_shared_state()) {
        manifest_.version = "1.0.0";
        manifest_.launch.macos = "game.sh";
        // 77 marks the installer's limit as untouched, so any other value shows that a boot speed
        // was applied.
        shared_->installer->speed_limit_kbps.store(77);
    }

    // Waits up to thirty seconds for every running task, so none outlives the shared state it
    // uses.
    ~BootAutomationTest() override { wait_for_tasks(); }

    static void wait_for_tasks() {
        (void)test::wait_until([] { return TaskRuntime::shared().running_tasks() == 0; },
                               std::chrono::seconds(30));
    }

    test::ScopedEnv cdn_{"LAUNCHER_CDN", "http://127.0.0.1:9"};
    // A null value unsets the variable for the test's length, so the host environment can't switch
    // anything on.
    test::ScopedEnv install_{"VARNIS_AUTO_INSTALL_ON_BOOT", nullptr};
    test::ScopedEnv speed_{"VARNIS_INSTALL_SPEED_KBPS", nullptr};
    test::ScopedEnv launch_{"VARNIS_AUTO_LAUNCH_ON_BOOT", nullptr};
    test::ScopedEnv extra_{"VARNIS_AUTO_LAUNCH_EXTRA_ARGS", nullptr};
    std::unique_ptr<AppSharedState> shared_;
    GameManifest manifest_;
};

TEST_F(BootAutomationTest, SwitchesOtherThanOneStartNothingAndReadNoSpeed) {
    for (const char* value : {"true", "1 "}) {
        const test::ScopedEnv install("VARNIS_AUTO_INSTALL_ON_BOOT", value);
        const test::ScopedEnv launch("VARNIS_AUTO_LAUNCH_ON_BOOT", value);
        const test::ScopedEnv speed("VARNIS_INSTALL_SPEED_KBPS", "+512");
        run_boot_automation(*shared_, manifest_);
        // Neither switch counted, so no task started, and even a valid speed was left unapplied.
        EXPECT_EQ(TaskRuntime::shared().running_tasks(), 0u) << value;
        EXPECT_EQ(shared_->installer->speed_limit_kbps.load(), 77u) << value;
    }
}

TEST_F(BootAutomationTest, InstallStartsWithTheBootSpeedWhenItIsANumber) {
    const test::ScopedEnv install("VARNIS_AUTO_INSTALL_ON_BOOT", "1");
    struct Case {
        const char* speed;
        std::uint64_t limit;
    };
    // Only +512 parses; the others, and an unset variable, leave the 77 in place while the install
    // still starts.
    for (const Case c : {Case{"+512", 512}, Case{"-1", 77}, Case{"512 ", 77}, Case{"1e3", 77},
                         Case{"", 77}, Case{nullptr, 77}}) {
        // Reset before each round, so a value from the previous round can't pass as this one's.
        shared_->installer->speed_limit_kbps.store(77);
        const test::ScopedEnv speed("VARNIS_INSTALL_SPEED_KBPS", c.speed);
        run_boot_automation(*shared_, manifest_);
        EXPECT_EQ(shared_->installer->speed_limit_kbps.load(), c.limit)
            << (c.speed ? c.speed : "unset");
        EXPECT_EQ(TaskRuntime::shared().running_tasks(), 1u);
        // Each round's task finishes before the next round starts, so the count of one above
        // belongs to this round alone.
        wait_for_tasks();
    }
    // The settings keep their own limit.
    EXPECT_EQ(shared_->settings.copy().speed_limit_kbps, 0u);
    // The empty manifest installed: its marker is in place.
    EXPECT_TRUE(fs::exists(shared_->installer->install_dir.copy() / "installed_version.json"));
}

class BootLaunchTest : public BootAutomationTest {
protected:
    void SetUp() override {
        record_ = sandbox_path() / "run.txt";
        // The recording game is written where the manifest's launch entry points: game.sh in the
        // install directory.
        test::write_executable(shared_->installer->install_dir.copy() / "game.sh",
                               test::recording_shell_game("game", record_));
    }

    // Waits for the tasks first, then for the game's exit, so the record is complete before it is
    // read; the result is empty when the game left no record.
    std::optional<test::GameRun> launched_run() {
        wait_for_tasks();
        EXPECT_TRUE(test::wait_until_game_ends(*shared_->installer));
        return test::read_game_run(record_);
    }

    fs::path record_;
};

TEST_F(BootLaunchTest, LaunchesWithTheBootTokenAndTheExtraArguments) {
    const test::ScopedEnv launch("VARNIS_AUTO_LAUNCH_ON_BOOT", "1");
    const test::ScopedEnv extra("VARNIS_AUTO_LAUNCH_EXTRA_ARGS", "  -skip-intro   -fps 30 ");
    run_boot_automation(*shared_, manifest_);
    EXPECT_EQ(TaskRuntime::shared().running_tasks(), 1u);
    const auto run = launched_run();
    ASSERT_TRUE(run);
    // The launcher's own three arguments come first; the extra text is split at runs of spaces,
    // with leading and trailing ones dropped.
    EXPECT_EQ(run->args, (std::vector<std::string>{
                             "--launcher-token=" + std::string(build::kBootLauncherToken),
                             "--lang=ru", "--age-verified=1", "-skip-intro", "-fps", "30"}));
    const std::string log = test::read_file("logs/launcher.log");
    EXPECT_THAT(log, HasSubstr("(PID="));
    // The log names the process but must not hold the token.
    EXPECT_THAT(log, Not(HasSubstr(build::kBootLauncherToken)));
}

TEST_F(BootLaunchTest, UnsetOrEmptyExtraArgumentsGiveNone) {
    const test::ScopedEnv launch("VARNIS_AUTO_LAUNCH_ON_BOOT", "1");
    for (const char* extra_value : {static_cast<const char*>(nullptr), ""}) {
        fs::remove(record_);
        const test::ScopedEnv extra("VARNIS_AUTO_LAUNCH_EXTRA_ARGS", extra_value);
        run_boot_automation(*shared_, manifest_);
        const auto run = launched_run();
        ASSERT_TRUE(run);
        // Only the three launcher arguments are passed.
        EXPECT_EQ(run->args.size(), 3u);
    }
}

TEST_F(BootLaunchTest, EveryManifestStartsALaunchAndASecondIsRefusedSilently) {
    const fs::path release = sandbox_path() / "release";
    const fs::path starts = sandbox_path() / "starts";
    // The game notes each start and then blocks until the release file exists, so it is still
    // running when the second launch is tried.
    test::write_executable(shared_->installer->install_dir.copy() / "game.sh",
                           "#!/bin/sh\necho started >> '" + starts.string() + "'\nwhile [ ! -e '" +
                               release.string() + "' ]; do sleep 0.01; done\n");
    const test::ScopedEnv launch("VARNIS_AUTO_LAUNCH_ON_BOOT", "1");
    run_boot_automation(*shared_, manifest_);
    run_boot_automation(*shared_, manifest_);
    // Both calls start a task; the second is refused once the first game is running.
    EXPECT_EQ(TaskRuntime::shared().running_tasks(), 2u);
    wait_for_tasks();
    EXPECT_TRUE(shared_->installer->game_running.load());
    test::write_file(release, "");
    ASSERT_TRUE(test::wait_until_game_ends(*shared_->installer));
    // One line, so the game started only once.
    EXPECT_EQ(test::read_file(starts), "started\n");
    const std::string log = test::read_file("logs/launcher.log");
    // The refusal writes no already-running message to the log.
    EXPECT_THAT(log, Not(HasSubstr("Игра уже запущена")));
}

} // namespace
} // namespace varnis
