#include <csignal>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/child_process.h"
#include "support/desktop_session.h"
#include "support/local_port_lock.h"
#include "support/private_mount.h"
#include "support/sandbox.h"
#include "support/wait_until.h"

namespace varnis {
namespace {

using ::testing::HasSubstr;

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::DesktopSession;

constexpr char kTitle[] = "Кадрис: Мервиланы";
const fs::path kDemoContent = fs::path(VARNIS_SOURCE_DIR) / "cdn-local";

// The WebKit web process that `parent` started (its name as the kernel keeps
// it, cut to 15 characters).
std::optional<pid_t> web_process_of(pid_t parent) {
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::ifstream stat(entry.path() / "stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const auto open = text.find('(');
        const auto close = text.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close + 4 > text.size()) {
            continue;
        }
        const std::string comm = text.substr(open + 1, close - open - 1);
        const long ppid = std::strtol(text.c_str() + close + 4, nullptr, 10);
        if (comm == "WebKitWebProces" && ppid == parent) {
            return static_cast<pid_t>(std::stol(name));
        }
    }
    return std::nullopt;
}

// The names of the threads of process `pid`, as the kernel keeps them.
std::vector<std::string> thread_names(pid_t pid) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& task :
         fs::directory_iterator(fs::path("/proc") / std::to_string(pid) / "task", ec)) {
        std::string name = test::read_file(task.path() / "comm");
        if (!name.empty() && name.back() == '\n') {
            name.pop_back();
        }
        names.push_back(std::move(name));
    }
    return names;
}

class LauncherWindowTest : public test::SandboxTest {
protected:
    void SetUp() override {
        test::write_file("mock-server/.keep", "");
        desktop_ = std::make_unique<DesktopSession>(sandbox_path());
    }

    void TearDown() override {
        if (HasFailure()) {
            std::cerr << "launcher output:\n" << test::read_file("launcher-output.log") << "\n";
        }
    }

    std::unique_ptr<test::ChildProcess>
    start(const char* binary, const char* cdn = "https://cdn.example.test", std::string path = "",
          const test::EnvironmentOverrides& extra = {}, std::vector<std::string> wrapper = {}) {
        if (path.empty()) {
            path = std::getenv("PATH");
        }
        test::EnvironmentOverrides environment = {{"DISPLAY", desktop_->display_name()},
                                                  {"PATH", path},
                                                  {"LAUNCHER_CDN_DIR", kDemoContent.string()},
                                                  {"HOME", (sandbox_path() / "home").string()},
                                                  {"XDG_DATA_HOME", std::nullopt},
                                                  {"XDG_CACHE_HOME", std::nullopt},
                                                  {"XDG_CONFIG_HOME", std::nullopt},
                                                  {"WAYLAND_DISPLAY", std::nullopt},
                                                  {"GDK_BACKEND", "x11"},
                                                  {"NO_AT_BRIDGE", "1"},
                                                  {"WEBKIT_DISABLE_COMPOSITING_MODE", std::nullopt},
                                                  {"LAUNCHER_CDN", cdn}};
        environment.insert(environment.end(), extra.begin(), extra.end());
        wrapper.emplace_back(binary);
        return std::make_unique<test::ChildProcess>(
            test::ChildOptions{.argv = wrapper,
                               .working_directory = sandbox_path(),
                               .environment = std::move(environment),
                               .output = sandbox_path() / "launcher-output.log"});
    }

    std::size_t log_count(const std::string& text) const {
        const std::string all = log();
        std::size_t count = 0;
        for (auto at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) {
            ++count;
        }
        return count;
    }

    std::string log() const { return test::read_file(sandbox_path() / "logs" / "launcher.log"); }

    bool wait_for_log(const std::string& text, std::chrono::milliseconds timeout = 60s) {
        return test::wait_until([&] { return log().find(text) != std::string::npos; }, timeout);
    }

    // The page's drawing, once it has drawn more than one flat colour.
    test::Screenshot wait_for_paint(unsigned long id) {
        test::Screenshot shot;
        test::wait_until(
            [&] {
                shot = desktop_->capture(id);
                return shot.distinct_colours() > 16;
            },
            60s);
        return shot;
    }

    bool wait_for_geometry(unsigned long id, int width, int height,
                           std::chrono::milliseconds timeout = 20s) {
        return test::wait_until(
            [&] {
                const auto info = desktop_->window_info(id);
                return info && info->width == width && info->height == height;
            },
            timeout);
    }

