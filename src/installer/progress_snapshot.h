#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "installer/idle_scan.h"
#include "installer/installer_state.h"
#include "installer/launch_state.h"
#include "manifest/game_manifest.h"

namespace varnis {

// What the front end draws its progress bar and main button from; built
// fresh for every reply and never stored.
struct InstallerProgressSnapshot {
    LaunchState state = LaunchState::Install;
    std::uint8_t percent = 0;
    std::uint64_t downloaded_bytes = 0;
    std::uint64_t total_bytes = 0;
    std::uint64_t speed_bps = 0;
    std::string install_dir;
    std::optional<std::string> installed_version;
    std::string remote_version;
    std::uint64_t free_space_bytes = 0;
    std::optional<std::string> current_file;
    std::optional<std::string> error_message;
    bool game_running = false;
    std::optional<std::int32_t> last_exit_code;
    bool crash_prompt = false;
};

// The 14 keys in field order.
nlohmann::ordered_json to_json(const InstallerProgressSnapshot& snapshot);

// Whole percent, halves away from zero, within 0..100. With nothing to
// download, 100 only when the game is ready.
std::uint8_t snapshot_percent(std::uint64_t downloaded_bytes, std::uint64_t total_bytes,
                              bool ready);

// Reads the state, and when idle with a manifest compares the install
// directory with it (`wait` says how much of that look the calling thread may
// do; see IdleScanner). Never fails; takes one lock at a time.
InstallerProgressSnapshot build_snapshot(const InstallerState& installer,
                                         const SharedManifest& manifest,
                                         ScanWait wait = ScanWait::Bounded);
// Begins the look that the next idle snapshot of `manifest` would begin, for
// whoever has just verified it: a large game's look then runs in the
// background while the manifest's reply is still being made and read, and the
// snapshot that follows finds it under way or done. Does nothing unless the
// installer is idle; a small game is looked at on the calling thread.
void look_ahead(const InstallerState& installer, const SharedManifest& manifest);
// The same for a manifest of the caller's own.
InstallerProgressSnapshot build_snapshot(const InstallerState& installer,
                                         const std::optional<GameManifest>& manifest);
// What a synchronisation answers when it returns: its own end ("ready",
// "paused", ...), even when another request has already arrived and waits
// for it, which a poll shows as downloading.
InstallerProgressSnapshot build_final_snapshot(const InstallerState& installer,
                                               const SharedManifest& manifest);

} // namespace varnis
