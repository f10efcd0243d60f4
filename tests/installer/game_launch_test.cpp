/*
 * Tests launch_installed_game against a sandbox install folder by writing small shell or Python
 * games that record their program name, working directory, arguments and environment to a file. A
 * test launches one through the fixture, waits until the shared InstallerState reports that the
 * game has ended, and then checks that record. It also checks the launcher log and the state
 * fields game_running, last_exit_code and crash_prompt. One InstallerState lives for a whole test,
 * so a second launch within a test sees whether the first game is still running. Failed launches
 * are checked by their exact error text and by the state they leave untouched.
 */
#include "installer/game_launch.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <latch>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/quoted_path.h"
#include "platform/program_search.h"
#include "support/fake_tool.h"
#include "support/game_script.h"
#include "support/sandbox.h"

namespace varnis {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

namespace fs = std::filesystem;
using test::GameRun;

// What a test varies in a launch; the token, language and age flag stay.
struct LaunchOptions {
    // When true, the game sees VARNIS_FORCE_CRASH=1; when false, the variable is passed through as
    // the test process has it.
    bool force_crash = false;
    // Free text split into extra words after the three fixed arguments; nullopt, empty and
    // all-space text each add none.
    std::optional<std::string_view> extra = std::nullopt;
};

// Each test gets a fresh sandbox with a "game" install folder registered in its own
// InstallerState.
class GameLaunchTest : public test::SandboxTest {
protected:
    // canonical resolves any symlinks in the sandbox path, so install_dir_ compares equal to the
    // working directory the game reports.
    GameLaunchTest() : installer_(std::make_shared<InstallerState>()) {
        install_dir_ = fs::canonical(sandbox_path()) / "game";
        fs::create_directories(install_dir_);
        installer_->install_dir.replace(install_dir_);
        // Every recording game writes to this one file, so run() can find the result without
        // knowing which game ran.
        record_ = sandbox_path() / "run.txt";
    }

    // Only the macOS launch target is set in the manifest. The token, language and age flag are
    // fixed here, so the tests can expect exactly these three leading arguments.
    Result<std::uint32_t> launch(const std::string& target, LaunchOptions options = {}) {
        GameManifest manifest;
        manifest.launch.macos = target;
        return launch_installed_game(installer_, manifest,
                                     {.token = "tok-secret-42",
                                      .lang = "en",
                                      .age_verified = true,
                                      .extra_args = options.extra,
                                      .force_crash = options.force_crash});
    }

    // Launches, waits for the end and returns what the game recorded.
    std::optional<GameRun> run(const std::string& target, LaunchOptions options = {}) {
        // Removing the old record keeps a game that never writes from being judged by an earlier
        // run's output.
        fs::remove(record_);
        const auto started = launch(target, options);
        // error() is only read on failure; on success the streamed text is empty.
        EXPECT_TRUE(started) << (started ? "" : started.error().text);
        if (!started) {
            return std::nullopt;
        }
        // The record is complete only after the process has exited, so reading it any earlier
        // could see half a file.
        EXPECT_TRUE(test::wait_until_game_ends(*installer_));
        return test::read_game_run(record_);
    }

    // Builds a script that records itself under name and then runs the shell text in then, which
    // defaults to a clean exit.
    std::string game(std::string_view name, std::string_view then = "exit 0") const {
        return test::recording_shell_game(name, record_, then);
    }

    // The log path is relative to the test process's working directory. A missing log reads as "",
    // so before-and-after comparisons still work.
    std::string log() const {
        std::error_code ec;
        return fs::exists("logs/launcher.log", ec) ? test::read_file("logs/launcher.log") : "";
    }

