#include <future>
#include <latch>
#include <mutex>
#include <thread>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/dispatch_fixture.h"
#include "app/installer_snapshot.h"
#include "core/directory_lock.h"
#include "core/quoted_path.h"
#include "installer/digest_record.h"
#include "installer/file_digest.h"
#include "installer/installed_files.h"
#include "installer/installer_fixture.h"
#include "settings/settings_file.h"
#include "support/child_process.h"
#include "support/fake_tool.h"
#include "support/nginx_server.h"
#include "support/scripted_http_server.h"

namespace varnis {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

namespace fs = std::filesystem;
using Json = nlohmann::json;
using test::ContentFile;

class InstallerCommandsTest : public test::DispatchTest {
protected:
    InstallerCommandsTest() {
        clear_sha256_cache();
        test::publish(sandbox_path() / "cdn", files_);
    }

    // Starts a call and hands back its answer for later.
    std::future<Outcome> call_async(const std::string& name, const Json& payload) {
        auto reply = std::make_shared<std::promise<Outcome>>();
        auto answered = reply->get_future();
        CommandCall command;
        command.name = name;
        command.payload = payload;
        command.resolve = [reply](CommandReply value) {
            reply->set_value(value ? Outcome{value->to_json(), ""}
                                   : Outcome{std::nullopt, value.error().text});
        };
        EXPECT_TRUE(dispatcher_.dispatch(std::move(command)));
        return answered;
    }

    fs::path install_dir() const { return fs::path(shared_->installer->install_dir.copy()); }
    bool installed_as(const ContentFile& file) const {
        return test::read_file(install_dir() / file.path) == file.bytes;
    }
    std::string log() const { return test::read_file("logs/launcher.log"); }
    void store_manifest() { shared_->manifest.replace(manifest_); }
    void set_offline(bool offline) {
        shared_->settings.with_lock([&](LauncherSettings& s) { s.offline_mode = offline; });
    }

    // A server whose first answer stops after 1000 bytes until released;
    // later answers are whole or from the requested range.
    std::unique_ptr<test::ScriptedHttpServer> stalling_server() {
        return std::make_unique<test::ScriptedHttpServer>(
            [this](const test::ScriptedRequest& r, test::ScriptedConnection& c) {
                const auto& bytes = files_[0].bytes;
                if (!stalled_.exchange(true)) {
                    c.send(test::response_head("200 OK", bytes.size()));
                    c.send(std::string_view(bytes).substr(0, 1000));
                    release_.wait();
                    c.send(std::string_view(bytes).substr(1000));
                    return;
                }
                const auto start = test::range_start(r);
                c.send(test::response_head(r.range ? "206 Partial Content" : "200 OK",
                                           bytes.size() - start));
                c.send(std::string_view(bytes).substr(start));
            });
    }

    // Stores the manifest, starts an install from `server` and returns its
    // answer for later once the first 1000 bytes are in and the server stalls.
    std::future<Outcome> install_until_stalled(const test::ScriptedHttpServer& server) {
        store_manifest();
        auto install = call_async("start_install_or_update",
                                  Json{{"cdnUrl", server.base_url()}, {"throttleMs", 0}});
        EXPECT_TRUE(
            test::wait_until([&] { return shared_->installer->downloaded_bytes.load() >= 1000; }));
        return install;
    }