    // Clicks a button that toggles the window's size until the window has the
    // expected one. A click that reaches the window while it is still being
    // resized can be lost on a loaded machine; a lost click changes nothing,
    // so it is tried again.
    bool click_until_geometry(unsigned long id, int x, int y, int width, int height) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            desktop_->click(x, y);
            if (wait_for_geometry(id, width, height, 8s)) {
                return true;
            }
        }
        return false;
    }

    std::unique_ptr<DesktopSession> desktop_;
};

TEST_F(LauncherWindowTest, OpensTheFramelessWindowOnTheEmbeddedStartPage) {
    auto launcher = start(VARNIS_LAUNCHER_BINARY);
    const auto window = desktop_->find_window(kTitle, 60s);
    ASSERT_TRUE(window.has_value()) << "no window titled " << kTitle;
    EXPECT_EQ(window->width, 1280);
    EXPECT_EQ(window->height, 720);
    // Centred on the screen.
    EXPECT_EQ(window->x, (DesktopSession::kScreenWidth - 1280) / 2);
    EXPECT_EQ(window->y, (DesktopSession::kScreenHeight - 720) / 2);
    EXPECT_EQ(desktop_->minimum_size(window->id), std::pair(1100, 620));
    // No system frame: the Motif hints ask for no decorations and the
    // window manager draws none.
    const auto motif = desktop_->cardinal_property(window->id, "_MOTIF_WM_HINTS");
    ASSERT_TRUE(motif.has_value() && motif->size() >= 3);
    EXPECT_TRUE((*motif)[0] & 2) << "decorations flag not set";
    EXPECT_EQ((*motif)[2], 0);
    EXPECT_EQ(desktop_->cardinal_property(window->id, "_NET_FRAME_EXTENTS"),
              (std::vector<long>{0, 0, 0, 0}));
    EXPECT_FALSE(desktop_->cardinal_property(window->id, "_NET_WM_ICON")
                     .value_or(std::vector<long>{})
                     .empty());

    const auto shot = wait_for_paint(window->id);
    shot.write_png(fs::path(VARNIS_TEST_ARTIFACTS) / "launcher-window.png");
    EXPECT_GT(shot.distinct_colours(), 16u) << "the window stayed blank";

    desktop_->request_close(window->id);
    EXPECT_EQ(launcher->wait_exit(30s), 0);
}

TEST_F(LauncherWindowTest, ThePageReachesTheNativeSideThroughTheBridge) {
    auto launcher = start(VARNIS_FIXTURE_LAUNCHER_BINARY);
    ASSERT_TRUE(wait_for_log("[INFO] page: ready at ")) << log();
    const std::string expected[] = {
        "[INFO] page: bridge at first script true\n",
        // Drawn without compositing: the page knows before its scripts run.
        "[INFO] page: no backdrop filter at first script true\n",
        "[INFO] page: settings lang=ru install_dir=" +
            (sandbox_path() / "installed-game").string() + "\n",
        "[INFO] page: async echo ping from a task\n",
        "[INFO] page: async long echo intact true\n",
        "[INFO] page: hide string Command plugin:window|hide not allowed by ACL\n",
        "[INFO] page: unknown string Command no_such_command not found\n",
        "[INFO] page: maximized false\n",
        "[INFO] page: fetch 200 application/json 42\n",
        "[INFO] page: deep malformed bridge request: recursion limit exceeded\n",
        "[INFO] page: deep and large malformed bridge request: larger than 1048576 bytes\n",
        "[INFO] page: large malformed bridge request: larger than 1048576 bytes\n",
        "[INFO] page: trailing nul malformed bridge request: unexpected NUL byte at offset 31\n",
        "[INFO] page: run 1\n",
        // Neither the outside link nor window.open left the page.
        "[INFO] page: ready at varnis://localhost/index.html\n",
    };
    const std::string text = log();
    for (const auto& line : expected) {
        EXPECT_THAT(text, HasSubstr(line)) << line << "in\n" << text;
    }

    // The page's own close button ends the launcher.
    const auto window = desktop_->find_window(kTitle, 10s);
    ASSERT_TRUE(window.has_value());
    desktop_->click(window->x + 1160 + 30, window->y + 20 + 20);
    EXPECT_EQ(launcher->wait_exit(30s), 0);
}

