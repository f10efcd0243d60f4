/*
 * Helpers that start varnis-headless against the bundled demo content, poll its installer snapshot
 * and read its log. start_demo_launcher builds the process environment from fixed defaults plus
 * caller overrides. poll_snapshot calls get_installer_snapshot repeatedly through wait_until.
 * launcher_log reads the log file from a launcher's working directory.
 */
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/headless_process.h"
#include "support/sandbox.h"
#include "support/wait_until.h"

namespace varnis::test {

// Built from the VARNIS_SOURCE_DIR macro, so it points into the source tree and not into the
// sandbox.
inline const std::filesystem::path kDemoContentDir =
    std::filesystem::path(VARNIS_SOURCE_DIR) / "cdn-local";

using EnvOverrides = std::vector<std::pair<std::string, std::optional<std::string>>>;

// varnis-headless in `dir` on its own local content server with the demo
// content; the boot variables are cleared unless `extra` sets them.
inline std::unique_ptr<HeadlessProcess> start_demo_launcher(const std::filesystem::path& dir,
                                                            const EnvOverrides& extra = {}) {
    // Creates the same mock-server folder that the headless fixture marks with mock-server/.keep.
    std::filesystem::create_directories(dir / "mock-server");
    // Entries set to std::nullopt are the variables cleared for the child, including HOME.
    EnvOverrides environment = {{"LAUNCHER_CDN", "http://127.0.0.1:18765"},
                                {"LAUNCHER_CDN_DIR", kDemoContentDir.string()},
                                {"HOME", std::nullopt},
                                {"VARNIS_AUTO_INSTALL_ON_BOOT", std::nullopt},
                                {"VARNIS_INSTALL_SPEED_KBPS", std::nullopt},
                                {"VARNIS_AUTO_LAUNCH_ON_BOOT", std::nullopt},
                                {"VARNIS_AUTO_LAUNCH_EXTRA_ARGS", std::nullopt},
                                {"VARNIS_FORCE_CRASH", std::nullopt}};
    // Overrides are appended after the defaults. The boot test relies on this to set
    // VARNIS_AUTO_INSTALL_ON_BOOT=1 over its cleared entry.
    environment.insert(environment.end(), extra.begin(), extra.end());
    return std::make_unique<HeadlessProcess>(
        HeadlessOptions{.working_directory = dir, .environment = environment});
}

// Polls the snapshot until `done` holds for it; the last snapshot either way.
// The limit only ends a hung run.
inline nlohmann::json poll_snapshot(const HeadlessProcess& launcher,
                                    const std::function<bool(const nlohmann::json&)>& done,
                                    std::chrono::seconds limit = std::chrono::seconds(90)) {
    nlohmann::json snapshot;
    (void)wait_until(
        [&] {
            // A reply without "ok" counts as not done and leaves the previous snapshot in place.
            const auto reply = launcher.invoke("get_installer_snapshot");
            if (!reply.contains("ok")) {
                return false;
            }
            // Stored before `done` runs, so a timeout still returns the latest good snapshot.
            snapshot = reply["ok"];
            return done(snapshot);
        },
        limit);
    // This is a null JSON value if no reply ever contained "ok".
    return snapshot;
}

inline std::string launcher_log(const std::filesystem::path& dir) {
    std::error_code ec;
    const auto path = dir / "logs/launcher.log";
    // The error_code overload of exists makes a failed check return false instead of throwing. A
    // missing log gives an empty string, which the boot test's find then treats as "not launched".
    return std::filesystem::exists(path, ec) ? read_file(path) : std::string();
}

} // namespace varnis::test
