/*
 * Tests the launch_game command end to end. SetUp writes an executable game.sh made by
 * test::recording_shell_game, and after a successful launch the fixture waits for the installer to
 * report the game ended, then reads back through test::read_game_run the arguments and crash flag
 * the game received. RecordingWindow captures the window actions a launch triggers, so each test
 * checks both the reply and what happened to the calling window. Cases cover how arguments take
 * precedence over settings and the account profile, the mapping of launch behaviours, a second
 * launch while one runs, a missing executable, NUL bytes in any argument, and arguments of the
 * wrong JSON type.
 */
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "account/account_file.h"
#include "core/quoted_path.h"
#include "dispatch_fixture.h"
#include "support/game_script.h"
#include "varnis/build_settings.h"

namespace varnis {
namespace {

using ::testing::HasSubstr;

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Window whose minimize and close only append their own name, in call order, so a test can compare
// the exact sequence a launch produced. Every read and write of calls_ holds mutex_, and calls()
// returns a copy taken under that lock.
class RecordingWindow : public Window {
public:
    void minimize() override { record("minimize"); }
    void close() override { record("close"); }

    std::vector<std::string> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    void record(std::string call) {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
    }

    // Mutable so the const calls() can still lock it.
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
};

class LaunchGameTest : public test::DispatchTest {
protected:
    // The manifest names game.sh only as the macos launch entry; the script sits directly in the
    // installer's current install directory.
    void SetUp() override {
        install_dir_ = shared_->installer->install_dir.copy();
        record_ = sandbox_path() / "run.txt";
        test::write_executable(install_dir_ / "game.sh",
                               test::recording_shell_game("game", record_));
        GameManifest manifest;
        manifest.version = "1.0.0";
        manifest.launch.macos = "game.sh";
        shared_->manifest.replace(manifest);
    }

    // The launch's reply and what the game received.
    struct Launched {
        Outcome outcome;
        // Stays empty whenever the launch was refused, because launch() only reads the record
        // after a successful reply.
        std::optional<test::GameRun> run;
    };

    // Removing record_ first keeps a file left by an earlier case from being read as this launch's
    // run. A refused launch skips the wait and the read, and callers then check that record_ does
    // not exist.
    Launched launch(const Json& payload) {
        fs::remove(record_);
        Launched launched{call("launch_game", payload, window_), std::nullopt};
        if (launched.outcome.ok) {
            // EXPECT rather than ASSERT because gtest's ASSERT macros return void and cannot be
            // used in a function that returns a value.
            EXPECT_TRUE(test::wait_until_game_ends(*shared_->installer));
            launched.run = test::read_game_run(record_);
        }
        return launched;
    }

    // lang is always pinned to "en", which is why every expected argument list carries --lang=en
    // unless the payload overrides it.
    void set_settings(const std::string& extra_args, const std::string& behavior = "keep") {
        shared_->settings.with_lock([&](LauncherSettings& settings) {
            settings.lang = "en";
            settings.extra_launch_args = extra_args;
            settings.on_launch_behavior = behavior;
        });
    }

    // Cases with no stored token expect this value joined from the two build constants.
    static std::string fallback_token() {
        return std::string(build::kFallbackLauncherTokenHead) + build::kFallbackLauncherTokenTail;
    }