    fs::path install_dir_;
    fs::path record_;
    std::shared_ptr<InstallerState> installer_;
};

// Checks three things at once: the fixed argument order, the install folder as working directory,
// and the 0644 to 0755 permission change.
TEST_F(GameLaunchTest, PlainExecutableGetsTheFixedArgumentsInTheInstallDirectory) {
    // Downloaded files carry no execute bit: the launch adds it.
    test::write_executable(install_dir_ / "bin/game.sh", game("plain"), fs::perms(0644));
    const auto ran = run("bin/game.sh");
    ASSERT_TRUE(ran);
    EXPECT_EQ(ran->program, "plain");
    EXPECT_EQ(ran->cwd, install_dir_.string());
    EXPECT_EQ(ran->args, (std::vector<std::string>{"--launcher-token=tok-secret-42", "--lang=en",
                                                   "--age-verified=1"}));
    EXPECT_EQ(fs::status(install_dir_ / "bin/game.sh").permissions(), fs::perms(0755));
    EXPECT_EQ(installer_->last_exit_code.copy(), 0);
    EXPECT_FALSE(installer_->crash_prompt.load());
    const std::string text = log();
    EXPECT_THAT(text, HasSubstr("[INFO] Launched game " +
                                quoted_path(install_dir_ / "bin/game.sh") + " (PID="));
    EXPECT_THAT(text, HasSubstr(", lang=en, age_verified=true)\n"));
    EXPECT_THAT(text, HasSubstr("[INFO] Game process exited cleanly (code 0)\n"));
    // The token reaches the game as an argument but must never be written to the log.
    EXPECT_THAT(text, Not(HasSubstr("tok-secret-42")));
}

// Each step rebuilds the bundle and checks which file is run. In step one, the named executable "
// custom \n" is trimmed to "custom". In steps two, three and five, the list names "ghost", which
// does not exist, so fixed names are tried; in step four there is no list at all. In steps two and
// three a fixed name is found. In step five none is, so the folder listing is used and ".hidden"
// is skipped in favour of "runner".
TEST_F(GameLaunchTest, BundleExecutableIsFoundByPropertyListThenFixedNamesThenListing) {
    const fs::path macos = install_dir_ / "Game.app/Contents/MacOS";
    const fs::path plist = install_dir_ / "Game.app/Contents/Info.plist";
    const std::string named_ghost =
        "<plist><dict><key>CFBundleExecutable</key>\n\t<string>ghost</string></dict></plist>";
    struct Step {
        std::string plist; // empty: none
        std::vector<std::string> files;
        std::string expected;
    };
    const std::vector<Step> steps = {
        {"<dict><key>CFBundleExecutable</key><string> custom \n</string>",
         {"custom", "Tolvenor"},
         "custom"},
        {named_ghost, {"Tolvenor", "VarnisOfTheKrulen", "zzz"}, "VarnisOfTheKrulen"},
        {named_ghost, {"Tolvenor", "zzz"}, "Tolvenor"},
        {"", {"Varnis of the Krulen", "Tolvenor"}, "Varnis of the Krulen"},
        {named_ghost, {".hidden", "runner"}, "runner"},
        // Not UTF-8 text: read as if there were no property list.
        {std::string("bplist00\xff\xfe<key>CFBundleExecutable</key><string>named</string>"),
         {"named", "Tolvenor"},
         "Tolvenor"},
        // A closing tag before the opening one names nothing.
        {"<key>CFBundleExecutable</key></string><string>named", {"named", "Tolvenor"}, "Tolvenor"},
    };
    for (const auto& step : steps) {
        // Clearing the whole bundle keeps a file from an earlier step from being picked as a
        // candidate.
        fs::remove_all(install_dir_ / "Game.app");
        fs::create_directories(macos);
        if (!step.plist.empty()) {
            test::write_file(plist, step.plist);
        }
        for (const auto& name : step.files) {
            test::write_executable(macos / name, game(name));
        }
        const auto ran = run("Game.app");
        // Streaming the expected name shows which step failed.
        ASSERT_TRUE(ran) << step.expected;
        EXPECT_EQ(ran->program, step.expected);
    }
}

// When no candidate is found, the error names the path of the first fixed name, which does not
// exist.
TEST_F(GameLaunchTest, EmptyExecutableFolderNamesTheFirstFixedName) {
    fs::create_directories(install_dir_ / "Game.app/Contents/MacOS");
    // A dot file, a folder and a file still downloading are no candidates
    // either: a launch during an install must not start half a game.
    test::write_executable(install_dir_ / "Game.app/Contents/MacOS/.DS_Store", game("dot"));
    test::write_executable(install_dir_ / "Game.app/Contents/MacOS/varnis.part", game("part"));
    fs::create_directories(install_dir_ / "Game.app/Contents/MacOS/sub");
    const auto started = launch("Game.app");
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().text,
              "Исполняемый файл игры не найден: " +
                  quoted_path(install_dir_ / "Game.app/Contents/MacOS/Varnis of the Krulen"));
    // A failed lookup must not leave the game marked as running.
    EXPECT_FALSE(installer_->game_running.load());
}