// Under Xvfb GL is Mesa's llvmpipe: the view draws in software, as it does
// when the player turns compositing off with WebKit's own switch, and the
// page knows it before its scripts run. Composited, the web process would
// run WebKit's threaded compositor and llvmpipe's threads.
TEST_F(LauncherWindowTest, OnASoftwareRendererTheViewDrawsWithoutCompositing) {
    struct Case {
        std::optional<std::string> disable_compositing;
        std::string decision;
    };
    const Case cases[] = {
        {std::nullopt, "; drawing in software\n"},
        {"1", "[INFO] WEBKIT_DISABLE_COMPOSITING_MODE is set; drawing in software\n"},
    };
    for (const auto& [disable_compositing, decision] : cases) {
        SCOPED_TRACE(disable_compositing.value_or("(unset)"));
        auto launcher = start(VARNIS_FIXTURE_LAUNCHER_BINARY, "https://cdn.example.test", "",
                              {{"WEBKIT_DISABLE_COMPOSITING_MODE", disable_compositing}});
        ASSERT_TRUE(wait_for_log("[INFO] page: ready at ")) << log();
        const std::string text = log();
        EXPECT_THAT(text, HasSubstr(decision)) << text;
        EXPECT_EQ(text.find("drawing accelerated"), std::string::npos) << text;
        const bool asked = text.find("[INFO] GL renderer: ") != std::string::npos;
        EXPECT_EQ(asked, disable_compositing != "1") << text;
        EXPECT_THAT(text, HasSubstr("[INFO] page: no backdrop filter at first script true\n"));

        const auto web = web_process_of(launcher->pid());
        ASSERT_TRUE(web.has_value());
        for (const auto& name : thread_names(*web)) {
            EXPECT_EQ(name.find("Compositor"), std::string::npos) << name;
            EXPECT_FALSE(name.starts_with("llvmpipe")) << name;
        }

        const auto window = desktop_->find_window(kTitle, 10s);
        ASSERT_TRUE(window.has_value());
        desktop_->request_close(window->id);
        ASSERT_EQ(launcher->wait_exit(30s), 0);
        fs::remove(sandbox_path() / "logs" / "launcher.log");
    }
}

TEST_F(LauncherWindowTest, AKilledWebProcessGivesBackThePageWithItsControls) {
    using Clock = std::chrono::steady_clock;
    const auto started = Clock::now();
    auto launcher = start(VARNIS_FIXTURE_LAUNCHER_BINARY);
    ASSERT_TRUE(wait_for_log("[INFO] page: bridge at first script true\n")) << log();
    const auto cold_start = Clock::now() - started;
    ASSERT_TRUE(wait_for_log("[INFO] page: ready at ")) << log();
    std::optional<pid_t> web;
    ASSERT_TRUE(test::wait_until(
        [&] {
            web = web_process_of(launcher->pid());
            return web.has_value();
        },
        10s));
    fs::remove(sandbox_path() / "logs" / "launcher.log");
    const auto killed = Clock::now();
    ASSERT_EQ(::kill(*web, SIGKILL), 0);

    // The page is back and answers through the bridge, its web storage kept:
    // within 3 s, or on a machine too loaded for that, no later than the
    // first start of this very run took.
    ASSERT_TRUE(wait_for_log("[INFO] page: bridge at first script true\n")) << log();
    const auto back = Clock::now() - killed;
    EXPECT_LE(back, std::max<Clock::duration>(3s, cold_start))
        << std::chrono::duration_cast<std::chrono::milliseconds>(back).count() << " ms";
    EXPECT_TRUE(wait_for_log("[INFO] page: run 2\n")) << log();
    EXPECT_THAT(log(),
                HasSubstr("[ERROR] Web process crashed; reloading varnis://localhost/index.html\n"))
        << log();
    EXPECT_NE(web_process_of(launcher->pid()), web);

    // The page's own close button works again.
    ASSERT_TRUE(wait_for_log("[INFO] page: ready at ")) << log();
    const auto window = desktop_->find_window(kTitle, 10s);
    ASSERT_TRUE(window.has_value());
    desktop_->click(window->x + 1160 + 30, window->y + 20 + 20);
    EXPECT_EQ(launcher->wait_exit(30s), 0);
}