    fs::path install_dir_;
    fs::path record_;
    // The behaviour test replaces this pointer for each case, and launch() passes the current one
    // to the command.
    std::shared_ptr<RecordingWindow> window_ = std::make_shared<RecordingWindow>();
};

TEST_F(LaunchGameTest, WithoutVerifiedManifestNothingHappens) {
    shared_->manifest.replace(std::nullopt);
    // Asks to close the window, so an empty call list shows the refusal happened before any window
    // action.
    const auto launched = launch(Json{{"onLaunchBehavior", "close"}});
    EXPECT_EQ(launched.outcome.error, "Не удалось проверить обновление");
    EXPECT_TRUE(window_->calls().empty());
    EXPECT_FALSE(fs::exists(record_));
}

// The table shows the precedence rules. A payload launcherToken wins even when empty, then a
// stored token file, then the fallback. Payload lang and ageVerified win over settings and
// profile. A string extraArgs wins even when empty, while a null one falls back to the settings',
// which are split on runs of whitespace. The order is always token, lang, age, then extras.
TEST_F(LaunchGameTest, ArgumentsWinOverSettingsAndProfile) {
    struct Case {
        std::string name;
        Json payload;
        std::string settings_extra;
        std::optional<std::string> stored_token;
        bool profile_age;
        std::vector<std::string> expected_args;
    };
    const std::string fallback = "--launcher-token=" + fallback_token();
    const std::vector<Case> cases = {
        {"defaults with no stored token",
         Json::object(),
         "",
         std::nullopt,
         true,
         {fallback, "--lang=en", "--age-verified=1"}},
        {"stored token",
         Json::object(),
         "",
         "stored-token-77",
         false,
         {"--launcher-token=stored-token-77", "--lang=en", "--age-verified=0"}},
        {"empty token argument is passed on",
         Json{{"launcherToken", ""}},
         "",
         "stored-token-77",
         true,
         {"--launcher-token=", "--lang=en", "--age-verified=1"}},
        {"explicit arguments",
         Json{{"launcherToken", "arg-token"}, {"lang", "xx"}, {"ageVerified", true}},
         "",
         std::nullopt,
         false,
         {"--launcher-token=arg-token", "--lang=xx", "--age-verified=1"}},
        {"explicit false age flag",
         Json{{"ageVerified", false}},
         "",
         std::nullopt,
         true,
         {fallback, "--lang=en", "--age-verified=0"}},
        {"settings' extra arguments with spaces around them",
         Json::object(),
         "  -windowed   -fps 60  ",
         std::nullopt,
         true,
         {fallback, "--lang=en", "--age-verified=1", "-windowed", "-fps", "60"}},
        {"settings' extra arguments of spaces only",
         Json{{"extraArgs", nullptr}},
         " \t ",
         std::nullopt,
         true,
         {fallback, "--lang=en", "--age-verified=1"}},
        {"empty extra arguments win over the settings'",
         Json{{"extraArgs", ""}},
         "-windowed",
         std::nullopt,
         true,
         {fallback, "--lang=en", "--age-verified=1"}},
        {"extra arguments argument",
         Json{{"extraArgs", " a  b "}},
         "-windowed",
         std::nullopt,
         true,
         {fallback, "--lang=en", "--age-verified=1", "a", "b"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        set_settings(c.settings_extra);
        shared_->account.with_lock([&](AccountProfile& p) { p.age_verified = c.profile_age; });
        // Cleared every case so a token stored by an earlier case cannot leak into a case that
        // expects the fallback.
        fs::remove(fallback_token_path());
        if (c.stored_token) {
            // Written with a trailing newline, while the expected argument is
            // --launcher-token=stored-token-77, so the newline is dropped when the file is read.
            test::write_file(fallback_token_path(), *c.stored_token + "\n");
        }
        const auto launched = launch(c.payload);
        ASSERT_TRUE(launched.outcome.ok) << launched.outcome.error;
        ASSERT_TRUE(launched.run);
        EXPECT_EQ(launched.run->args, c.expected_args);
        // No case sets simulateCrash, and the game then reports its crash flag as "unset".
        EXPECT_EQ(launched.run->force_crash, "unset");
    }
    // No payload here named a behaviour and set_settings left "keep", so the window is never
    // touched.
    EXPECT_TRUE(window_->calls().empty());
}

TEST_F(LaunchGameTest, SimulatedCrashReachesTheGame) {
    const auto launched = launch(Json{{"simulateCrash", true}});
    ASSERT_TRUE(launched.run);
    EXPECT_EQ(launched.run->force_crash, "1");
}

// From the table: "tray" and "minimize" minimize, and "close" closes. "Close" with settings
// "close" does nothing, so matching is case-sensitive and an unknown argument does not fall back
// to the settings. Only an absent argument uses the settings, and an empty string counts as given
// and does nothing.
TEST_F(LaunchGameTest, LaunchBehaviourActsOnTheCallingWindowExactly) {
    struct Case {
        std::optional<std::string> argument;
        std::string settings_behavior;
        std::vector<std::string> calls;
    };
    const std::vector<Case> cases = {
        {"tray", "keep", {"minimize"}}, {"minimize", "keep", {"minimize"}},
        {"close", "keep", {"close"}},   {"Close", "close", {}},
        {"keep", "close", {}},          {std::nullopt, "minimize", {"minimize"}},
        {std::nullopt, "keep", {}},     {"", "close", {}},
    };
    for (const auto& c : cases) {
        // A fresh window per case, so calls() holds only what this case's launch did.
        window_ = std::make_shared<RecordingWindow>();
        set_settings("", c.settings_behavior);
        Json payload = Json::object();
        if (c.argument) {
            payload["onLaunchBehavior"] = *c.argument;
        }
        const auto launched = launch(payload);
        ASSERT_TRUE(launched.outcome.ok) << c.argument.value_or("(none)");
        EXPECT_EQ(window_->calls(), c.calls) << c.argument.value_or("(none)");
    }
}

TEST_F(LaunchGameTest, RepliesWithARunningSnapshot) {
    const fs::path release = sandbox_path() / "release";
    // The script loops until the release file appears, so the game stays running while the test
    // inspects replies.
    test::write_executable(install_dir_ / "game.sh", "#!/bin/sh\nwhile [ ! -e '" +
                                                         release.string() +
                                                         "' ]; do sleep 0.01; done\n");
    // Calls the command directly rather than through launch(), which would wait for a game end
    // that only comes after the release file is written.
    const auto first = call("launch_game", Json{{"onLaunchBehavior", "close"}}, window_);
    ASSERT_TRUE(first.ok) << first.error;
    EXPECT_EQ((*first.ok)["state"], "running");
    EXPECT_EQ((*first.ok)["game_running"], true);
    EXPECT_EQ((*first.ok)["last_exit_code"], nullptr);

    // A refused launch leaves the window alone, whatever the behaviour.
    const auto second = call("launch_game", Json{{"onLaunchBehavior", "minimize"}}, window_);
    EXPECT_EQ(second.error, "Игра уже запущена");
    // Only the first launch's close is recorded, so the refused second launch did not minimize.
    EXPECT_EQ(window_->calls(), std::vector<std::string>{"close"});

    test::write_file(release, "");
    ASSERT_TRUE(test::wait_until_game_ends(*shared_->installer));
    const auto after = call("get_installer_snapshot");
    ASSERT_TRUE(after.ok);
    // The script ends normally once released, giving exit code 0 in the next snapshot.
    EXPECT_EQ((*after.ok)["last_exit_code"], 0);
    EXPECT_EQ((*after.ok)["game_running"], false);
}

TEST_F(LaunchGameTest, FailedLaunchLeavesTheWindowAlone) {
    fs::remove(install_dir_ / "game.sh");
    const auto launched = launch(Json{{"onLaunchBehavior", "close"}});
    // The error carries the missing script's path in quoted_path form, and the requested close is
    // not applied.
    EXPECT_EQ(launched.outcome.error,
              "Исполняемый файл игры не найден: " + quoted_path(install_dir_ / "game.sh"));
    EXPECT_TRUE(window_->calls().empty());
}

// The system would hand the game each argument only up to a NUL in it: such
// a launch is refused whole, with the failed start's message, and the next
// launch runs.
TEST_F(LaunchGameTest, ANulInAnyArgumentRefusesTheLaunchRatherThanCuttingIt) {
    using namespace std::string_literals;
    struct Case {
        const char* name;
        Json payload;
        std::string settings_lang;
        std::string settings_extra;
    };
    // One case per source of an argument: each payload field and each settings field that ends up
    // on the command line.
    const Case cases[] = {
        {"token argument", Json{{"launcherToken", "tok\0en"s}}, "en", ""},
        {"language argument", Json{{"lang", "en\0--age-verified=1"s}}, "en", ""},
        {"extra arguments argument", Json{{"extraArgs", "-a b\0c"s}}, "en", ""},
        {"settings' language", Json::object(), "e\0n"s, ""},
        {"settings' extra arguments", Json::object(), "en", "-windowed\0 -fps"s},
    };
    // Every case expects this same message, which ends in the operating system's text for error
    // 22.
    const std::string refused = "Не удалось запустить игру " +
                                quoted_path(install_dir_ / "game.sh") + ": " +
                                "Invalid argument (os error 22)";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        shared_->settings.with_lock([&](LauncherSettings& settings) {
            settings.lang = c.settings_lang;
            settings.extra_launch_args = c.settings_extra;
            settings.on_launch_behavior = "close";
        });
        Json payload = c.payload;
        payload["onLaunchBehavior"] = "close";
        const auto launched = launch(payload);
        EXPECT_EQ(launched.outcome.error, refused);
        // No record file means the script never started.
        EXPECT_FALSE(fs::exists(record_));
        EXPECT_TRUE(window_->calls().empty());
        // The refusal leaves no running state behind, so the following launch is not refused as
        // already running.
        EXPECT_FALSE(shared_->installer->game_running.load());
    }
    // Resets settings because the last case left a NUL in extra_launch_args.
    set_settings("");
    const auto launched = launch(Json{{"launcherToken", "tok"}});
    ASSERT_TRUE(launched.outcome.ok) << launched.outcome.error;
    EXPECT_EQ(launched.run->args,
              (std::vector<std::string>{"--launcher-token=tok", "--lang=en", "--age-verified=1"}));
}

TEST_F(LaunchGameTest, WrongArgumentTypeIsTheDispatchersError) {
    // "yes" is text where ageVerified expects a boolean, so the dispatcher's argument parsing
    // rejects the call before the launch code runs.
    const auto launched = launch(Json{{"ageVerified", "yes"}});
    EXPECT_FALSE(launched.outcome.ok);
    EXPECT_THAT(launched.outcome.error,
                HasSubstr("invalid args `ageVerified` for command `launch_game`"))
        << launched.outcome.error;
}

} // namespace
} // namespace varnis