// The error path is the install folder joined with the manifest target, even when that target does
// not exist.
TEST_F(GameLaunchTest, MissingTargetIsNotFound) {
    const auto started = launch("nothing/here");
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().text,
              "Исполняемый файл игры не найден: " + quoted_path(install_dir_ / "nothing/here"));
}

// A .py target is started through python3. A shell script is executed directly, so the name it
// records is the script's own.
TEST_F(GameLaunchTest, PythonScriptRunsThroughPython3AndShellScriptRunsDirectly) {
    test::write_executable(install_dir_ / "game.py", test::recording_python_game("py", record_));
    auto ran = run("game.py");
    ASSERT_TRUE(ran);
    EXPECT_EQ(ran->program, "py");
    EXPECT_EQ(ran->cwd, install_dir_.string());
    // The Python recorder is only checked for the count of the three fixed arguments.
    EXPECT_EQ(ran->args.size(), 3u);

    // A shell's interpreter line: the file itself is the program.
    test::write_executable(install_dir_ / "game.sh", game("sh"));
    ran = run("game.sh");
    ASSERT_TRUE(ran);
    EXPECT_EQ(ran->program, "sh");
}

// The game's own folder and a folder any user may write can hold a "python3"
// or an "xattr" of their own; first on PATH, neither is ever run.
TEST_F(GameLaunchTest, ToolsPlantedInTheGameFolderOrAFolderAllMayWriteAreNotRun) {
    const fs::path marks = sandbox_path() / "planted-ran";
    // Each planted tool appends its own path to marks, so any run leaves evidence of which copy
    // ran.
    const std::string planted = "#!/bin/sh\necho \"$0\" >> '" + marks.string() + "'\n";
    const fs::path open_to_all = sandbox_path() / "open-to-all";
    fs::create_directories(open_to_all);
    for (const fs::path& folder : {install_dir_, open_to_all}) {
        for (const char* tool : {"python3", "xattr"}) {
            test::write_executable(folder / tool, planted);
        }
    }
    // Mode 0777 makes the folder writable by all, which is the condition under which its tools
    // must be passed over.
    ASSERT_EQ(::chmod(open_to_all.c_str(), 0777), 0);
    // The relative entries and the open folder come before the real PATH, so a naive search would
    // find the planted copies first.
    const test::ScopedEnv path(
        "PATH", (".:game:" + open_to_all.string() + ":" + std::getenv("PATH")).c_str());

    test::write_executable(install_dir_ / "game.py", test::recording_python_game("py", record_));
    const auto ran = run("game.py");
    ASSERT_TRUE(ran);
    EXPECT_EQ(ran->program, "py");
    // marks exists only if some planted tool ran; its contents name which one.
    EXPECT_FALSE(fs::exists(marks)) << test::read_file(marks);
}

// Python takes its library from beside the program its argv[0] names; for a
// bare name it searches PATH itself. A "python3" with a library beside it in
// a folder all may write, first on PATH, must not become the game's Python.
TEST_F(GameLaunchTest, AScriptGamesPythonTakesNothingFromAFolderThePathSearchPassedOver) {
    const fs::path open_to_all = sandbox_path() / "open-to-all";
    test::write_executable(open_to_all / "bin/python3", "#!/bin/sh\nexit 0\n");
    // Library folders for minor versions 0 to 39 cover whatever python3.x the system has, so the
    // planted library would be found if this folder were used.
    for (int minor = 0; minor < 40; ++minor) {
        test::write_file(open_to_all / ("lib/python3." + std::to_string(minor)) / "os.py", "");
    }
    ASSERT_EQ(::chmod((open_to_all / "bin").c_str(), 0777), 0);
    // The system's own Python, which runs the game itself (a version
    // manager's "python3" is a script that starts another by its full path).
    const test::ScopedEnv path("PATH", ((open_to_all / "bin").string() + ":/usr/bin:/bin").c_str());
    // find_program gives the reference interpreter. With the open folder first on PATH, a match
    // below shows that the search passed over it.
    const auto python = platform::find_program("python3");
    if (!python) {
        GTEST_SKIP() << "no python3 in /usr/bin or /bin";
    }

    const fs::path seen = sandbox_path() / "executable.txt";
    // sys.executable is written out to show which interpreter actually ran the script.
    test::write_executable(install_dir_ / "game.py", "#!/usr/bin/env python3\nimport sys\nopen('" +
                                                         seen.string() +
                                                         "', 'w').write(sys.executable)\n");
    ASSERT_TRUE(launch("game.py"));
    ASSERT_TRUE(test::wait_until_game_ends(*installer_));
    EXPECT_EQ(installer_->last_exit_code.copy(), 0);
    ASSERT_TRUE(fs::exists(seen));
    EXPECT_EQ(test::read_file(seen), python->file.string());
}