// A person's press lasts a while; polls redraw the launch panel meanwhile, and
// the press must still end on the button it began on.
TEST_F(LauncherWindowTest, EverySlowPressOfTheMainButtonIsTakenDuringADownload) {
    test::LocalServerPortLock port;
    test::write_file("logs/settings.json",
                     R"({"lang": "ru", "install_dir": "installed-game", "speed_limit_kbps": 256,
                         "on_launch_behavior": "keep", "autostart": false,
                         "extra_launch_args": "", "offline_mode": false,
                         "background_animation": false})");
    auto launcher = start(VARNIS_LAUNCHER_BINARY, "http://127.0.0.1:18765");
    ASSERT_TRUE(wait_for_log("[INFO] Verified manifest-macos.json")) << log();
    const auto window = desktop_->find_window(kTitle, 30s);
    ASSERT_TRUE(window.has_value());
    // The main button's middle: the launch panel is 420 x 190 at 32 px from
    // the right and bottom edges.
    const int button_x = window->x + 1280 - 32 - 210;
    const int button_y = window->y + 720 - 32 - 190 + 107;
    const fs::path game = sandbox_path() / "installed-game";
    const auto downloading = [&] {
        std::error_code ec;
        return fs::exists(game, ec) && !fs::is_empty(game, ec);
    };
    // Install; a click before the page has taken the snapshot is tried again.
    for (int attempt = 0; attempt < 5 && !downloading(); ++attempt) {
        desktop_->click(button_x, button_y);
        test::wait_until(downloading, 5s);
    }
    ASSERT_TRUE(downloading()) << log();

    // Each press the page takes pauses or resumes, and the native side says
    // which; a press lost between two buttons says nothing.
    const auto actions = [&] {
        return log_count("[INFO] User paused download\n") +
               log_count("[INFO] User resumed download\n");
    };
    // Presses closer together than GTK's double-click time (400 ms by
    // default) make one double click, which the page takes as one press.
    constexpr auto kPastADoubleClick = 600ms;
    int taken = 0;
    for (int press = 0; press < 8; ++press) {
        std::this_thread::sleep_for(kPastADoubleClick);
        const auto before = actions();
        desktop_->move_pointer(button_x, button_y);
        desktop_->press();
        std::this_thread::sleep_for(60ms);
        desktop_->release();
        if (test::wait_until([&] { return actions() > before; }, 20s)) {
            ++taken;
        }
    }
    EXPECT_EQ(taken, 8) << log();
    // Each press took the button as it stood: pause, resume, pause...; a
    // press on a button the page had turned back repeats the last one.
    std::string order;
    std::istringstream lines(log());
    for (std::string line; std::getline(lines, line);) {
        if (line == "[INFO] User paused download") {
            order += 'P';
        } else if (line == "[INFO] User resumed download") {
            order += 'R';
        }
    }
    EXPECT_EQ(order, "PRPRPRPR") << log();
    desktop_->request_close(window->id);
    EXPECT_EQ(launcher->wait_exit(30s), 0);
}

// A date of birth typed as a player types it, digits only, into the
// registration form of the real window is the date the profile keeps, read
// in the order of the interface language, and the age flag the game is given
// follows from it.
TEST_F(LauncherWindowTest, ABirthDateTypedAsDigitsRegistersThatDate) {
    test::LocalServerPortLock port;
    struct Case {
        const char* lang;
        const char* birth_date;
    };
    // "03042012": 3 April in Russian (ДД.ММ.ГГГГ), March 4 in English.
    const Case cases[] = {{"en", "2012-03-04"}, {"ru", "2012-04-03"}};
    for (const auto& [lang, birth_date] : cases) {
        SCOPED_TRACE(lang);
        test::write_file("logs/settings.json",
                         fmt::format(R"({{"lang": "{}", "install_dir": "installed-game",
                                         "speed_limit_kbps": 0, "on_launch_behavior": "keep",
                                         "autostart": false, "extra_launch_args": "",
                                         "offline_mode": false, "background_animation": false}})",
                                     lang));
        fs::remove(sandbox_path() / "logs" / "account.json");
        auto launcher = start(VARNIS_LAUNCHER_BINARY, "http://127.0.0.1:18765");
        ASSERT_TRUE(wait_for_log("[INFO] Verified manifest-macos.json")) << log();
        const auto window = desktop_->find_window(kTitle, 30s);
        ASSERT_TRUE(window.has_value());
        wait_for_paint(window->id);

        // The account chip sits in the top-right zone; the dialog opens with
        // the focus on its close button, then come the two tabs, the login,
        // the password, on the register tab the date of birth, and the
        // register button.
        const auto registered = [&] {
            return log().find("[INFO] Account registered ") != std::string::npos;
        };
        for (int attempt = 0; attempt < 3 && !registered(); ++attempt) {
            desktop_->click(window->x + 1058, window->y + 38);
            std::this_thread::sleep_for(1500ms);
            for (const char* name : {"Tab", "Tab", "space"}) {
                desktop_->key(name);
                std::this_thread::sleep_for(300ms);
            }
            std::this_thread::sleep_for(700ms);
            for (const char* name : {"Tab", "Tab", "Tab"}) {
                desktop_->key(name);
                std::this_thread::sleep_for(300ms);
            }
            // The view hands keys to the page one after another, but a click
            // may overtake keys still queued: the form is sent by keys too.
            desktop_->type("03042012");
            desktop_->key("Tab");
            desktop_->key("space");
            test::wait_until(registered, 15s);
            if (!registered()) {
                const fs::path artifacts(VARNIS_TEST_ARTIFACTS);
                fs::create_directories(artifacts);
                desktop_->capture(window->id)
                    .write_png(artifacts /
                               fmt::format("birth-date-{}-attempt-{}.png", lang, attempt));
                desktop_->key("Escape");
                std::this_thread::sleep_for(500ms);
            }
        }
        ASSERT_TRUE(registered()) << log();
        const std::string account = test::read_file(sandbox_path() / "logs" / "account.json");
        EXPECT_THAT(account, HasSubstr(fmt::format(R"("birth_date": "{}")", birth_date)))
            << account;
        EXPECT_THAT(account, HasSubstr(R"("age_verified": false)")) << account;
        // The flag the page hands to the game's start: --age-verified=0.
        EXPECT_THAT(log(), HasSubstr(", age_verified=0, storage=")) << log();

        desktop_->request_close(window->id);
        ASSERT_EQ(launcher->wait_exit(30s), 0);
        fs::remove(sandbox_path() / "logs" / "launcher.log");
    }
}

