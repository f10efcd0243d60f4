#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "demo_launcher.h"
#include "installer/entry_check.h"
#include "manifest/manifest_verifier.h"
#include "support/direct_connection_env.h"
#include "support/local_port_lock.h"
#include "support/sandbox.h"

namespace varnis {
namespace {

using ::testing::HasSubstr;

namespace fs = std::filesystem;
using Json = nlohmann::json;

std::uintmax_t partial_bytes(const fs::path& dir) {
    std::uintmax_t total = 0;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_regular_file() && it->path().extension() == ".part") {
            total += it->file_size();
        }
    }
    return total;
}

// What the install directory holds of the manifest: the usable part of
// partial files plus complete files (only a verified file is renamed into
// place). The partial file is looked at first, so a rename in between is
// seen as the complete file.
std::uint64_t bytes_on_disk(const fs::path& dir, const GameManifest& manifest) {
    std::uint64_t total = 0;
    for (const auto& entry : manifest.files) {
        std::error_code ec;
        if (const auto part = fs::file_size(dir / (std::string(entry.path()) + ".part"), ec); !ec) {
            total += std::min<std::uint64_t>(entry.size(), part);
        } else if (fs::file_size(dir / entry.path(), ec) == entry.size() && !ec) {
            total += entry.size();
        }
    }
    return total;
}

// Whether a partial file of a file of 1 MiB or more holds some of it, but
// not all: the next synchronisation resumes it with a Range request.
bool has_resumable_partial(const fs::path& dir, const GameManifest& manifest) {
    for (const auto& entry : manifest.files) {
        std::error_code ec;
        const auto part = fs::file_size(dir / (std::string(entry.path()) + ".part"), ec);
        if (!ec && entry.size() >= 1'048'576 && part > 0 && part < entry.size()) {
            return true;
        }
    }
    return false;
}

Result<GameManifest> demo_manifest() {
    return parse_and_verify_manifest_file(test::kDemoContentDir / "manifest-macos.json");
}

class InstallResilience : public test::SandboxTest {
protected:
    test::LocalServerPortLock port_lock_;
    test::DirectConnectionEnv direct_;
};

// The launcher dies (SIGKILL, nothing saved) in the middle of an install; the
// next one in the same directory resumes the partial files and ends with every
// file as the manifest lists it.
TEST_F(InstallResilience, InstallKilledMidwayResumesAfterRestart) {
    const auto manifest = demo_manifest();
    ASSERT_TRUE(manifest);
    const fs::path install_dir = sandbox_path() / "installed-game";
    {
        // The boot speed limit keeps the install slow enough to be caught.
        auto launcher =
            test::start_demo_launcher(sandbox_path(), {{"VARNIS_AUTO_INSTALL_ON_BOOT", "1"},
                                                       {"VARNIS_INSTALL_SPEED_KBPS", "+512"}});
        ASSERT_TRUE(launcher->invoke("fetch_remote_manifest").contains("ok"));
        // Caught once a large file is partly on disk: a small file's partial
        // may already be whole, and a whole partial starts again from byte 0.
        const auto midway = test::poll_snapshot(*launcher, [&](const Json& s) {
            return s["state"] == "downloading" && has_resumable_partial(install_dir, *manifest);
        });
        ASSERT_EQ(midway["state"], "downloading") << midway.dump();
        EXPECT_LT(midway["downloaded_bytes"], midway["total_bytes"]);
        launcher->kill_now(SIGKILL);
    }
    ASSERT_GT(partial_bytes(install_dir), 0u);

    auto launcher = test::start_demo_launcher(sandbox_path());
    ASSERT_TRUE(launcher->invoke("fetch_remote_manifest").contains("ok"));
    const auto installed = launcher->invoke("start_install_or_update", Json{{"throttleMs", 0}});
    ASSERT_TRUE(installed.contains("ok")) << installed.dump();
    EXPECT_EQ(installed["ok"]["state"], "ready");
    EXPECT_EQ(installed["ok"]["percent"], 100);

    const std::string log = test::launcher_log(sandbox_path());
    EXPECT_THAT(log, HasSubstr("[INFO] Resuming ")) << log;
    EXPECT_EQ(partial_bytes(install_dir), 0u);
    for (const auto& entry : manifest->files) {
        EXPECT_TRUE(file_matches_entry(install_dir, entry)) << entry.path();
    }
    const auto snapshot = launcher->invoke("get_installer_snapshot");
    EXPECT_EQ(snapshot["ok"]["state"], "ready");
}

// The snapshot counts only bytes that are written: whenever it is taken, and
// after the launcher dies without a chance to flush anything, the install
// directory holds at least what the last snapshot claimed.
TEST_F(InstallResilience, CountedBytesAreOnDiskEvenAfterAKill) {
    const auto manifest = demo_manifest();
    ASSERT_TRUE(manifest);
    const fs::path install_dir = sandbox_path() / "installed-game";
    auto launcher =
        test::start_demo_launcher(sandbox_path(), {{"VARNIS_AUTO_INSTALL_ON_BOOT", "1"},
                                                   {"VARNIS_INSTALL_SPEED_KBPS", "2048"}});
    ASSERT_TRUE(launcher->invoke("fetch_remote_manifest").contains("ok"));
    std::uint64_t claimed = 0;
    int samples = 0;
    while (samples < 40) {
        const auto reply = launcher->invoke("get_installer_snapshot");
        ASSERT_TRUE(reply.contains("ok")) << reply.dump();
        const auto& snapshot = reply["ok"];
        if (snapshot["state"] == "ready") {
            break;
        }
        if (snapshot["state"] != "downloading") {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            continue;
        }
        claimed = snapshot["downloaded_bytes"].get<std::uint64_t>();
        ASSERT_LE(claimed, bytes_on_disk(install_dir, *manifest)) << "sample " << samples;
        ++samples;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    ASSERT_GT(samples, 5) << "the install ended before it could be watched";
    launcher->kill_now(SIGKILL);
    EXPECT_LE(claimed, bytes_on_disk(install_dir, *manifest));
    EXPECT_GT(claimed, 0u);
}

} // namespace
} // namespace varnis
