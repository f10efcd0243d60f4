#include "settings/autostart.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "core/utf8.h"
#include "platform/executable_path.h"
#include "support/sandbox.h"

namespace varnis {
namespace {

namespace fs = std::filesystem;
using test::read_file;

class AutostartTest : public test::SandboxTest {
protected:
    fs::path agent() const {
        return sandbox_path() / "home/Library/LaunchAgents/com.varnisofthekrulen.launcher.plist";
    }
    test::ScopedEnv home_{"HOME", (sandbox_path() / "home").c_str()};
};

TEST_F(AutostartTest, PlistIsTheFixedDocumentWithTheEscapedPath) {
    EXPECT_EQ(launch_agent_plist("/Apps/A&B <x>.app"),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
              "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
              "<plist version=\"1.0\">\n"
              "<dict>\n"
              "    <key>Label</key>\n"
              "    <string>com.varnisofthekrulen.launcher</string>\n"
              "    <key>ProgramArguments</key>\n"
              "    <array>\n"
              "        <string>/Apps/A&amp;B &lt;x&gt;.app</string>\n"
              "    </array>\n"
              "    <key>RunAtLoad</key>\n"
              "    <true/>\n"
              "</dict>\n"
              "</plist>\n");
}

TEST_F(AutostartTest, OnWritesTheAgentForThisExecutableOffRemovesIt) {
    apply_os_autostart(true);
    const auto exe = platform::current_executable_path();
    ASSERT_TRUE(exe);
    EXPECT_EQ(read_file(agent()), launch_agent_plist(to_utf8_lossy(exe->native())));

    apply_os_autostart(false);
    EXPECT_FALSE(fs::exists(agent()));
    apply_os_autostart(false);
    EXPECT_EQ(read_file("logs/launcher.log"), "[INFO] Autostart with OS set to ON\n"
                                              "[INFO] Autostart with OS set to OFF\n"
                                              "[INFO] Autostart with OS set to OFF\n");
}

TEST_F(AutostartTest, WithoutHomeNothingIsWrittenButTheLineIsLogged) {
    test::ScopedEnv no_home("HOME", nullptr);
    apply_os_autostart(true);
    EXPECT_FALSE(fs::exists(sandbox_path() / "home"));
    EXPECT_EQ(read_file("logs/launcher.log"), "[INFO] Autostart with OS set to ON\n");
}

} // namespace
} // namespace varnis