// Text between the runs of white space becomes words, and shell characters such as $ and ; stay
// literal inside one word.
TEST_F(GameLaunchTest, ExtraArgumentsSplitAtRunsOfUnicodeWhiteSpace) {
    test::write_executable(install_dir_ / "game.sh", game("sh"));
    struct Case {
        std::optional<std::string_view> extra;
        std::vector<std::string> words;
    };
    const std::vector<Case> cases = {
        {std::nullopt, {}},
        {"", {}},
        {"     ", {}},
        {"  --alpha    beta \t\n gamma  ", {"--alpha", "beta", "gamma"}},
        {"x\u3000y\u00a0z", {"x", "y", "z"}},
        {"--token=$HOME;rm", {"--token=$HOME;rm"}},
    };
    for (const auto& c : cases) {
        const auto ran = run("game.sh", {.extra = c.extra});
        ASSERT_TRUE(ran);
        // Arguments 0 to 2 are always the fixed token, language and age flag.
        ASSERT_EQ(ran->args.size(), 3 + c.words.size()) << c.extra.value_or("(none)");
        EXPECT_EQ(std::vector<std::string>(ran->args.begin() + 3, ran->args.end()), c.words);
    }
}

TEST_F(GameLaunchTest, ForceCrashAddsTheVariableOnlyWhenAsked) {
    test::write_executable(install_dir_ / "game.sh", game("sh"));
    auto ran = run("game.sh", {.force_crash = true});
    ASSERT_TRUE(ran);
    EXPECT_EQ(ran->force_crash, "1");
    {
        // nullptr removes the variable for this scope, so "unset" shows the launch added nothing
        // of its own.
        const test::ScopedEnv unset("VARNIS_FORCE_CRASH", nullptr);
        ran = run("game.sh");
        ASSERT_TRUE(ran);
        EXPECT_EQ(ran->force_crash, "unset");
    }
    // An inherited value passes through untouched when no crash is forced.
    const test::ScopedEnv inherited("VARNIS_FORCE_CRASH", "inherited");
    ran = run("game.sh");
    ASSERT_TRUE(ran);
    EXPECT_EQ(ran->force_crash, "inherited");
}

