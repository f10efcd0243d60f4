// Start-up with a token store that takes 30 s to answer, as a locked keyring
// that prompts or a session without a Secret Service can.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/headless_process.h"
#include "support/private_mount.h"
#include "support/sandbox.h"

namespace varnis {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class SlowKeychainTest : public test::SandboxTest {
protected:
    void SetUp() override {
        if (!test::private_mounts_available()) {
            GTEST_SKIP() << "no mount namespace for a stand-in token tool";
        }
        test::write_file("mock-server/.keep", "");
        const fs::path bin = sandbox_path() / "bin";
        fs::create_directories(bin);
        // Leaves a mark per call, then hangs without holding the launcher's
        // output open.
        const std::string marks = (sandbox_path() / "").string();
        test::write_file(bin / "secret-tool", "#!/bin/sh\nexec >/dev/null 2>&1 </dev/null\n: > \"" +
                                                  marks + "asked-$1\"\nsleep 30\n: > \"" + marks +
                                                  "answered-$1\"\n");
        fs::permissions(bin / "secret-tool", fs::perms::owner_all);
    }

    // Whether the stand-in has been started for `action`, waiting a while
    // for the start-up thread to get there.
    bool asked(const std::string& action) const {
        const fs::path mark = sandbox_path() / ("asked-" + action);
        for (int i = 0; i < 400 && !fs::exists(mark); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return fs::exists(mark);
    }

    test::HeadlessOptions options() const {
        // The launcher runs the token tool by its own path.
        return {
            .working_directory = sandbox_path(),
            .environment = {{"LAUNCHER_CDN", "https://cdn.example.test"}, {"HOME", std::nullopt}},
            .wrapper = test::argv_with_file_over(sandbox_path() / "bin/secret-tool",
                                                 "/usr/bin/secret-tool", {})};
    }
};

TEST_F(SlowKeychainTest, TheHeadlessShellAnswersWhileTheStoreIsStillBusy) {
    struct Case {
        const char* name;
        const char* account_file; // nullptr: a first start
        const char* action;       // the one call start-up makes
        bool token_stored;        // until the store answers
    };
    const Case cases[] = {
        {"first start stores the placeholder's token", nullptr, "store", true},
        {"a stored profile looks its token up",
         R"({"auth_mode":"offline","logged_in":true,"login":"ann@example.com",)"
         R"("nickname":"Мервилан #1529","birth_date":null,"age_verified":true,)"
         R"("keychain_backend":"macOS Keychain","token_stored":false})",
         "lookup", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(sandbox_path() / "logs");
        for (const char* action : {"store", "lookup"}) {
            fs::remove(sandbox_path() / (std::string("asked-") + action));
        }
        if (c.account_file != nullptr) {
            test::write_file(sandbox_path() / "logs/account.json", c.account_file);
        }

        const auto started = std::chrono::steady_clock::now();
        test::HeadlessProcess headless(options());
        const auto profile = headless.invoke("get_account_profile");
        const auto elapsed = std::chrono::steady_clock::now() - started;
        const bool store_still_busy =
            !fs::exists(sandbox_path() / (std::string("answered-") + c.action));

        ASSERT_TRUE(profile.contains("ok")) << profile.dump();
        EXPECT_EQ(profile["ok"]["token_stored"], c.token_stored);
        // How soon is the machine's (about 1 s here under the sanitizers, a
        // tenth of that in a release build); that it did not wait is not.
        EXPECT_TRUE(store_still_busy);
        std::cout << c.name << ": answered after "
                  << std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()
                  << " ms\n";
        EXPECT_TRUE(headless.invoke("get_launcher_settings").contains("ok"));
        // The call is under way and has not been waited for.
        EXPECT_TRUE(asked(c.action));
    }
}

} // namespace
} // namespace varnis
