/*
 * Starts the headless shell through the fixture and checks it over HTTP. It checks the start page
 * with the bridge script injected, the embedded static files, window commands filtered by the
 * permission list, closing the window, and refusal of bridge calls from another origin.
 * `headless_` is shared by the fixture's tests and records, through `window_requests()`, each
 * window operation that got past the checks. One test starts its own process so that it can close
 * it while a download command is still pending.
 */
#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "shell/headless/headless_fixture.h"
#include "support/direct_connection_env.h"
#include "support/http_client.h"
#include "support/sandbox.h"
#include "support/scripted_http_server.h"

namespace varnis {
namespace {

using ::testing::HasSubstr;

using Json = nlohmann::json;

class HeadlessPageTest : public test::HeadlessTest {
protected:
    // Sends `plugin:window|<command>` aimed at the label "main", so every call goes to the one
    // window the shell has; the reply is a JSON object holding "ok" or "error".
    Json window(const std::string& command) {
        return headless_->invoke("plugin:window|" + command, Json{{"label", "main"}});
    }
};

TEST_F(HeadlessPageTest, ServesTheStartPageWithTheBridgeBeforeItsScripts) {
    // The page as stored in the embedded dist folder; the served page must equal it once the
    // bridge script is cut out.
    const std::string page = test::read_file(std::string(VARNIS_EMBEDDED_DIST) + "/index.html");
    for (const char* path : {"/", "/index.html"}) {
        const auto response = test::http_get(headless_->base_url() + path);
        ASSERT_EQ(response.status, 200) << path;
        // Finds the bridge by a fragment of its own code; the tag boundaries below are measured
        // from this position.
        const auto bridge = response.body.find("window, \"__VARNIS__\"");
        ASSERT_NE(bridge, std::string::npos) << response.body;
        EXPECT_THAT(response.body, HasSubstr("data-varnis-drag-region"));
        EXPECT_THAT(response.body, HasSubstr("fetch(\"/invoke\""));
        // The bridge is the first script of the page, and the rest of the
        // page is unchanged around it.
        const auto bridge_tag = response.body.rfind("<script>", bridge);
        // The first `<script` anywhere in the body must be the bridge's tag, so no other script
        // can run before the bridge.
        EXPECT_EQ(response.body.find("<script"), bridge_tag);
        // 9 is the length of "</script>", so `bridge_end` points just past the closing tag: a
        // close tag found at 500 gives 509.
        const auto bridge_end = response.body.find("</script>", bridge) + 9;
        EXPECT_EQ(response.body.substr(0, bridge_tag) + response.body.substr(bridge_end), page);
    }
}

TEST_F(HeadlessPageTest, ServesEveryEmbeddedFileAndNoOther) {
    namespace fs = std::filesystem;
    const fs::path dist = VARNIS_EMBEDDED_DIST;
    for (const auto& entry : fs::recursive_directory_iterator(dist)) {
        // URL path relative to the dist folder with forward slashes: dist/assets/app.js becomes
        // "/assets/app.js".
        const std::string key = "/" + entry.path().lexically_relative(dist).generic_string();
        // Directories have no body to compare, and index.html is served with the bridge injected,
        // so it can't match the file on disk.
        if (!entry.is_regular_file() || key == "/index.html") {
            continue;
        }
        const auto response = test::http_get(headless_->base_url() + key);
        EXPECT_EQ(response.status, 200) << key;
        // A plain `==` keeps a failure message to the key instead of printing both file bodies.
        EXPECT_TRUE(response.body == test::read_file(entry.path())) << key;
    }
    // A path shaped like an embedded asset but absent from dist must get 404, not a fallback page.
    const auto missing = test::http_get(headless_->base_url() + "/assets/missing.js");
    EXPECT_EQ(missing.status, 404);
}

TEST_F(HeadlessPageTest, WindowCommandsPassThePermissionAuthority) {
    EXPECT_EQ(window("minimize"), Json({{"ok", nullptr}}));
    EXPECT_EQ(window("is_maximized"), Json({{"ok", false}}));
    EXPECT_EQ(window("toggle_maximize"), Json({{"ok", nullptr}}));
    // `toggle_maximize` flips the state, and the second toggle below restores it, so the test
    // leaves the window unmaximized.
    EXPECT_EQ(window("is_maximized"), Json({{"ok", true}}));
    EXPECT_EQ(window("toggle_maximize"), Json({{"ok", nullptr}}));
    EXPECT_EQ(window("start_dragging"), Json({{"ok", nullptr}}));
    EXPECT_EQ(window("title"), Json({{"ok", "Кадрис: Мервиланы"}}));
    EXPECT_EQ(window("inner_size"), Json({{"ok", {{"width", 1280}, {"height", 720}}}}));

    // Covers a window command outside the allowed list, another plugin's command and a module that
    // doesn't exist; each gets the same ACL error built from its key.
    for (const char* key : {"plugin:window|hide", "plugin:window|set_size", "plugin:updater|check",
                            "plugin:no_module|at_all"}) {
        EXPECT_EQ(headless_->invoke(key, Json{{"label", "main"}}),
                  Json({{"error", fmt::format("Command {} not allowed by ACL", key)}}));
    }
    // Only commands that reached the window appear here, in order: each toggle is recorded as
    // maximize or unmaximize, while queries and refused calls leave no entry.
    EXPECT_EQ(headless_->window_requests(),
              Json({"minimize", "maximize", "unmaximize", "start_dragging"}));
    EXPECT_EQ(headless_->invoke("plugin:app|version"), Json({{"ok", "1.0.0"}}));
    // An allowed command the shell doesn't implement gets a different error from a refused one.
    EXPECT_EQ(window("theme"),
              Json({{"error", "Command plugin:window|theme is not supported by this shell"}}));
    // A label other than "main" passes the command check but finds no window.
    EXPECT_EQ(headless_->invoke("plugin:window|minimize", Json{{"label", "settings"}}),
              Json({{"error", "window not found"}}));
}

TEST_F(HeadlessPageTest, CloseEndsTheProcessWithStatusZero) {
    // The close is answered before the process exits, and the process must then end with status 0
    // within 10 s.
    EXPECT_EQ(window("close"), Json({{"ok", nullptr}}));
    EXPECT_EQ(headless_->wait_exit(std::chrono::seconds(10)), 0);
}

class HeadlessCloseTest : public test::SandboxTest {
protected:
    test::DirectConnectionEnv direct_;
};

// A manifest that keeps arriving a little at a time, never slowly enough to
// count as a stalled server, holds its command open; closing the window
// still ends the process at once, as the window's own shell does, after
// the close itself is answered.
TEST_F(HeadlessCloseTest, EndsTheProcessWhileACommandWaitsForADribblingServer) {
    test::write_file("mock-server/.keep", "");
    std::atomic<bool> requested = false;
    std::atomic<bool> stop = false;
    test::ScriptedHttpServer server(
        [&](const test::ScriptedRequest&, test::ScriptedConnection& connection) {
            // The head promises 100,000,000 bytes, while 2048 bytes every 100 ms would take about
            // 48,829 sends, roughly 81 minutes, so the body never completes during the test.
            if (!connection.send(test::response_head("200 OK", 100'000'000))) {
                return;
            }
            // Set only after the head went out, so the wait below ends once the launcher has
            // really reached the server.
            requested = true;
            const std::string piece(2048, ' ');
            // Stops when the test sets `stop` or when a send fails, as happens once the launcher's
            // connection is gone.
            while (!stop && connection.send(piece)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
    test::HeadlessProcess launcher(
        {.working_directory = sandbox_path(),
         .environment = {{"LAUNCHER_CDN", server.base_url()}, {"HOME", std::nullopt}}});
    auto fetch =
        std::async(std::launch::async, [&] { return launcher.invoke("fetch_remote_manifest"); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!requested && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // `stop` is set before FAIL returns from the test, so the server's send loop can end.
    if (!requested) {
        stop = true;
        FAIL() << "the manifest was never asked for";
    }

    EXPECT_EQ(launcher.invoke("plugin:window|close", Json{{"label", "main"}}),
              Json({{"ok", nullptr}}));
    EXPECT_EQ(launcher.wait_exit(std::chrono::seconds(10)), 0);
    // Set only after the exit, so the download was still open when the window closed.
    stop = true;
    // The process died before answering the pending command, so its reply is a transport error.
    EXPECT_TRUE(fetch.get().contains("transport_error"));
}

TEST_F(HeadlessPageTest, RefusesCallsFromOtherWebPages) {
    const std::string body = Json{{"cmd", "plugin:window|close"}, {"args", Json::object()}}.dump();
    // The Origin names a different site, so the shell must reject the request with 403 before
    // running the close command.
    const auto foreign = test::http_post(headless_->base_url() + "/invoke", body,
                                         {"Origin: https://attacker.example"});
    EXPECT_EQ(foreign.status, 403);
    EXPECT_EQ(Json::parse(foreign.body), Json({{"error", "cross-origin bridge request refused"}}));

    // The same request shape with the shell's own origin is accepted.
    const auto own =
        test::http_post(headless_->base_url() + "/invoke",
                        Json{{"cmd", "get_launcher_settings"}, {"args", Json::object()}}.dump(),
                        {"Origin: " + headless_->base_url()});
    EXPECT_EQ(own.status, 200);
    EXPECT_TRUE(Json::parse(own.body).contains("ok")) << own.body;
    // An empty list shows that the refused close never reached the window.
    EXPECT_EQ(headless_->window_requests(), Json::array());
}

} // namespace
} // namespace varnis