TEST_F(LauncherWindowTest, WebStoragePersistsBetweenRuns) {
    for (const int run : {1, 2}) {
        auto launcher = start(VARNIS_FIXTURE_LAUNCHER_BINARY);
        ASSERT_TRUE(wait_for_log(fmt::format("[INFO] page: run {}\n", run))) << log();
        ASSERT_TRUE(wait_for_log("[INFO] page: ready at ")) << log();
        const auto window = desktop_->find_window(kTitle, 10s);
        ASSERT_TRUE(window.has_value());
        desktop_->request_close(window->id);
        ASSERT_EQ(launcher->wait_exit(30s), 0);
        std::filesystem::remove(sandbox_path() / "logs" / "launcher.log");
    }
}

TEST_F(LauncherWindowTest, WindowButtonsAndDragSurfacesMoveTheWindow) {
    auto launcher = start(VARNIS_FIXTURE_LAUNCHER_BINARY);
    ASSERT_TRUE(wait_for_log("[INFO] page: ready at ")) << log();
    const auto window = desktop_->find_window(kTitle, 10s);
    ASSERT_TRUE(window.has_value());
    const unsigned long id = window->id;

    // Maximise button, twice.
    ASSERT_TRUE(click_until_geometry(id, window->x + 1080 + 30, window->y + 40,
                                     DesktopSession::kScreenWidth, DesktopSession::kScreenHeight));
    const auto states = desktop_->atom_list_property(id, "_NET_WM_STATE");
    EXPECT_NE(std::find(states.begin(), states.end(), "_NET_WM_STATE_MAXIMIZED_VERT"),
              states.end());
    ASSERT_TRUE(click_until_geometry(id, 1080 + 30, 40, 1280, 720));

    // A press on the drag surface moves the window with the pointer. The
    // move starts once the press has gone through the page and the bridge,
    // so the pointer is nudged until the window follows.
    const auto before = desktop_->window_info(id);
    ASSERT_TRUE(before.has_value());
    const int press_x = before->x + 400;
    const int press_y = before->y + 40;
    desktop_->move_pointer(press_x, press_y);
    desktop_->press();
    int nudge = 0;
    const bool follows = test::wait_until(
        [&] {
            nudge = 1 - nudge;
            desktop_->move_pointer(press_x + 20 + nudge, press_y + 10);
            const auto now = desktop_->window_info(id);
            return now && (now->x != before->x || now->y != before->y);
        },
        10s);
    desktop_->move_pointer(press_x + 150, press_y + 90);
    const bool arrived = test::wait_until(
        [&] {
            const auto now = desktop_->window_info(id);
            return now && now->x == before->x + 150 && now->y == before->y + 90;
        },
        10s);
    desktop_->release();
    EXPECT_TRUE(follows) << "the window did not follow the pointer";
    EXPECT_TRUE(arrived) << "the window did not end where the pointer left it";

    // A double click on it toggles maximise.
    const auto moved = desktop_->window_info(id);
    ASSERT_TRUE(moved.has_value());
    // Two clicks only count as a double click inside the toolkit's interval,
    // which a loaded machine can miss; a missed pair changes nothing, so try
    // the pair again.
    bool maximised_by_double_click = false;
    for (int attempt = 0; attempt < 3 && !maximised_by_double_click; ++attempt) {
        desktop_->click(moved->x + 400, moved->y + 40);
        desktop_->click(moved->x + 400, moved->y + 40);
        maximised_by_double_click =
            wait_for_geometry(id, DesktopSession::kScreenWidth, DesktopSession::kScreenHeight);
    }
    EXPECT_TRUE(maximised_by_double_click);

    // Minimise button: the window manager iconifies the window.
    const auto maximized = desktop_->window_info(id);
    ASSERT_TRUE(maximized.has_value());
    desktop_->click(maximized->x + 1000 + 30, maximized->y + 40);
    EXPECT_TRUE(test::wait_until(
        [&] {
            const auto state = desktop_->cardinal_property(id, "WM_STATE");
            return state && !state->empty() && (*state)[0] == 3 /* IconicState */;
        },
        20s));

    desktop_->request_close(id);
    EXPECT_EQ(launcher->wait_exit(30s), 0);
}

