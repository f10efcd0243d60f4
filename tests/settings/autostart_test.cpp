/*
 * Checks the autostart texts and apply_os_autostart. launch_agent_plist and
 * autostart_desktop_entry must give exact texts, with the path escaped for each format.
 * apply_os_autostart(true) writes the entry for the running executable, false removes it, and
 * every call appends one line to logs/launcher.log, even when nothing changes. The fixture points
 * HOME at the sandbox's home folder and unsets XDG_CONFIG_HOME for every test. Which platform's
 * tests build is chosen by the preprocessor.
 */
#include "settings/autostart.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "core/utf8.h"
#include "platform/executable_path.h"
#include "settings/autostart_desktop_entry.h"
#include "settings/launch_agent_plist.h"
#include "support/sandbox.h"

namespace varnis {
namespace {

namespace fs = std::filesystem;
using test::read_file;

class AutostartTest : public test::SandboxTest {
protected:
    fs::path home() const { return sandbox_path() / "home"; }
    // Gives an empty string when the executable's path cannot be found; otherwise the path is
    // converted to UTF-8 lossily.
    static std::string this_executable() {
        const auto exe = platform::current_executable_path();
        return exe ? to_utf8_lossy(exe->native()) : std::string();
    }
    // These members are built for every test and restore both variables when the fixture is
    // destroyed.
    test::ScopedEnv home_{"HOME", (sandbox_path() / "home").c_str()};
    test::ScopedEnv config_home_{"XDG_CONFIG_HOME", nullptr};
};

TEST_F(AutostartTest, PlistIsTheFixedDocumentWithTheEscapedPath) {
    // &, < and > in the path become XML entities inside the string element; the rest of the
    // document is fixed.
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

TEST_F(AutostartTest, DesktopEntryStartsTheProgramAtLogin) {
    EXPECT_EQ(autostart_desktop_entry("/opt/varnis/varnis-launcher"),
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Version=1.0\n"
              "Name=Varnis of the Krulen\n"
              "Exec=\"/opt/varnis/varnis-launcher\"\n"
              "Terminal=false\n"
              "X-GNOME-Autostart-enabled=true\n");
}

// The Exec line of each path: quoted whole, the quoting's backslashes then
// doubled by the file's string escapes (a literal backslash becomes four).
TEST_F(AutostartTest, DesktopEntryQuotesThePathForTheDesktopsParser) {
    struct Case {
        std::string path;
        std::string exec;
    };
    // In each case the path is wrapped in double quotes. Inside the quotes, ", $ and ` each get a
    // backslash, and the file's string escapes then double every backslash. For example,
    // `/opt/a"b` becomes `a\"b`, then `a\\"b`. A % is doubled. Newline and tab are written as the
    // two-character \n and \t escapes. Shell characters such as ; | & and ', and non-ASCII
    // letters, pass through unchanged.
    const Case cases[] = {
        {"/home/ann/My Games/varnis", R"(Exec="/home/ann/My Games/varnis")"},
        {"/opt/a\"b", R"(Exec="/opt/a\\"b")"},
        {"/opt/$HOME/`id`", R"(Exec="/opt/\\$HOME/\\`id\\`")"},
        {"/opt/back\\slash", R"(Exec="/opt/back\\\\slash")"},
        {"/opt/100%/run %f", R"(Exec="/opt/100%%/run %%f")"},
        {"/opt/line\nbreak\ttab", R"(Exec="/opt/line\nbreak\ttab")"},
        {"/opt/it's;a|b&c<d>e(f)*?#~", R"(Exec="/opt/it's;a|b&c<d>e(f)*?#~")"},
        {"/opt/Кадрис/лаунчер", R"(Exec="/opt/Кадрис/лаунчер")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto entry = autostart_desktop_entry(c.path);
        EXPECT_NE(entry.find("\n" + c.exec + "\n"), std::string::npos) << entry;
        // One key per line: nothing in the path can start a line of its own.
        EXPECT_EQ(std::count(entry.begin(), entry.end(), '\n'), 7) << entry;
    }
}

#ifdef __APPLE__

TEST_F(AutostartTest, OnWritesTheAgentForThisExecutableOffRemovesIt) {
    const fs::path agent = home() / "Library/LaunchAgents/com.varnisofthekrulen.launcher.plist";
    // Writes the launch agent for the running executable.
    apply_os_autostart(true);
    EXPECT_EQ(read_file(agent), launch_agent_plist(this_executable()));

    apply_os_autostart(false);
    EXPECT_FALSE(fs::exists(agent));
    // A second off with nothing left to remove still logs its line.
    apply_os_autostart(false);
    EXPECT_EQ(read_file("logs/launcher.log"), "[INFO] Autostart with OS set to ON\n"
                                              "[INFO] Autostart with OS set to OFF\n"
                                              "[INFO] Autostart with OS set to OFF\n");
}

#else

// Where the entry goes for each value of XDG_CONFIG_HOME; the Mac's launch
// agent folder is never made.
TEST_F(AutostartTest, OnWritesTheXdgEntryForThisExecutableOffRemovesIt) {
    struct Case {
        std::optional<std::string> config_home; // nullopt: unset
        fs::path folder;
    };
    // An unset, empty or relative XDG_CONFIG_HOME falls back to HOME/.config; only an absolute one
    // is used as given.
    const Case cases[] = {
        {std::nullopt, home() / ".config/autostart"},
        {"", home() / ".config/autostart"},
        {"relative/config", home() / ".config/autostart"},
        {(sandbox_path() / "xdg").string(), sandbox_path() / "xdg/autostart"},
    };
    // The entry names the running executable, so that path must be known for the comparisons to
    // mean anything.
    ASSERT_FALSE(this_executable().empty());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.config_home.value_or("(unset)"));
        const test::ScopedEnv config_home("XDG_CONFIG_HOME",
                                          c.config_home ? c.config_home->c_str() : nullptr);
        const fs::path entry = c.folder / "com.varnisofthekrulen.launcher.desktop";

        apply_os_autostart(true);
        EXPECT_EQ(read_file(entry), autostart_desktop_entry(this_executable()));
        // autostart_entry_path resolves to the same file that apply_os_autostart wrote.
        EXPECT_EQ(autostart_entry_path(), entry);

        apply_os_autostart(false);
        EXPECT_FALSE(fs::exists(entry));
        // Turning autostart off removes the entry but keeps its autostart folder.
        EXPECT_TRUE(fs::is_directory(c.folder));
        apply_os_autostart(false);
        // The Mac launch agent folder is never created here.
        EXPECT_FALSE(fs::exists(home() / "Library"));
    }
    std::string expected;
    // Four cases each log three lines, all appended to the one log in order.
    for (int i = 0; i < 4; ++i) {
        expected += "[INFO] Autostart with OS set to ON\n"
                    "[INFO] Autostart with OS set to OFF\n"
                    "[INFO] Autostart with OS set to OFF\n";
    }
    EXPECT_EQ(read_file("logs/launcher.log"), expected);
}

// With HOME unset, an absolute XDG_CONFIG_HOME is still enough to place the entry.
TEST_F(AutostartTest, AConfiguredConfigHomeNeedsNoHome) {
    const test::ScopedEnv no_home("HOME", nullptr);
    const test::ScopedEnv config_home("XDG_CONFIG_HOME", (sandbox_path() / "xdg").c_str());
    apply_os_autostart(true);
    EXPECT_TRUE(
        fs::exists(sandbox_path() / "xdg/autostart/com.varnisofthekrulen.launcher.desktop"));
}

#endif

// This test builds on every platform. With HOME unset, and XDG_CONFIG_HOME unset by the fixture,
// no folder is created, yet the log line is still written.
TEST_F(AutostartTest, WithoutHomeNothingIsWrittenButTheLineIsLogged) {
    test::ScopedEnv no_home("HOME", nullptr);
    apply_os_autostart(true);
    EXPECT_FALSE(fs::exists(home()));
    EXPECT_EQ(read_file("logs/launcher.log"), "[INFO] Autostart with OS set to ON\n");
}

} // namespace
} // namespace varnis
