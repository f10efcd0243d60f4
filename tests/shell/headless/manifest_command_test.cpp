/*
 * Runs the launcher as a headless child process in a fresh sandbox and checks its command replies
 * and its log. The fixture points LAUNCHER_CDN at the fixed local address, sets LAUNCHER_CDN_DIR
 * to the build's demo content and unsets HOME. The expected manifest is read straight from that
 * content with parse_and_verify_manifest_file, so each reply is compared against an independent
 * verification of the same file. The tests verify the manifest online and then again from the
 * cache once offline mode is saved. They also check that a simulated unsigned manifest is refused
 * and blocks the install, and that the news and gallery feeds load.
 */
#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "manifest/manifest_json.h"
#include "manifest/manifest_verifier.h"
#include "support/direct_connection_env.h"
#include "support/headless_process.h"
#include "support/local_port_lock.h"
#include "support/sandbox.h"

namespace varnis {
namespace {

using ::testing::HasSubstr;

namespace fs = std::filesystem;
using Json = nlohmann::json;

const fs::path kDemoContent = fs::path(VARNIS_SOURCE_DIR) / "cdn-local";

// The launcher in a fresh directory, on its own local content server serving
// the demo content the build generated.
class ManifestCommandTest : public test::SandboxTest {
protected:
    void SetUp() override {
        // The mock-server folder exists before the launcher starts.
        fs::create_directories("mock-server");
        headless_ = std::make_unique<test::HeadlessProcess>(
            test::HeadlessOptions{.working_directory = sandbox_path(),
                                  .environment = {{"LAUNCHER_CDN", "http://127.0.0.1:18765"},
                                                  {"LAUNCHER_CDN_DIR", kDemoContent.string()},
                                                  {"HOME", std::nullopt}}});
    }

    // Sends a complete settings object in which only offlineMode varies, so each call changes
    // nothing but that flag.
    Json set_offline(bool offline) {
        return headless_->invoke("save_launcher_settings", Json{{"lang", "ru"},
                                                                {"speedLimitKbps", 0},
                                                                {"onLaunchBehavior", "keep"},
                                                                {"autostart", false},
                                                                {"extraLaunchArgs", ""},
                                                                {"offlineMode", offline}});
    }

    std::string log() const { return test::read_file("logs/launcher.log"); }

    // Members are destroyed in reverse order, so headless_ ends before direct_ and port_lock_ do.
    test::LocalServerPortLock port_lock_;
    test::DirectConnectionEnv direct_;
    std::unique_ptr<test::HeadlessProcess> headless_;
};

TEST_F(ManifestCommandTest, VerifiesTheDemoManifestThenServesItOfflineFromTheCache) {
    const auto expected = parse_and_verify_manifest_file(kDemoContent / "manifest-macos.json");
    ASSERT_TRUE(expected);

    const auto online =
        headless_->invoke("fetch_remote_manifest", Json{{"simulateUnsigned", false}});
    ASSERT_TRUE(online.contains("ok")) << online.dump();
    const auto& reply = online["ok"];
    EXPECT_EQ(reply["manifest"]["version"], expected->version);
    EXPECT_EQ(reply["manifest"]["files"].size(), expected->files.size());
    // Round-tripping the expected manifest through dump and parse makes this a comparison of JSON
    // values, so key order and formatting do not matter.
    EXPECT_EQ(reply["manifest"], Json::parse(to_json(*expected).dump()));
    EXPECT_EQ(reply["platform"], "macos");
    EXPECT_EQ(reply["manifest_url"], "http://127.0.0.1:18765/manifest-macos.json");
    EXPECT_EQ(reply["signature_valid"], true);
    EXPECT_EQ(reply["offline"], false);
    // The expected total is the sum of the file sizes; for example, files of 4 and 6 bytes give
    // 10. That sum must match both total_size and the byte count in the log line.
    std::uint64_t total = 0;
    for (const auto& entry : expected->files) {
        total += entry.size();
    }
    EXPECT_EQ(reply["total_size"], total);
    EXPECT_THAT(log(), HasSubstr("[INFO] Verified manifest-macos.json v" + expected->version +
                                 " (" + std::to_string(expected->files.size()) + " files, " +
                                 std::to_string(total) +
                                 " bytes, ed25519 signature OK, offline=false)\n"));

    // The fetch after this passes no arguments and must return the same manifest as the online
    // reply, flagged offline, with its signature still checked.
    ASSERT_TRUE(set_offline(true).contains("ok"));
    const auto offline = headless_->invoke("fetch_remote_manifest");
    ASSERT_TRUE(offline.contains("ok")) << offline.dump();
    EXPECT_EQ(offline["ok"]["offline"], true);
    EXPECT_EQ(offline["ok"]["manifest"], reply["manifest"]);
    EXPECT_THAT(log(), HasSubstr("ed25519 signature OK, offline=true)\n"));
}

TEST_F(ManifestCommandTest, SimulatedUnsignedManifestIsRefusedAndNothingCanBeInstalled) {
    // A good manifest is fetched first, so the refusal and the failed install that follow happen
    // even though a verified manifest was loaded earlier.
    ASSERT_TRUE(headless_->invoke("fetch_remote_manifest").contains("ok"));
    const auto refused =
        headless_->invoke("fetch_remote_manifest", Json{{"simulateUnsigned", true}});
    EXPECT_EQ(refused, Json({{"error", "Не удалось проверить обновление"}}));
    EXPECT_THAT(
        log(),
        HasSubstr("[ERROR] Signature verification failed for "
                  "http://127.0.0.1:18765/manifest-macos.json: Не удалось проверить обновление\n"));
    const auto install = headless_->invoke("start_install_or_update", Json{{"throttleMs", 0}});
    EXPECT_EQ(install, Json({{"error", "Не удалось проверить обновление"}}));
}

TEST_F(ManifestCommandTest, FeedsOfTheDemoContentAreLoaded) {
    // Each feed command must answer online with a non-empty items array.
    for (const char* command : {"fetch_remote_news", "fetch_remote_gallery"}) {
        const auto reply = headless_->invoke(command);
        ASSERT_TRUE(reply.contains("ok")) << command << ": " << reply.dump();
        EXPECT_FALSE(reply["ok"]["items"].empty());
        EXPECT_EQ(reply["ok"]["offline"], false);
    }
    EXPECT_THAT(log(), HasSubstr("[INFO] Loaded news.json ("));
    EXPECT_THAT(log(), HasSubstr("[INFO] Loaded gallery.json ("));
}

} // namespace
} // namespace varnis
