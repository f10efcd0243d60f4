#include <gtest/gtest.h>

#include "support/headless_process.h"
#include "support/http_client.h"
#include "support/local_port_lock.h"
#include "support/sandbox.h"

namespace varnis {
namespace {

constexpr const char* kLocal = "http://127.0.0.1:18765";

// These start launchers that want the fixed port 18765.
class LocalServerStartupTest : public test::SandboxTest {
protected:
    void SetUp() override {
        // A name the repository's own content never holds, so the answer
        // comes from this sandbox's mock directory.
        test::write_file("mock-server/startup-probe.json", "{\"probe\":true}");
    }

    std::unique_ptr<test::HeadlessProcess> start(const char* cdn) {
        return std::make_unique<test::HeadlessProcess>(
            test::HeadlessOptions{.working_directory = sandbox_path(),
                                  .environment = {{"LAUNCHER_CDN", cdn},
                                                  {"LAUNCHER_CDN_DIR", std::nullopt},
                                                  {"HOME", std::nullopt}}});
    }

    const test::LocalServerPortLock lock_;
};

TEST_F(LocalServerStartupTest, TheLocalAddressStartsTheServerBeforeTheFirstLogLine) {
    const auto launcher = start(" http://127.0.0.1:18765// ");
    const auto probe = test::http_get(std::string(kLocal) + "/startup-probe.json");
    EXPECT_EQ(probe.status, 200) << probe.error;
    EXPECT_EQ(probe.body, "{\"probe\":true}");
    EXPECT_TRUE(test::read_file("logs/launcher.log")
                    .starts_with("[INFO] Starting Varnis of the Krulen Launcher v0.1.0 (CDN: "
                                 "http://127.0.0.1:18765)\n"));

    // A second launcher runs without a server of its own; the first one's
    // still answers.
    const auto second = start(kLocal);
    EXPECT_TRUE(second->invoke("get_launcher_settings").contains("ok"));
    EXPECT_EQ(test::http_get(std::string(kLocal) + "/startup-probe.json").body, "{\"probe\":true}");
}

TEST_F(LocalServerStartupTest, AnExternalAddressStartsNoServer) {
    const auto launcher = start("http://localhost:18765");
    EXPECT_TRUE(launcher->invoke("get_launcher_settings").contains("ok"));
    const auto probe = test::http_get(std::string(kLocal) + "/startup-probe.json");
    EXPECT_EQ(probe.status, 0);
    EXPECT_FALSE(probe.error.empty());
}

} // namespace
} // namespace varnis