    const std::vector<ContentFile> files_{{"data/big.bin", test::random_bytes(200'000, 4)},
                                          {"Game.app/Contents/MacOS/Game", "#!/bin/sh\n"}};
    const GameManifest manifest_ = test::manifest_for({files_[0]}, "2.0.0");
    std::atomic<bool> stalled_{false};
    std::latch release_{1};
};

TEST_F(InstallerCommandsTest, InstallCommandsNeedAManifestAndRespectOfflineMode) {
    for (const auto* name : {"start_install_or_update", "resume_download", "repair_game_files"}) {
        EXPECT_EQ(call(name).error, "Не удалось проверить обновление") << name;
    }
    EXPECT_THAT(log(), Not(HasSubstr("User resumed download")));
    EXPECT_THAT(log(), Not(HasSubstr("Starting full file integrity")));

    set_offline(true);
    EXPECT_EQ(call("start_install_or_update").error,
              "Невозможно скачать обновление в офлайн-режиме");
    EXPECT_EQ(call("repair_game_files").error, "Починка с докачкой недоступна в офлайн-режиме");
    EXPECT_EQ(call("start_install_or_update", Json{{"throttleMs", -1}}).error,
              "invalid args `throttleMs` for command `start_install_or_update`: invalid value: "
              "integer `-1`, expected u64");
    EXPECT_FALSE(fs::exists(install_dir()));
}

TEST_F(InstallerCommandsTest, OfflineResumeStillDownloads) {
    test::NginxServer nginx(sandbox_path() / "cdn", sandbox_path() / "nginx");
    store_manifest();
    set_offline(true);
    const auto outcome =
        call("resume_download", Json{{"cdnUrl", nginx.base_url()}, {"throttleMs", 0}});
    ASSERT_TRUE(outcome.ok) << outcome.error;
    EXPECT_EQ((*outcome.ok)["state"], "ready");
    EXPECT_TRUE(installed_as(files_[0]));
    EXPECT_THAT(log(), HasSubstr("[INFO] User resumed download\n"));
}

TEST_F(InstallerCommandsTest, InstallRepairAndSnapshotThroughCommands) {
    test::NginxServer nginx(sandbox_path() / "cdn", sandbox_path() / "nginx");
    store_manifest();
    const auto before = call("get_installer_snapshot");
    ASSERT_TRUE(before.ok);
    EXPECT_EQ((*before.ok)["state"], "install");
    EXPECT_EQ((*before.ok)["remote_version"], "2.0.0");

    const auto installed = call("start_install_or_update",
                                Json{{"cdnUrl", nginx.base_url()}, {"throttleMs", nullptr}});
    ASSERT_TRUE(installed.ok) << installed.error;
    EXPECT_EQ((*installed.ok)["state"], "ready");
    EXPECT_EQ((*installed.ok)["installed_version"], "2.0.0");
    EXPECT_EQ((*installed.ok).size(), 14u);
    EXPECT_TRUE(installed_as(files_[0]));

    const auto repaired = call("repair_game_files", Json{{"cdnUrl", nginx.base_url()}});
    ASSERT_TRUE(repaired.ok) << repaired.error;
    EXPECT_EQ((*repaired.ok)["state"], "ready");
    EXPECT_THAT(log(), HasSubstr("[INFO] Starting full file integrity verification & repair\n"));
}

// Resume pressed right after Pause waits for the paused synchronisation to
// return, then continues the partial file.
TEST_F(InstallerCommandsTest, PauseThenResumeRunsOneSynchronisationAfterTheOther) {
    const auto server = stalling_server();
    const Json args{{"cdnUrl", server->base_url()}, {"throttleMs", 0}};
    auto install = install_until_stalled(*server);

    const auto paused = call("pause_download");
    ASSERT_TRUE(paused.ok);
    EXPECT_EQ((*paused.ok)["state"], "paused");
    auto resume = call_async("resume_download", args);
    release_.count_down();

    const auto first = install.get();
    ASSERT_TRUE(first.ok) << first.error;
    EXPECT_EQ((*first.ok)["state"], "paused");
    const auto second = resume.get();
    ASSERT_TRUE(second.ok) << second.error;
    EXPECT_EQ((*second.ok)["state"], "ready");
    EXPECT_TRUE(installed_as(files_[0]));

    const auto text = log();
    const auto paused_at = text.find("[INFO] Download paused on \"data/big.bin\"\n");
    const auto resumed_at = text.find(
        "[INFO] Resuming \"data/big.bin\" from byte 1000 / 200000 via HTTP Range (attempt 1/3)\n");
    ASSERT_NE(paused_at, std::string::npos);
    ASSERT_NE(resumed_at, std::string::npos);
    EXPECT_LT(paused_at, resumed_at);
    EXPECT_LT(text.find("[INFO] User paused download\n"), text.find("User resumed download"));
}

// An install or repair queued behind a running download (the boot's
// auto-install, a Repair click) is paused with it: it answers with the paused
// snapshot and downloads nothing. A resume pressed after the pause still runs.
TEST_F(InstallerCommandsTest, PauseEndsTheSynchronisationsWaitingForTheRunningOne) {
    const auto server = stalling_server();
    const Json args{{"cdnUrl", server->base_url()}, {"throttleMs", 0}};
    auto install = install_until_stalled(*server);
    auto queued_install = call_async("start_install_or_update", args);
    auto queued_repair = call_async("repair_game_files", Json{{"cdnUrl", server->base_url()}});
    ASSERT_TRUE(
        test::wait_until([&] { return shared_->installer->waiting_for_install_dir_lease() == 2; }));

    ASSERT_TRUE(call("pause_download").ok);
    for (auto* queued : {&queued_install, &queued_repair}) {
        const auto answer = queued->get();
        ASSERT_TRUE(answer.ok) << answer.error;
        EXPECT_EQ((*answer.ok)["state"], "paused");
    }
    release_.count_down();
    const auto first = install.get();
    ASSERT_TRUE(first.ok) << first.error;
    EXPECT_EQ((*first.ok)["state"], "paused");
    EXPECT_EQ(server->requests().size(), 1u);
    EXPECT_EQ(shared_->installer->waiting_for_install_dir_lease(), 0u);

    const auto resumed = call("resume_download", args);
    ASSERT_TRUE(resumed.ok) << resumed.error;
    EXPECT_EQ((*resumed.ok)["state"], "ready");
    EXPECT_TRUE(installed_as(files_[0]));
    EXPECT_EQ(server->requests().size(), 2u);
}

// A resume waits while the paused synchronisation still winds down; the
// snapshot shows it downloading from its arrival, so the page offers Pause
// and not Resume again. A pause meanwhile ends it as paused.
TEST_F(InstallerCommandsTest, AResumeWaitingForThePausedSynchronisationShowsDownloading) {
    test::NginxServer nginx(sandbox_path() / "cdn", sandbox_path() / "nginx");
    store_manifest();
    const Json args{{"cdnUrl", nginx.base_url()}, {"throttleMs", 0}};
    const auto state_now = [&] { return (*call("get_installer_snapshot").ok)["state"]; };
    ASSERT_TRUE(call("pause_download").ok);
    EXPECT_EQ(state_now(), "paused");

    for (const bool pause_meanwhile : {true, false}) {
        // The lease held here stands for the paused synchronisation.
        auto winding_down = shared_->installer->try_acquire_install_dir_lease();
        ASSERT_TRUE(winding_down.has_value());
        auto resume = call_async("resume_download", args);
        ASSERT_TRUE(test::wait_until(
            [&] { return shared_->installer->waiting_for_install_dir_lease() == 1; }));
        EXPECT_EQ(state_now(), "downloading");
        if (pause_meanwhile) {
            ASSERT_TRUE(call("pause_download").ok);
            EXPECT_EQ(state_now(), "paused");
        }
        winding_down.reset();
        const auto answer = resume.get();
        ASSERT_TRUE(answer.ok) << answer.error;
        EXPECT_EQ((*answer.ok)["state"], pause_meanwhile ? "paused" : "ready");
        EXPECT_EQ(state_now(), pause_meanwhile ? "paused" : "ready");
    }
    EXPECT_TRUE(installed_as(files_[0]));
}

// The page asks for a snapshot right after each press; a synchronisation
// that had not yet reached its task read as the state before the press, and
// the page turned Pause back into Install or Resume, so the next press
// repeated the last one. Each request counts from its dispatch.
TEST_F(InstallerCommandsTest, ASnapshotRightAfterTheRequestShowsItDownloading) {
    test::NginxServer nginx(sandbox_path() / "cdn", sandbox_path() / "nginx");
    store_manifest();
    const auto state_now = [&] { return (*call("get_installer_snapshot").ok)["state"]; };
    for (const std::string command :
         {"start_install_or_update", "resume_download", "repair_game_files"}) {
        SCOPED_TRACE(command);
        for (int round = 0; round < 10; ++round) {
            // Held here, the install directory keeps the request waiting.
            auto lease = shared_->installer->try_acquire_install_dir_lease();
            ASSERT_TRUE(lease.has_value());
            auto answer = call_async(command, Json{{"cdnUrl", nginx.base_url()}});
            // A repair begins with its scan.
            EXPECT_EQ(state_now(), command == "repair_game_files" ? "verifying" : "downloading");
            ASSERT_TRUE(call("pause_download").ok);
            lease.reset();
            const auto paused = answer.get();
            ASSERT_TRUE(paused.ok) << paused.error;
            EXPECT_EQ((*paused.ok)["state"], "paused");
        }
    }
    const auto refused = call("resume_download", Json{{"throttleMs", "fast"}});
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(state_now(), "paused");
}

// Two presses at once: the second waits for the first, and each answers with
// its own end, not with the state of the one still to come.
TEST_F(InstallerCommandsTest, TwoOverlappingInstallsEachAnswerWithTheirOwnEnd) {
    const auto server = stalling_server();
    const Json args{{"cdnUrl", server->base_url()}, {"throttleMs", 0}};
    auto first = install_until_stalled(*server);
    auto second = call_async("start_install_or_update", args);
    ASSERT_TRUE(
        test::wait_until([&] { return shared_->installer->waiting_for_install_dir_lease() == 1; }));
    release_.count_down();
    for (auto* answer : {&first, &second}) {
        const auto outcome = answer->get();
        ASSERT_TRUE(outcome.ok) << outcome.error;
        EXPECT_EQ((*outcome.ok)["state"], "ready");
        EXPECT_EQ((*outcome.ok)["percent"], 100);
        EXPECT_EQ((*outcome.ok)["installed_version"], "2.0.0");
    }
    EXPECT_TRUE(installed_as(files_[0]));
    EXPECT_EQ(server->requests().size(), 1u);
}

// A child process shares the install folder's lock from its start until it
// runs its program, and the snapshot's free-space probe starts one every
// second. One born while the paused synchronisation holds the folder, still
// there when that one lets the folder go, stands for a probe starting at
// that moment: the resume must not meet the launcher's own lock as another
// process's. The presses are the player's: pause, resume, pause, save the
// settings, resume at once, with a second install queued behind the first.
TEST_F(InstallerCommandsTest, AChildBornWhileASynchronisationHoldsTheFolderIsNoOtherProcess) {
    const auto server = stalling_server();
    const Json args{{"cdnUrl", server->base_url()}, {"throttleMs", 0}};
    const Json save{{"lang", "ru"},       {"speedLimitKbps", 0},   {"onLaunchBehavior", "keep"},
                    {"autostart", false}, {"extraLaunchArgs", ""}, {"offlineMode", false}};
    test::ScopedEnv home("HOME", (sandbox_path() / "home").c_str());
    auto install = install_until_stalled(*server);
    auto queued = call_async("start_install_or_update", args);
    ASSERT_TRUE(
        test::wait_until([&] { return shared_->installer->waiting_for_install_dir_lease() == 1; }));

    std::optional<test::ForkedHolder> child(std::in_place);

    ASSERT_TRUE(call("pause_download").ok);
    auto first_resume = call_async("resume_download", args);
    ASSERT_TRUE(call("pause_download").ok);
    ASSERT_TRUE(call("save_launcher_settings", save).ok);
    auto second_resume = call_async("resume_download", args);
    release_.count_down();

    for (auto* paused : {&install, &queued, &first_resume}) {
        const auto answer = paused->get();
        ASSERT_TRUE(answer.ok) << answer.error;
        EXPECT_EQ((*answer.ok)["state"], "paused");
    }
    const auto resumed = second_resume.get();
    child.reset();
    ASSERT_TRUE(resumed.ok) << resumed.error;
    EXPECT_EQ((*resumed.ok)["state"], "ready");
    EXPECT_TRUE(installed_as(files_[0]));
    EXPECT_THAT(log(), Not(HasSubstr("другим процессом")));

    // A holder of the folder's lock of its own is another launcher still.
    const auto other = lock_directory(install_dir());
    ASSERT_TRUE(other && other->held());
    const auto refused = call("resume_download", args);
    EXPECT_EQ(refused.error,
              fmt::format("Папка {} уже занята другим процессом", quoted_path(install_dir())));
}

// A repair of an intact game reads as verifying from its press to its end,
// to a page that polls often and at every file it hashes.
TEST_F(InstallerCommandsTest, ARepairOfAnIntactGameNeverShowsDownloading) {
    std::vector<ContentFile> files;
    for (int i = 0; i < 12; ++i) {
        files.push_back({fmt::format("data/part{:02}.pak", i), test::random_bytes(256 * 1024, i)});
    }
    test::publish(sandbox_path() / "cdn", files);
    test::NginxServer nginx(sandbox_path() / "cdn", sandbox_path() / "nginx");
    const auto manifest = std::make_shared<const GameManifest>(test::manifest_for(files));
    shared_->manifest.replace(*manifest);
    const Json args{{"cdnUrl", nginx.base_url()}};
    const auto installed = call("start_install_or_update", args);
    ASSERT_TRUE(installed.ok) << installed.error;
    ASSERT_EQ((*installed.ok)["state"], "ready");

    std::mutex seen_mutex;
    std::vector<std::string> seen;
    const auto note = [&](std::string state) {
        std::lock_guard lock(seen_mutex);
        seen.push_back(std::move(state));
    };
    set_hash_observer([&](const fs::path&) {
        note(std::string(launch_state_text(build_snapshot(*shared_->installer, manifest).state)));
    });
    std::atomic<bool> polling{true};
    std::thread poller([&] {
        while (polling.load()) {
            note((*call("get_installer_snapshot").ok)["state"].get<std::string>());
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    for (int round = 0; round < 3; ++round) {
        // Held here, the install directory keeps the repair waiting.
        auto lease = shared_->installer->try_acquire_install_dir_lease();
        ASSERT_TRUE(lease.has_value());
        auto repair = call_async("repair_game_files", args);
        note((*call("get_installer_snapshot").ok)["state"].get<std::string>());
        lease.reset();
        const auto repaired = repair.get();
        ASSERT_TRUE(repaired.ok) << repaired.error;
        EXPECT_EQ((*repaired.ok)["state"], "ready");
    }
    polling.store(false);
    poller.join();
    set_hash_observer({});

    EXPECT_THAT(seen, ::testing::Contains("verifying"));
    EXPECT_THAT(seen, ::testing::Each(::testing::AnyOf("verifying", "ready")));
    EXPECT_GE(std::count(seen.begin(), seen.end(), "verifying"), 3 + 3 * 12);
}

// The per-chunk delay is a wait like the others: a pause ends it within a
// moment whatever the call asked for (the bridge takes any 64-bit number), and
// the press after it is answered.
TEST_F(InstallerCommandsTest, PauseEndsAnyPerChunkDelayAndTheNextPressIsAnswered) {
    store_manifest();
    for (const std::uint64_t throttle_ms :
         {std::uint64_t{1'000'000'000'000}, std::uint64_t{5000}}) {
        SCOPED_TRACE(throttle_ms);
        fs::remove_all(install_dir());
        clear_sha256_cache();
        // The round before left it full.
        shared_->installer->downloaded_bytes.store(0);
        std::atomic<bool> first{true};
        // The first answer sends a chunk, then nothing: the download sits in
        // the delay after that chunk.
        test::ScriptedHttpServer server(
            [&](const test::ScriptedRequest& r, test::ScriptedConnection& c) {
                const std::string_view bytes = files_[0].bytes;
                if (first.exchange(false)) {
                    c.send(test::response_head("200 OK", bytes.size()));
                    c.send(bytes.substr(0, 1000));
                    c.hang();
                    return;
                }
                const auto start = test::range_start(r);
                c.send(test::response_head(r.range ? "206 Partial Content" : "200 OK",
                                           bytes.size() - start));
                c.send(bytes.substr(start));
            });
        auto install = call_async("start_install_or_update",
                                  Json{{"cdnUrl", server.base_url()}, {"throttleMs", throttle_ms}});
        ASSERT_TRUE(test::wait_until([&] {
            return server.requests().size() == 1 &&
                   shared_->installer->downloaded_bytes.load() >= 1000;
        }));
        // Long enough for the delay to begin.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ASSERT_TRUE(call("pause_download").ok);
        ASSERT_EQ(install.wait_for(std::chrono::milliseconds(1500)), std::future_status::ready);
        const auto paused = install.get();
        ASSERT_TRUE(paused.ok) << paused.error;
        EXPECT_EQ((*paused.ok)["state"], "paused");

        auto resume =
            call_async("resume_download", Json{{"cdnUrl", server.base_url()}, {"throttleMs", 0}});
        ASSERT_EQ(resume.wait_for(std::chrono::seconds(20)), std::future_status::ready);
        const auto resumed = resume.get();
        ASSERT_TRUE(resumed.ok) << resumed.error;
        EXPECT_EQ((*resumed.ok)["state"], "ready");
        EXPECT_TRUE(installed_as(files_[0]));
    }
}

TEST_F(InstallerCommandsTest, RelocationAndUninstallRefuseWhileASynchronisationRuns) {
    const auto server = stalling_server();
    auto install = install_until_stalled(*server);

    EXPECT_EQ(call("uninstall_game").error, "Нельзя удалить игру, пока идёт загрузка");
    EXPECT_EQ(call("set_install_directory", Json{{"newDir", "elsewhere"}}).error,
              "Нельзя перенести игру, пока идёт загрузка");
    EXPECT_TRUE(fs::exists(install_dir() / "data/big.bin.part"));
    EXPECT_FALSE(fs::exists("elsewhere"));

    release_.count_down();
    const auto done = install.get();
    ASSERT_TRUE(done.ok) << done.error;
    EXPECT_EQ((*done.ok)["state"], "ready");

    const auto moved = call("set_install_directory", Json{{"newDir", "elsewhere"}});
    ASSERT_TRUE(moved.ok) << moved.error;
    EXPECT_EQ((*moved.ok)["install_dir"], "elsewhere");
    EXPECT_EQ((*moved.ok)["state"], "ready");
    const auto removed = call("uninstall_game");
    ASSERT_TRUE(removed.ok) << removed.error;
    EXPECT_EQ((*removed.ok)["state"], "install");
}

TEST_F(InstallerCommandsTest, SetInstallDirectoryEdgeCases) {
    const fs::path current = install_dir();
    EXPECT_EQ(call("set_install_directory", Json{{"newDir", " \t\u3000 "}}).error,
              "Путь установки не может быть пустым");
    EXPECT_EQ(call("set_install_directory", Json{}).error,
              "invalid args `newDir` for command `set_install_directory`: command "
              "set_install_directory missing required key newDir");
    EXPECT_EQ(install_dir(), current);

    // The current directory again, missing and with a trailing slash.
    const auto same = call("set_install_directory", Json{{"newDir", current.string() + "/"}});
    ASSERT_TRUE(same.ok) << same.error;
    EXPECT_TRUE(fs::is_directory(current));
    EXPECT_THAT(log(), Not(HasSubstr("Relocated")));
    EXPECT_EQ(load_settings().install_dir, current.string() + "/");

    // Without moving: the files stay and the new place holds nothing yet.
    test::write_file(current / "VarnisOfTheKrulen.pck", "pck");
    store_manifest();
    const auto unmoved =
        call("set_install_directory", Json{{"newDir", "  fresh  "}, {"moveExistingFiles", false}});
    ASSERT_TRUE(unmoved.ok) << unmoved.error;
    EXPECT_EQ((*unmoved.ok)["state"], "install");
    EXPECT_EQ((*unmoved.ok)["install_dir"], "fresh");
    EXPECT_TRUE(fs::is_directory("fresh"));
    EXPECT_TRUE(fs::exists(current / "VarnisOfTheKrulen.pck"));
    EXPECT_EQ(load_settings().install_dir, "fresh");

    // A failed relocation changes neither the installer nor the settings.
    test::write_file("fresh/data/big.bin", files_[0].bytes);
    test::write_file("blocked/data", "a file where a folder is needed");
    EXPECT_EQ(call("set_install_directory", Json{{"newDir", "blocked"}}).error,
              "Не удалось создать папку \"blocked/data\": Not a directory (os error 20)");
    EXPECT_EQ(install_dir(), "fresh");
    EXPECT_EQ(load_settings().install_dir, "fresh");

    // A missing current directory: nothing to move, the new one is created.
    shared_->installer->install_dir.replace("gone");
    const auto created = call("set_install_directory", Json{{"newDir", "later/game"}});
    ASSERT_TRUE(created.ok) << created.error;
    EXPECT_TRUE(fs::is_directory("later/game"));
}

// The same folder by another name ("x/../game", a link to it) is another
// path to the components that decide what moves, but one folder to its lock:
// the launcher does not lock itself out, every file stays where it is, and
// the game's records still name the game's files.
TEST_F(InstallerCommandsTest, TheSameFolderByAnotherNameIsNoOtherProcess) {
    test::NginxServer nginx(sandbox_path() / "cdn", sandbox_path() / "nginx");
    store_manifest();
    const Json args{{"cdnUrl", nginx.base_url()}, {"throttleMs", 0}};
    ASSERT_TRUE(call("start_install_or_update", args).ok);
    const fs::path game = install_dir();
    const std::string record = test::read_file(game / "installed_files.json");
    fs::create_directory_symlink(game, sandbox_path() / "link-to-game");

    for (const fs::path& spelling :
         {sandbox_path() / "x/../installed-game", sandbox_path() / "link-to-game", game}) {
        SCOPED_TRACE(spelling.string());
        const auto moved = call("set_install_directory", Json{{"newDir", spelling.string()}});
        ASSERT_TRUE(moved.ok) << moved.error;
        EXPECT_EQ((*moved.ok)["install_dir"], spelling.string());
        EXPECT_EQ((*moved.ok)["state"], "ready");
        EXPECT_TRUE(installed_as(files_[0]));
        EXPECT_EQ(test::read_file(game / "installed_files.json"), record);
        const auto updated = call("start_install_or_update", args);
        ASSERT_TRUE(updated.ok) << updated.error;
        EXPECT_EQ((*updated.ok)["state"], "ready");
    }
    EXPECT_THAT(log(), Not(HasSubstr("уже занята")));
    EXPECT_THAT(log(), HasSubstr(fmt::format("Relocated game directory {} -> {}", quoted_path(game),
                                             quoted_path(sandbox_path() / "x/../installed-game"))));
}

// Version 2 drops two files, and the player moves the game into a folder of
// their own that holds files of those names. The records go with the files
// they name: the update spares the player's files, and the old game's files,
// left behind in the old folder, are still the launcher's to prune there.
TEST_F(InstallerCommandsTest, ARelocationCarriesOnlyTheRecordsOfWhatItMoved) {
    const std::vector<ContentFile> v1 = {{"game.bin", test::random_bytes(40'000, 11)},
                                         {"README.txt", "the game's readme"},
                                         {"data/old.pak", test::random_bytes(30'000, 12)}};
    const std::vector<ContentFile> v2 = {v1[0], {"data/new.pak", test::random_bytes(20'000, 13)}};
    test::publish(sandbox_path() / "cdn", v1);
    test::publish(sandbox_path() / "cdn", v2);
    test::NginxServer nginx(sandbox_path() / "cdn", sandbox_path() / "nginx");
    const Json args{{"cdnUrl", nginx.base_url()}, {"throttleMs", 0}};
    const fs::path old_dir = install_dir();
    const fs::path player = sandbox_path() / "my games";
    const auto update = [&]() {
        const auto done = call("start_install_or_update", args);
        EXPECT_TRUE(done.ok) << done.error;
        return done.ok ? (*done.ok)["state"].get<std::string>() : done.error;
    };
    const auto move_to = [&](const fs::path& dir) {
        const auto moved = call("set_install_directory", Json{{"newDir", dir.string()}});
        EXPECT_TRUE(moved.ok) << moved.error;
        return moved.ok ? (*moved.ok)["state"].get<std::string>() : moved.error;
    };
    const auto recorded_digest_paths = [](const fs::path& dir) {
        std::vector<std::string> paths;
        for (const auto& digest : read_digest_record(dir).value_or(std::vector<RecordedDigest>{})) {
            paths.push_back(digest.path);
        }
        return paths;
    };

    shared_->manifest.replace(test::manifest_for(v1, "1.0.0"));
    ASSERT_EQ(update(), "ready");
    shared_->manifest.replace(test::manifest_for(v2, "2.0.0"));
    test::write_file(player / "README.txt", "the player's notes");
    test::write_file(player / "data/old.pak", "the player's own pack");

    EXPECT_EQ(move_to(player), "update");
    EXPECT_EQ(read_installed_files(player), std::vector<std::string>{"game.bin"});
    EXPECT_EQ(recorded_digest_paths(player), std::vector<std::string>{"game.bin"});
    EXPECT_EQ(read_installed_files(old_dir),
              (std::vector<std::string>{"README.txt", "data/old.pak"}));
    EXPECT_THAT(recorded_digest_paths(old_dir), Not(::testing::Contains("game.bin")));
    EXPECT_EQ(test::read_file(player / "installed_version.json"), "{\n  \"version\": \"1.0.0\"\n}");

    ASSERT_EQ(update(), "ready");
    EXPECT_EQ(test::read_file(player / "README.txt"), "the player's notes");
    EXPECT_EQ(test::read_file(player / "data/old.pak"), "the player's own pack");
    EXPECT_THAT(log(), Not(HasSubstr("Removed obsolete file")));
    EXPECT_EQ(read_installed_files(player), (std::vector<std::string>{"game.bin", "data/new.pak"}));
    EXPECT_EQ(test::read_file(old_dir / "README.txt"), v1[1].bytes);

    // Back where the old files stayed: they are pruned there, and the
    // player's folder keeps its own files and no record of the game.
    EXPECT_EQ(move_to(old_dir), "ready");
    ASSERT_EQ(update(), "ready");
    EXPECT_FALSE(fs::exists(old_dir / "README.txt"));
    EXPECT_FALSE(fs::exists(old_dir / "data/old.pak"));
    EXPECT_THAT(log(), HasSubstr("[INFO] Removed obsolete file not in manifest v2.0.0: "
                                 "\"README.txt\"\n"));
    EXPECT_THAT(log(), HasSubstr("[INFO] Removed obsolete file not in manifest v2.0.0: "
                                 "\"data/old.pak\"\n"));
    EXPECT_EQ(read_installed_files(old_dir),
              (std::vector<std::string>{"game.bin", "data/new.pak"}));
    EXPECT_EQ(test::read_file(player / "README.txt"), "the player's notes");
    EXPECT_EQ(test::read_file(player / "data/old.pak"), "the player's own pack");
    EXPECT_FALSE(fs::exists(player / "installed_files.json"));
    EXPECT_FALSE(fs::exists(player / "installed_digests.json"));
    for (const auto& file : v2) {
        EXPECT_TRUE(test::read_file(old_dir / file.path) == file.bytes) << file.path;
    }
}

TEST_F(InstallerCommandsTest, AFailedRelocationGivesItsLeaseBackBeforeItAnswers) {
    store_manifest();
    test::write_file(install_dir() / "data/big.bin", files_[0].bytes);
    test::write_file("blocked/data", "a file where a folder is needed");
    // The answer and the task's end race; many tries show a lease kept past
    // the answer.
    for (int attempt = 0; attempt < 50; ++attempt) {
        EXPECT_FALSE(call("set_install_directory", Json{{"newDir", "blocked"}}).ok);
        EXPECT_TRUE(shared_->installer->try_acquire_install_dir_lease()) << attempt;
    }
}

TEST_F(InstallerCommandsTest, UninstallEdgeCases) {
    store_manifest();
    shared_->installer->install_dir.replace("nowhere");
    ASSERT_TRUE(call("uninstall_game").ok);
    EXPECT_THAT(log(), Not(HasSubstr("Uninstalled")));

    shared_->installer->install_dir.replace("game");
    test::write_file("game/data/big.bin", files_[0].bytes);
    test::write_file("game/installed_version.json", "{\"version\": \"2.0.0\"}");
    shared_->installer->game_running.store(true);
    EXPECT_EQ(call("uninstall_game").error, "Нельзя удалить игру, пока она запущена");
    EXPECT_TRUE(fs::exists("game/data/big.bin"));

    shared_->installer->game_running.store(false);
    shared_->installer->error_message.replace("earlier failure");
    shared_->installer->downloaded_bytes.store(5);
    const auto removed = call("uninstall_game");
    ASSERT_TRUE(removed.ok);
    EXPECT_EQ((*removed.ok)["state"], "install");
    EXPECT_TRUE((*removed.ok)["error_message"].is_null());
    EXPECT_EQ((*removed.ok)["downloaded_bytes"], 0);
    EXPECT_TRUE(fs::is_directory("game/data"));
    EXPECT_FALSE(fs::exists("game/data/big.bin"));
}

TEST_F(InstallerCommandsTest, PauseAndCrashPromptCommandsWorkWhenIdle) {
    shared_->installer->crash_prompt.store(true);
    shared_->installer->error_message.replace("failure");
    const auto dismissed = call("dismiss_crash_prompt");
    ASSERT_TRUE(dismissed.ok);
    EXPECT_EQ((*dismissed.ok)["crash_prompt"], false);
    EXPECT_EQ((*dismissed.ok)["state"], "error");

    const auto paused = call("pause_download");
    ASSERT_TRUE(paused.ok);
    EXPECT_EQ((*paused.ok)["state"], "paused");
    EXPECT_TRUE(shared_->installer->paused.load());
    EXPECT_THAT(log(), HasSubstr("[INFO] User paused download\n"));
}

TEST_F(InstallerCommandsTest, OpenGameFolderCreatesAndOpensTheInstallDirectory) {
    test::FakeTools tools(sandbox_path() / "bin");
    tools.add("xdg-open", "echo \"$1\" > \"$(dirname \"$0\")/opened\"");
    tools.add("open", "echo \"$1\" > \"$(dirname \"$0\")/opened\"");
    ASSERT_TRUE(call("open_game_folder").ok);
    EXPECT_TRUE(fs::is_directory(install_dir()));
    ASSERT_TRUE(test::wait_until([&] { return fs::exists(tools.dir() / "opened"); }));
    EXPECT_TRUE(test::wait_until(
        [&] { return test::read_file(tools.dir() / "opened") == install_dir().string() + "\n"; }));
}

TEST_F(InstallerCommandsTest, SavedSpeedLimitReachesTheInstallerAtOnce) {
    const Json save{{"lang", "ru"},       {"speedLimitKbps", 640}, {"onLaunchBehavior", "keep"},
                    {"autostart", false}, {"extraLaunchArgs", ""}, {"offlineMode", false}};
    test::ScopedEnv home("HOME", (sandbox_path() / "home").c_str());
    ASSERT_TRUE(call("save_launcher_settings", save).ok);
    EXPECT_EQ(shared_->installer->speed_limit_kbps.load(), 640u);
}

TEST(InstallerStartupTest, SharedStateTakesInstallDirAndSpeedLimitFromTheSettings) {
    test::Sandbox sandbox;
    auto settings = default_launcher_settings();
    settings.install_dir = "custom/game";
    settings.speed_limit_kbps = 300;
    ASSERT_TRUE(save_settings(settings));
    const auto shared = test::settled_app_shared_state();
    EXPECT_EQ(shared->installer->install_dir.copy(), "custom/game");
    EXPECT_EQ(shared->installer->speed_limit_kbps.load(), 300u);
    EXPECT_EQ(current_installer_snapshot(*shared).install_dir, "custom/game");
}

} // namespace
} // namespace varnis
