#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/quoted_path.h"
#include "demo_launcher.h"
#include "installer/entry_check.h"
#include "manifest/manifest_verifier.h"
#include "support/direct_connection_env.h"
#include "support/local_port_lock.h"
#include "support/sandbox.h"
#include "support/scripted_http_server.h"
#include "support/wait_until.h"

namespace varnis {
namespace {

using ::testing::HasSubstr;

namespace fs = std::filesystem;
using Json = nlohmann::json;
using test::ScriptedConnection;
using test::ScriptedRequest;

GameManifest demo_manifest() {
    auto manifest = parse_and_verify_manifest_file(test::kDemoContentDir / "manifest-macos.json");
    if (!manifest) {
        throw std::runtime_error("the demo manifest does not verify");
    }
    return *manifest;
}

// Every file as the manifest lists it, and no partial file left.
void expect_installed(const fs::path& install_dir, const GameManifest& manifest) {
    for (const auto& entry : manifest.files) {
        EXPECT_TRUE(file_matches_entry(install_dir, entry)) << entry.path();
        EXPECT_FALSE(fs::exists(install_dir / (std::string(entry.path()) + ".part")))
            << entry.path();
    }
}

// The demo content from a server whose game-file answers `shape` may break
// off: it gets the request, the file's bytes and the connection, and sends
// what it likes.
using Shape = std::function<void(const ScriptedRequest&, const std::string& path,
                                 const std::string& bytes, ScriptedConnection&)>;

void serve_range(const ScriptedRequest& request, const std::string& bytes,
                 ScriptedConnection& connection, std::size_t limit = std::string::npos) {
    const std::uint64_t start = std::min<std::uint64_t>(test::range_start(request), bytes.size());
    const std::string_view rest = std::string_view(bytes).substr(start);
    connection.send(request.range
                        ? test::response_head("206 Partial Content", rest.size(),
                                              fmt::format("Content-Range: bytes {}-{}/{}\r\n",
                                                          start, bytes.size() - 1, bytes.size()))
                        : test::response_head("200 OK", rest.size()));
    connection.send(rest.substr(0, limit));
}

test::ScriptedHttpServer::Handler demo_content(Shape shape) {
    return [shape = std::move(shape)](const ScriptedRequest& request, ScriptedConnection& c) {
        std::string path = request.target.substr(0, request.target.find('?'));
        while (path.starts_with('/')) {
            path.erase(0, 1);
        }
        const fs::path file = test::kDemoContentDir / path;
        std::error_code ec;
        if (path.find("..") != std::string::npos || !fs::is_regular_file(file, ec)) {
            c.send(test::response_head("404 Not Found", 0));
            return;
        }
        const std::string bytes = test::read_file(file);
        if (path.starts_with("game/")) {
            shape(request, path, bytes, c);
        } else {
            serve_range(request, bytes, c);
        }
    };
}

std::unique_ptr<test::HeadlessProcess> start_launcher(const fs::path& dir, const std::string& cdn) {
    fs::create_directories(dir / "mock-server");
    return std::make_unique<test::HeadlessProcess>(
        test::HeadlessOptions{.working_directory = dir,
                              .environment = {{"LAUNCHER_CDN", cdn},
                                              {"HOME", std::nullopt},
                                              {"VARNIS_AUTO_INSTALL_ON_BOOT", std::nullopt},
                                              {"VARNIS_AUTO_LAUNCH_ON_BOOT", std::nullopt}}});
}

// Opens the FIFOs for reading once `limit` has passed without `disarm`, so a
// writer blocked in its open goes on instead of hanging the test. A launcher
// that never opens them for writing is only slow; one that was waiting, or
// that writes into a FIFO, leaves bytes there, which `disarm` reports.
class FifoWatchdog {
public:
    FifoWatchdog(std::vector<fs::path> fifos, std::chrono::seconds limit)
        : thread_([this, fifos = std::move(fifos), limit] {
              std::unique_lock lock(mutex_);
              if (changed_.wait_for(lock, limit, [this] { return disarmed_; })) {
                  return;
              }
              for (const auto& fifo : fifos) {
                  const int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
                  struct stat info {};
                  if (fd >= 0 && ::fstat(fd, &info) == 0 && S_ISFIFO(info.st_mode)) {
                      opened_.push_back(fd);
                  } else if (fd >= 0) {
                      ::close(fd);
                  }
              }
          }) {}
    ~FifoWatchdog() {
        disarm();
        for (const int fd : opened_) {
            ::close(fd);
        }
    }
    FifoWatchdog(const FifoWatchdog&) = delete;
    FifoWatchdog& operator=(const FifoWatchdog&) = delete;

