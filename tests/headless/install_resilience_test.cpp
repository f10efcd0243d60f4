#include <signal.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "demo_launcher.h"
#include "installer/file_digest.h"
#include "manifest/manifest_verifier.h"
#include "support/local_port_lock.h"
#include "support/sandbox.h"
#include "support/test_http_server.h"

namespace varnis {
namespace {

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

class InstallResilience : public test::SandboxTest {
protected:
    test::LocalServerPortLock port_lock_;
    test::DirectConnectionEnv direct_;
};

// The launcher dies (SIGKILL, nothing saved) in the middle of an install; the
// next one in the same directory resumes the partial files and ends with every
// file as the manifest lists it.
TEST_F(InstallResilience, InstallKilledMidwayResumesAfterRestart) {
    const auto manifest =
        parse_and_verify_manifest(test::read_file(test::kDemoContentDir / "manifest-macos.json"));
    ASSERT_TRUE(manifest);
    const fs::path install_dir = sandbox_path() / "installed-game";
    {
        // The boot speed limit keeps the install slow enough to be caught.
        auto launcher =
            test::start_demo_launcher(sandbox_path(), {{"VARNIS_AUTO_INSTALL_ON_BOOT", "1"},
                                                       {"VARNIS_INSTALL_SPEED_KBPS", "+512"}});
        ASSERT_TRUE(launcher->invoke("fetch_remote_manifest").contains("ok"));
        // Downloads reach the disk a buffer (1 MiB) at a time.
        const auto midway = test::poll_snapshot(*launcher, [&](const Json& s) {
            return s["state"] == "downloading" && partial_bytes(install_dir) > 0;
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
    EXPECT_NE(log.find("[INFO] Resuming "), std::string::npos) << log;
    EXPECT_EQ(partial_bytes(install_dir), 0u);
    for (const auto& entry : manifest->files) {
        EXPECT_TRUE(file_matches_entry(install_dir, entry)) << entry.path;
    }
    const auto snapshot = launcher->invoke("get_installer_snapshot");
    EXPECT_EQ(snapshot["ok"]["state"], "ready");
}

} // namespace
} // namespace varnis
