/*
 * Sends the headless launcher input that could end the process: a NUL byte in a new install
 * directory name, and a folder where the installed-version marker file belongs. Each case checks
 * the reply and then confirms the launcher still answers. A second fixture plants temporary files
 * named with the pid of an exited process and with this test's own pid. It then starts a launcher
 * and checks that only the stale ones are removed.
 */
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "headless_fixture.h"

namespace varnis {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Inputs that once ended the process: each answers, and the launcher lives on.
class HostileInputTest : public test::HeadlessTest {
protected:
    // Liveness probe: any later command answering "ok" shows the process survived the earlier
    // input.
    bool alive() const { return headless_->invoke("get_launcher_settings").contains("ok"); }
};

TEST_F(HostileInputTest, ANulInTheNewInstallDirectoryIsRefused) {
    const auto before = test::read_file("logs/settings.json");
    // The length argument of 7 keeps the embedded NUL. The const char* constructor alone would
    // stop at it and give "games".
    const auto reply =
        headless_->invoke("set_install_directory", Json{{"newDir", std::string("games\0x", 7)}});
    // The error shows the NUL escaped as \0 and reports os error 22, EINVAL.
    EXPECT_EQ(reply.value("error", ""),
              "Не удалось создать папку \"games\\0x\": Invalid argument (os error 22)");
    // A refused directory leaves neither a partial folder nor changed settings behind.
    EXPECT_FALSE(fs::exists("games"));
    EXPECT_EQ(test::read_file("logs/settings.json"), before);
    EXPECT_TRUE(alive());
}

TEST_F(HostileInputTest, AFolderNamedLikeTheMarkerReadsAsNoMarker) {
    // A directory at the marker path must read as "not installed", not as a marker that failed to
    // parse.
    fs::create_directories("installed-game/installed_version.json");
    const auto snapshot = headless_->invoke("get_installer_snapshot");
    ASSERT_TRUE(snapshot.contains("ok")) << snapshot.dump();
    EXPECT_TRUE(snapshot["ok"]["installed_version"].is_null());
    EXPECT_TRUE(alive());
}

// Spawns `true` through PATH and reaps it, so the returned pid belongs to a process that has
// exited. Returns -1 if the spawn fails.
pid_t finished_process() {
    pid_t pid = -1;
    char* const argv[] = {const_cast<char*>("true"), nullptr};
    if (::posix_spawnp(&pid, "true", nullptr, nullptr, argv, environ) != 0) {
        return -1;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return pid;
}

// Started afresh on files that killed launchers left: their temporary files go,
// a live writer's and everything else stay.
class LeftoversAtStartTest : public test::SandboxTest {};

TEST_F(LeftoversAtStartTest, StaleTemporaryFilesAreRemoved) {
    const pid_t dead = finished_process();
    ASSERT_GT(dead, 0);
    const std::vector<std::string> stale = {
        fmt::format("logs/.settings.json.tmp-{}-0", dead),
        fmt::format("logs/.account.json.tmp-{}-15", dead),
        fmt::format("logs/cache/abc/.manifest-macos.json.tmp-{}-2", dead),
        fmt::format("installed-game/.installed_version.json.tmp-{}-1", dead),
        // A killed relocation's copy, deep in the game's folders.
        fmt::format("installed-game/data/.game.pak.tmp-{}-1", dead),
    };
    // Kept cases: the same pattern with this live test process's pid, a non-numeric pid "x", and a
    // file that is not temporary.
    const std::vector<std::string> kept = {
        fmt::format("logs/.settings.json.tmp-{}-0", ::getpid()),
        "logs/.notes.tmp-x-1",
        "logs/cache/abc/plain.json",
        fmt::format("installed-game/data/.game.pak.tmp-{}-1", ::getpid()),
    };
    for (const auto& name : stale) {
        test::write_file(name, "torn");
    }
    for (const auto& name : kept) {
        test::write_file(name, "mine");
    }
    test::write_file("mock-server/.keep", "");
    {
        // The block ends the launcher's lifetime before any file is checked.
        test::HeadlessProcess headless(test::HeadlessOptions{
            .working_directory = sandbox_path(),
            .environment = {{"LAUNCHER_CDN", "https://cdn.example.test"}, {"HOME", std::nullopt}}});
        // The files are checked only after the launcher has answered this call.
        EXPECT_TRUE(headless.invoke("get_installer_snapshot").contains("ok"));
    }
    for (const auto& name : stale) {
        EXPECT_FALSE(fs::exists(name)) << name;
    }
    for (const auto& name : kept) {
        EXPECT_EQ(test::read_file(name), "mine") << name;
    }
}

} // namespace
} // namespace varnis
