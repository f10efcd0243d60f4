#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/error_message.h"
#include "installer/installer_state.h"
#include "manifest/game_manifest.h"

namespace varnis {

// What the game is started with.
struct GameLaunchRequest {
    std::string_view token = {};
    std::string_view lang = {};
    bool age_verified = false;
    // Split at white space into further arguments.
    std::optional<std::string_view> extra_args = std::nullopt;
    // Asks the game to crash, through its environment.
    bool force_crash = false;
};

// Starts the game at the manifest's macOS launch target in the install
// directory and hands it to a watch thread; returns once it has started, with
// its process id. One game at a time: a launch while one runs (or while
// another launch is starting one) fails with "Игра уже запущена" and touches
// nothing. The token goes to the game as its argument only, never to the log.
Result<std::uint32_t> launch_installed_game(std::shared_ptr<InstallerState> installer,
                                            const GameManifest& manifest,
                                            const GameLaunchRequest& request);

// Body of the thread that waits for one game: records its exit code, raises
// the crash prompt after a non-zero exit, then clears `game_running`.
void game_watch_thread(pid_t child, std::shared_ptr<InstallerState> installer);

} // namespace varnis