// SIGTERM and SIGINT count as a clean exit with code 0. SIGKILL is reported as -9, and code 255 is
// an error. The crash prompt is raised only for a non-zero code.
TEST_F(GameLaunchTest, ExitCodesAndCrashPrompt) {
    struct Case {
        std::string then;
        std::int32_t code;
        std::string line;
    };
    const std::vector<Case> cases = {
        {"kill -TERM $$", 0, "[INFO] Game process exited cleanly (code 0)\n"},
        {"kill -INT $$", 0, "[INFO] Game process exited cleanly (code 0)\n"},
        {"kill -KILL $$", -9, "[ERROR] Game process exited with code -9\n"},
        {"exit 255", 255, "[ERROR] Game process exited with code 255\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.then);
        // Removing the log makes the substring check match only this run's line.
        fs::remove("logs/launcher.log");
        // A prompt left by an earlier crash is cleared by the next start.
        installer_->crash_prompt.store(true);
        test::write_executable(install_dir_ / "game.sh", game("sh", c.then));
        ASSERT_TRUE(run("game.sh"));
        EXPECT_EQ(installer_->last_exit_code.copy(), c.code);
        EXPECT_EQ(installer_->crash_prompt.load(), c.code != 0);
        EXPECT_THAT(log(), HasSubstr(c.line));
    }
}

// A fake xattr records its arguments. The first launch must call it once to strip the quarantine
// attribute; the refused second launch must not call it, log anything or touch the exit code.
TEST_F(GameLaunchTest, LaunchWhileRunningIsRefusedWithoutSideEffects) {
    test::FakeTools tools(sandbox_path() / "tools");
    const fs::path calls = sandbox_path() / "xattr-calls";
    tools.add("xattr", "echo \"$@\" >> '" + calls.string() + "'");
    const fs::path release = sandbox_path() / "release";
    test::write_executable(
        install_dir_ / "game.sh",
        game("sh", "while [ ! -e '" + release.string() + "' ]; do sleep 0.01; done"));

    ASSERT_TRUE(launch("game.sh"));
    EXPECT_EQ(test::read_file(calls),
              "-dr com.apple.quarantine " + (install_dir_ / "game.sh").string() + "\n");
    // A marker value of 7 shows whether the refused launch resets last_exit_code.
    installer_->last_exit_code.replace(7);
    const std::string log_before = log();

    const auto refused = launch("game.sh");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text, "Игра уже запущена");
    EXPECT_EQ(log(), log_before);
    EXPECT_EQ(test::read_file(calls),
              "-dr com.apple.quarantine " + (install_dir_ / "game.sh").string() + "\n");
    EXPECT_TRUE(installer_->game_running.load());
    EXPECT_EQ(installer_->last_exit_code.copy(), 7);

    test::write_file(release, "");
    ASSERT_TRUE(test::wait_until_game_ends(*installer_));
    EXPECT_EQ(installer_->last_exit_code.copy(), 0);
}

// Two threads released together by the latch race to launch, over five rounds. Exactly one launch
// may succeed, the other must get the already-running error, and the game may start only once.
TEST_F(GameLaunchTest, OfTwoLaunchesAtOnceExactlyOneStarts) {
    const fs::path release = sandbox_path() / "release";
    const fs::path starts = sandbox_path() / "starts";
    test::write_executable(install_dir_ / "game.sh",
                           "#!/bin/sh\necho started >> '" + starts.string() + "'\nwhile [ ! -e '" +
                               release.string() + "' ]; do sleep 0.01; done\n");
    for (int round = 0; round < 5; ++round) {
        fs::remove(release);
        fs::remove(starts);
        std::latch ready(2);
        // Prefilling with a failure means a thread that never assigned counts as not started.
        std::vector<Result<std::uint32_t>> results(2, fail("not run"));
        std::vector<std::thread> threads;
        for (int i = 0; i < 2; ++i) {
            threads.emplace_back([&, i] {
                ready.arrive_and_wait();
                results[i] = launch("game.sh");
            });
        }
        for (auto& thread : threads) {
            thread.join();
        }
        const int started = (results[0] ? 1 : 0) + (results[1] ? 1 : 0);
        EXPECT_EQ(started, 1);
        for (const auto& result : results) {
            if (!result) {
                EXPECT_EQ(result.error().text, "Игра уже запущена");
            }
        }
        test::write_file(release, "");
        ASSERT_TRUE(test::wait_until_game_ends(*installer_));
        // The script appends one line per start, so a single line means only one process ran.
        EXPECT_EQ(test::read_file(starts), "started\n");
    }
}

// The prompt and exit code are set first, so the test can show that a start the kernel rejects
// changes neither.
TEST_F(GameLaunchTest, FailedStartLeavesTheStateAsItWas) {
    // No interpreter line and no known binary format: the kernel refuses it.
    test::write_executable(install_dir_ / "game.bin", "\x01\x02\x03 not a program");
    installer_->crash_prompt.store(true);
    installer_->last_exit_code.replace(3);
    const auto started = launch("game.bin");
    ASSERT_FALSE(started);
    // Only the prefix is fixed; the rest is the system's reason for the refusal.
    EXPECT_TRUE(started.error().text.starts_with("Не удалось запустить игру " +
                                                 quoted_path(install_dir_ / "game.bin") + ": "))
        << started.error().text;
    EXPECT_FALSE(installer_->game_running.load());
    EXPECT_TRUE(installer_->crash_prompt.load());
    EXPECT_EQ(installer_->last_exit_code.copy(), 3);
}

} // namespace
} // namespace varnis
