/*
 * Builds the snapshot the front end polls: the installer's shared fields are copied one lock at a
 * time, the launch state is chosen from them in a fixed priority, and only when idle with a
 * manifest is the IdleScanner asked for the directory's state and byte counts. build_snapshot and
 * look_ahead read activity(), where a requested synchronisation counts as syncing;
 * build_final_snapshot reads running_activity(), so a synchronisation's closing reply is not
 * hidden by the next request.
 */
#include "installer/progress_snapshot.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "core/json_record.h"
#include "core/saturating.h"
#include "core/utf8.h"
#include "installer/disk_space.h"
#include "installer/installed_version.h"

namespace varnis {

namespace fs = std::filesystem;

namespace {

// Reported as remote_version when no manifest is known.
constexpr std::string_view kVersionWithoutManifest = "0.1.0";

using json_record::field;
using json_record::optional;
using S = InstallerProgressSnapshot;
// Key names and their order in the reply; the launch state is written as its text.
constexpr auto kShape = json_record::object_shape<S>(
    json_record::as_text("state", &S::state, launch_state_text), field("percent", &S::percent),
    field("downloaded_bytes", &S::downloaded_bytes), field("total_bytes", &S::total_bytes),
    field("speed_bps", &S::speed_bps), field("install_dir", &S::install_dir),
    optional("installed_version", &S::installed_version),
    field("remote_version", &S::remote_version), field("free_space_bytes", &S::free_space_bytes),
    optional("current_file", &S::current_file), optional("error_message", &S::error_message),
    field("game_running", &S::game_running), optional("last_exit_code", &S::last_exit_code),
    field("crash_prompt", &S::crash_prompt));

} // namespace

nlohmann::ordered_json to_json(const InstallerProgressSnapshot& snapshot) {
    return json_record::write(kShape, snapshot);
}

std::uint8_t snapshot_percent(std::uint64_t downloaded_bytes, std::uint64_t total_bytes,
                              bool ready) {
    // Nothing to download: 100 when ready and 0 otherwise, which also avoids dividing by zero.
    if (total_bytes == 0) {
        return ready ? 100 : 0;
    }
    // In double, so large byte counts cannot overflow: 1 of 3 bytes gives 33.33, rounded to 33; 2
    // of 3 gives 66.67, rounded to 67; a count above the total clamps to 100.
    const double ratio =
        static_cast<double>(downloaded_bytes) / static_cast<double>(total_bytes) * 100.0;
    return static_cast<std::uint8_t>(std::clamp(std::round(ratio), 0.0, 100.0));
}

namespace {

InstallerProgressSnapshot snapshot_of(const InstallerState& installer,
                                      const SharedManifest& manifest,
                                      InstallerState::Activity activity, ScanWait wait) {
    InstallerProgressSnapshot snapshot;
    // Copied once, so every later read in this snapshot uses the same directory.
    const fs::path install_dir = installer.install_dir.copy();
    snapshot.free_space_bytes = recent_disk_space(install_dir);

    snapshot.game_running = installer.game_running.load();
    const auto [syncing, paused, verifying] = activity;
    snapshot.error_message = installer.error_message.copy();
    snapshot.current_file = installer.current_file.copy();
    snapshot.last_exit_code = installer.last_exit_code.copy();
    snapshot.crash_prompt = installer.crash_prompt.load();

    snapshot.remote_version = manifest ? manifest->version : std::string(kVersionWithoutManifest);
    snapshot.downloaded_bytes = installer.downloaded_bytes.load();
    snapshot.total_bytes = installer.total_bytes.load();
    snapshot.speed_bps = installer.speed_bps.load();

    // The same test as the branch that runs the idle scan, which supplies the installed version
    // itself; the marker is read only when that scan will not run.
    const bool idle_scan =
        manifest && !snapshot.game_running && !syncing && !paused && !snapshot.error_message;
    if (!idle_scan) {
        if (auto marker = read_installed_version(install_dir)) {
            snapshot.installed_version = std::move(marker->version);
        }
    }

    // First match wins: a running game hides a download, a synchronisation hides a pause, and an
    // error shows only when nothing is active.
    if (snapshot.game_running) {
        snapshot.state = LaunchState::Running;
    } else if (syncing) {
        snapshot.state = verifying ? LaunchState::Verifying : LaunchState::Downloading;
    } else if (paused) {
        snapshot.state = LaunchState::Paused;
    } else if (snapshot.error_message) {
        snapshot.state = LaunchState::Error;
    } else if (!manifest) {
        snapshot.state = LaunchState::Install;
    } else {
        // The scan's byte counts replace the counters copied above.
        auto scan = installer.idle_scanner.scan(install_dir, manifest, wait);
        snapshot.installed_version = std::move(scan.installed_version);
        snapshot.state = scan.state;
        snapshot.downloaded_bytes = scan.present_bytes;
        snapshot.total_bytes = scan.total_bytes;
    }

    // After the state, since Ready turns an empty total into 100.
    snapshot.percent = snapshot_percent(snapshot.downloaded_bytes, snapshot.total_bytes,
                                        snapshot.state == LaunchState::Ready);
    snapshot.install_dir = to_utf8_lossy(install_dir.native());
    return snapshot;
}

} // namespace

InstallerProgressSnapshot build_snapshot(const InstallerState& installer,
                                         const SharedManifest& manifest, ScanWait wait) {
    return snapshot_of(installer, manifest, installer.activity(), wait);
}

void look_ahead(const InstallerState& installer, const SharedManifest& manifest) {
    const auto [syncing, paused, verifying] = installer.activity();
    (void)verifying;
    // The same idle test as snapshot_of, so only the scan a following snapshot would run is begun.
    if (!manifest || installer.game_running.load() || syncing || paused ||
        installer.error_message.copy()) {
        return;
    }
    (void)installer.idle_scanner.scan(installer.install_dir.copy(), manifest, ScanWait::Bounded);
}

InstallerProgressSnapshot build_snapshot(const InstallerState& installer,
                                         const std::optional<GameManifest>& manifest) {
    // The caller's manifest is copied into a new shared object for this call.
    return build_snapshot(installer,
                          manifest ? std::make_shared<const GameManifest>(*manifest) : nullptr);
}

InstallerProgressSnapshot build_final_snapshot(const InstallerState& installer,
                                               const SharedManifest& manifest) {
    // The synchronisation's own thread, which may wait for the look.
    return snapshot_of(installer, manifest, installer.running_activity(), ScanWait::Whole);
}

} // namespace varnis