    // True when something was written into one of the FIFOs.
    bool disarm() {
        {
            std::lock_guard lock(mutex_);
            disarmed_ = true;
        }
        changed_.notify_all();
        if (thread_.joinable()) {
            thread_.join();
        }
        bool written = false;
        for (const int fd : opened_) {
            char byte = 0;
            written = written || ::read(fd, &byte, 1) > 0;
        }
        return written;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool disarmed_ = false;
    std::vector<int> opened_;
    std::thread thread_;
};

class InstallOwner : public test::SandboxTest {
protected:
    fs::path install_dir() const { return fs::canonical(sandbox_path()) / "installed-game"; }

    test::LocalServerPortLock port_lock_;
    test::DirectConnectionEnv direct_;
    const GameManifest manifest_ = demo_manifest();
};

// Two launchers in one working directory press Install at once, ten times
// over: one installs every file, the other is refused at once with the
// folder named, and nothing on disk is half of one and half of the other.
TEST_F(InstallOwner, TwoLaunchersInOneFolderInstallOneAtATime) {
    {
        // Slow enough that the two presses always overlap.
        auto first = test::start_demo_launcher(sandbox_path());
        ASSERT_TRUE(first->invoke("get_launcher_settings").contains("ok"));
    }
    auto settings = Json::parse(test::read_file(sandbox_path() / "logs/settings.json"));
    settings["speed_limit_kbps"] = 8192;
    test::write_file(sandbox_path() / "logs/settings.json", settings.dump(2));
    const std::string busy =
        fmt::format("Папка {} уже занята другим процессом", quoted_path(install_dir()));

    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        fs::remove_all(install_dir());
        auto a = test::start_demo_launcher(sandbox_path());
        auto b = test::start_demo_launcher(sandbox_path());
        ASSERT_TRUE(a->invoke("fetch_remote_manifest").contains("ok"));
        ASSERT_TRUE(b->invoke("fetch_remote_manifest").contains("ok"));
        const auto press = [](const test::HeadlessProcess& launcher) {
            return launcher.invoke("start_install_or_update", Json{{"throttleMs", 0}});
        };
        auto from_a = std::async(std::launch::async, press, std::cref(*a));
        auto from_b = std::async(std::launch::async, press, std::cref(*b));
        const std::vector<Json> replies = {from_a.get(), from_b.get()};
        int installed = 0;
        int refused = 0;
        for (const auto& reply : replies) {
            if (reply.contains("ok") && reply["ok"]["state"] == "ready") {
                ++installed;
            } else if (reply.value("error", "") == busy) {
                ++refused;
            }
        }
        EXPECT_EQ(installed, 1) << replies[0].dump() << replies[1].dump();
        EXPECT_EQ(refused, 1) << replies[0].dump() << replies[1].dump();
        expect_installed(install_dir(), manifest_);
    }
}

// A server that sends 64 KiB of a file and then nothing, connection open:
// after the stall time the attempt ends like a dropped connection and the
// file resumes, so one press ends "ready"; meanwhile the speed reads 0.
TEST_F(InstallOwner, AStallEndsAndResumesWithoutAPressAndShowsNoSpeed) {
    std::atomic<bool> stalled{false};
    test::ScriptedHttpServer server(
        demo_content([&](const ScriptedRequest& request, const std::string& path,
                         const std::string& bytes, ScriptedConnection& c) {
            if (path == "game/data/world.pak" && !stalled.exchange(true)) {
                c.send(test::response_head("200 OK", bytes.size()));
                c.send(std::string_view(bytes).substr(0, 64UL * 1024));
                c.hang();
                return;
            }
            serve_range(request, bytes, c);
        }));
    auto launcher = start_launcher(sandbox_path(), server.base_url());
    ASSERT_TRUE(launcher->invoke("fetch_remote_manifest").contains("ok"));
    auto press = std::async(std::launch::async, [&] {
        return launcher->invoke("start_install_or_update", Json{{"throttleMs", 0}});
    });
    ASSERT_TRUE(test::wait_until([&] { return stalled.load(); }, std::chrono::seconds(60)));
    // Within the stall, once the other files are in: nothing arrives, and
    // soon after (a second's window, a tick at least once a second) the
    // speed reads 0.
    std::uint64_t world_size = 0;
    for (const auto& entry : manifest_.files) {
        world_size = entry.path() == "data/world.pak" ? entry.size() : world_size;
    }
    Json during;
    const bool others_in = test::wait_until(
        [&] {
            during = launcher->invoke("get_installer_snapshot")["ok"];
            return during["downloaded_bytes"].get<std::uint64_t>() ==
                   during["total_bytes"].get<std::uint64_t>() - world_size + 64UL * 1024;
        },
        std::chrono::seconds(20));
    ASSERT_TRUE(others_in) << during.dump();
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    during = launcher->invoke("get_installer_snapshot")["ok"];
    EXPECT_EQ(during["state"], "downloading") << during.dump();
    EXPECT_EQ(during["speed_bps"], 0) << during.dump();

    const auto reply = press.get();
    ASSERT_TRUE(reply.contains("ok")) << reply.dump();
    EXPECT_EQ(reply["ok"]["state"], "ready");
    expect_installed(install_dir(), manifest_);
    const std::string log = test::launcher_log(sandbox_path());
    EXPECT_THAT(log, HasSubstr("[WARN] Обрыв потока \"data/world.pak\": no data received for 30 s"))
        << log;
    EXPECT_THAT(log, HasSubstr("[INFO] Resuming \"data/world.pak\" from byte 65536 / "));
}

// A link that drops every 100 KiB: "ready" in one press. One that drops
// after every first byte: the broken stream's message after three attempts.
TEST_F(InstallOwner, AFlakyLinkFinishesInOnePressAndADeadOneFails) {
    struct Case {
        const char* name;
        std::size_t cut_after;
        bool installs;
    };
    for (const auto& c :
         {Case{"every 100 KiB", 100UL * 1024, true}, Case{"after 1 byte", 1, false}}) {
        SCOPED_TRACE(c.name);
        fs::remove_all(sandbox_path() / "installed-game");
        test::ScriptedHttpServer server(demo_content(
            [&](const ScriptedRequest& request, const std::string&, const std::string& bytes,
                ScriptedConnection& conn) { serve_range(request, bytes, conn, c.cut_after); }));
        auto launcher = start_launcher(sandbox_path(), server.base_url());
        ASSERT_TRUE(launcher->invoke("fetch_remote_manifest").contains("ok"));
        const auto reply = launcher->invoke("start_install_or_update", Json{{"throttleMs", 0}});
        if (c.installs) {
            ASSERT_TRUE(reply.contains("ok")) << reply.dump();
            EXPECT_EQ(reply["ok"]["state"], "ready");
            expect_installed(install_dir(), manifest_);
        } else {
            ASSERT_TRUE(reply.contains("error")) << reply.dump();
            EXPECT_THAT(reply["error"].get<std::string>(), ::testing::StartsWith("Обрыв потока "));
            EXPECT_THAT(test::launcher_log(sandbox_path()), HasSubstr("(attempt 3/3)"));
        }
    }
}

// A FIFO at the log and at a partial file: the start and the install go on,
// the log line is skipped and the FIFO at the partial name goes.
TEST_F(InstallOwner, FifosAtTheLogAndAtAPartialFileHoldUpNothing) {
    fs::create_directories(sandbox_path() / "logs");
    fs::create_directories(install_dir() / "data");
    const fs::path log_fifo = sandbox_path() / "logs/launcher.log";
    const fs::path part_fifo = install_dir() / "data/world.pak.part";
    ASSERT_EQ(::mkfifo(log_fifo.c_str(), 0666), 0);
    ASSERT_EQ(::mkfifo(part_fifo.c_str(), 0666), 0);
    FifoWatchdog watchdog({log_fifo, part_fifo}, std::chrono::seconds(5));
    Json reply;
    {
        auto launcher = test::start_demo_launcher(sandbox_path());
        ASSERT_TRUE(launcher->invoke("fetch_remote_manifest").contains("ok"));
        reply = launcher->invoke("start_install_or_update", Json{{"throttleMs", 0}});
    }
    EXPECT_FALSE(watchdog.disarm()) << "waited on a FIFO, or wrote into one";
    ASSERT_TRUE(reply.contains("ok")) << reply.dump();
    EXPECT_EQ(reply["ok"]["state"], "ready");
    expect_installed(install_dir(), manifest_);
    EXPECT_TRUE(fs::is_fifo(log_fifo));
}

} // namespace
} // namespace varnis