// A token store that takes 30 s to answer (a locked keyring that prompts, or
// no Secret Service) does not hold the window back: it maps while the store
// is still busy. (How soon it maps is the machine's; the release build on a
// desktop maps well within 3 s.)
TEST_F(LauncherWindowTest, TheWindowMapsWhileTheTokenStoreIsStillBusy) {
    if (!test::private_mounts_available()) {
        GTEST_SKIP() << "no mount namespace for a stand-in token tool";
    }
    const fs::path bin = sandbox_path() / "bin";
    const fs::path asked = sandbox_path() / "asked";
    const fs::path answered = sandbox_path() / "answered";
    fs::create_directories(bin);
    test::write_file(bin / "secret-tool", "#!/bin/sh\nexec >/dev/null 2>&1 </dev/null\n: > \"" +
                                              asked.string() + "\"\nsleep 30\n: > \"" +
                                              answered.string() + "\"\n");
    fs::permissions(bin / "secret-tool", fs::perms::owner_all);

    const auto started = std::chrono::steady_clock::now();
    // The launcher runs the token tool by its own path.
    auto launcher =
        start(VARNIS_LAUNCHER_BINARY, "https://cdn.example.test", "", {},
              test::argv_with_file_over(bin / "secret-tool", "/usr/bin/secret-tool", {}));
    const auto window = desktop_->find_window(kTitle, 25s);
    const bool store_still_busy = !fs::exists(answered);
    ASSERT_TRUE(window.has_value()) << "no window";
    std::cout << "window mapped after "
              << std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::steady_clock::now() - started)
                     .count()
              << " ms\n";
    EXPECT_TRUE(store_still_busy);
    // Start-up did ask the store.
    EXPECT_TRUE(test::wait_until([&] { return fs::exists(asked); }, 20s));

    desktop_->request_close(window->id);
    EXPECT_EQ(launcher->wait_exit(30s), 0);
}

TEST(LauncherStartTest, WithoutADisplayTheShellCannotBeBuiltAndStatusIs101) {
    test::Sandbox sandbox;
    test::write_file("mock-server/.keep", "");
    test::ChildProcess launcher(
        test::ChildOptions{.argv = {VARNIS_LAUNCHER_BINARY},
                           .working_directory = sandbox.path(),
                           .environment = {{"DISPLAY", std::nullopt},
                                           {"WAYLAND_DISPLAY", std::nullopt},
                                           {"GDK_BACKEND", "x11"},
                                           {"HOME", (sandbox.path() / "home").string()},
                                           {"LAUNCHER_CDN", "https://cdn.example.test"}},
                           .output = sandbox.path() / "launcher-output.log"});
    EXPECT_EQ(launcher.wait_exit(60s), 101);
    EXPECT_THAT(test::read_file(sandbox.path() / "launcher-output.log"),
                HasSubstr("error while running Varnis of the Krulen Launcher: "));
    // Start-up ran up to the shell.
    EXPECT_TRUE(test::read_file(sandbox.path() / "logs" / "launcher.log")
                    .starts_with("[INFO] Starting Varnis of the Krulen Launcher v0.1.0"));
}

} // namespace
} // namespace varnis
